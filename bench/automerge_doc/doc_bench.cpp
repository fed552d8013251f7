// Workbook-shaped document for the save/load comparison with the reference (see run.sh).
//   automerge_doc_bench build CHANGES OUT   builds the document in CHANGES changes, times save, writes OUT
//   automerge_doc_bench load FILE           times load plus reading every value back, reports peak memory
//   automerge_doc_bench workbook-load FILE  the same for the workbook reference.mjs makes (every sheet)
//   automerge_doc_bench workbook-save FILE [OUT]  loads FILE, times its save (best of 5), writes OUT
// Output: one line of "key=value" pairs. The document and its op order match reference.mjs exactly,
// so both sides produce the same history (the same heads).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "automerge/document.hpp"

using namespace automerge;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int columns = 256, rows = 256;  // 65,536 cells

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

template <class T>
T must(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
  return std::move(*r);
}
void must(Result<void> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
}

std::string hex(const ChangeHash& h) {
  std::string s;
  char b[3];
  for (auto x : h) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}

int build(int changes, const char* out) {
  ActorId actor;
  for (int i = 1; i <= 16; ++i) actor.push_back(static_cast<std::uint8_t>(i));
  Document doc(actor);
  const int total = columns * rows;
  const int per_change = total / changes;
  ObjId cells;
  int cell = 0;
  for (int c = 0; c < changes; ++c) {
    if (c == 0) {
      ObjId wb = must(doc.put_object(ObjId::root(), "wb", ObjType::map), "wb");
      ObjId sheets = must(doc.put_object(wb, "sheets", ObjType::list), "sheets");
      ObjId sheet = must(doc.insert_object(sheets, 0, ObjType::map), "sheet");
      cells = must(doc.put_object(sheet, "cells", ObjType::map), "cells");
    }
    for (int k = 0; k < per_change; ++k, ++cell) {
      int r = cell / columns, col = cell % columns;
      std::string key = std::to_string(col) + "," + std::to_string(r);
      ObjId m = must(doc.put_object(cells, key, ObjType::map), "cell");
      // The reference's JS API writes an object literal's keys in sorted order: fmt, then raw.
      must(doc.put(m, "fmt", ScalarValue{std::string(cell % 3 ? "" : "0.00")}), "fmt");
      must(doc.put(m, "raw", ScalarValue{std::string("v") + std::to_string(cell)}), "raw");
    }
    must(doc.commit({}), "commit");
  }
  // Save several times and keep the best (the first save also pays for nothing else: all committed).
  double best = 1e300;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 5; ++i) {
    auto t = Clock::now();
    bytes = doc.save();
    best = std::min(best, ms_since(t));
  }
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto heads = doc.heads();
  std::printf("save_ms=%.2f size=%zu head=%s\n", best, bytes.size(), heads.empty() ? "-" : hex(heads[0]).c_str());
  return 0;
}

int load(const char* file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  long before = peak_rss_kb();
  auto t = Clock::now();
  Document doc = must(Document::load(bytes), "load");
  double load_ms = ms_since(t);
  // Read every value back.
  std::size_t chars = 0, count = 0;
  auto wb = must(doc.get(ObjId::root(), "wb"), "get wb");
  ObjId sheets = must(doc.get(wb->object()->id, "sheets"), "get sheets")->object()->id;
  ObjId sheet = must(doc.get(sheets, std::size_t{0}), "get sheet")->object()->id;
  ObjId cells = must(doc.get(sheet, "cells"), "get cells")->object()->id;
  for (const auto& key : must(doc.keys(cells), "keys")) {
    ObjId m = must(doc.get(cells, key), "cell")->object()->id;
    for (const char* k : {"raw", "fmt"}) {
      auto v = must(doc.get(m, k), "value");
      if (v && v->as_string()) chars += v->as_string()->size();
    }
    ++count;
  }
  double total_ms = ms_since(t);
  std::printf("load_ms=%.2f load_read_ms=%.2f cells=%zu chars=%zu peak_rss_kb=%ld base_rss_kb=%ld\n", load_ms,
              total_ms, count, chars, peak_rss_kb(), before);
  return 0;
}

// The text of a cell value: a scalar string as it is, a text object's content.
std::size_t text_size(const Document& doc, const std::optional<Value>& v) {
  if (!v) return 0;
  if (const auto* s = v->as_string()) return s->size();
  if (const auto* o = v->object(); o && o->type == ObjType::text) return must(doc.text(o->id), "text").size();
  return 0;
}

std::vector<std::uint8_t> read_file(const char* file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The workbook reference.mjs made: load, then read every cell of every sheet (raw and fmt, text
// objects as their text), as the application's sheet reader does.
int workbook_load(const char* file) {
  auto bytes = read_file(file);
  long before = peak_rss_kb();
  auto t = Clock::now();
  Document doc = must(Document::load(bytes), "load");
  double load_ms = ms_since(t);
  std::size_t chars = 0, count = 0;
  auto wb = must(doc.get(ObjId::root(), "wb"), "get wb");
  ObjId sheets = must(doc.get(wb->object()->id, "sheets"), "get sheets")->object()->id;
  const std::size_t n_sheets = must(doc.length(sheets), "sheets length");
  for (std::size_t s = 0; s < n_sheets; ++s) {
    ObjId sheet = must(doc.get(sheets, s), "get sheet")->object()->id;
    ObjId cells = must(doc.get(sheet, "cells"), "get cells")->object()->id;
    for (const auto& key : must(doc.keys(cells), "keys")) {
      ObjId m = must(doc.get(cells, key), "cell")->object()->id;
      for (const char* k : {"raw", "fmt"}) chars += text_size(doc, must(doc.get(m, k), "value"));
      ++count;
    }
  }
  double total_ms = ms_since(t);
  std::printf("load_ms=%.2f load_read_ms=%.2f cells=%zu chars=%zu peak_rss_kb=%ld base_rss_kb=%ld\n", load_ms,
              total_ms, count, chars, peak_rss_kb(), before);
  return 0;
}

// Loads the workbook, then saves it five times and keeps the best; writes the last save to OUT.
int workbook_save(const char* file, const char* out) {
  auto bytes = read_file(file);
  Document doc = must(Document::load(bytes), "load");
  double best = 1e300;
  std::vector<std::uint8_t> saved;
  for (int i = 0; i < 5; ++i) {
    auto t = Clock::now();
    saved = doc.save();
    best = std::min(best, ms_since(t));
  }
  if (out) std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), saved.size());
  std::printf("save_ms=%.2f size=%zu\n", best, saved.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "build") return build(std::stoi(argv[2]), argv[3]);
  if (argc == 3 && std::string(argv[1]) == "load") return load(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "workbook-load") return workbook_load(argv[2]);
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "workbook-save")
    return workbook_save(argv[2], argc == 4 ? argv[3] : nullptr);
  std::fprintf(stderr, "usage: automerge_doc_bench build CHANGES OUT | load FILE | workbook-load FILE | "
                       "workbook-save FILE [OUT]\n");
  return 2;
}
