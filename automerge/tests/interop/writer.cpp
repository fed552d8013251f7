// Writes documents made by this library into a folder, for the reference implementation to read.
//   automerge_interop_writer OUTDIR
// Each NAME.automerge is a saved document; the interop script compares how the reference and
// amtool see it.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <string>

#include "automerge/document.hpp"

namespace {

using namespace automerge;
// Object id of the document root, used as the parent of every top-level key written below.
const ObjId root = ObjId::root();

// Builds a 32-digit hex string of one repeated character and parses it, so 'a' gives an actor of
// sixteen 0xaa bytes; every character passed in this file is a hex digit, and the parse result is
// dereferenced without a check.
ActorId actor(char c) { return *actor_from_hex(std::string(32, c)); }

// Stops the program on a failed edit: the writer only makes valid edits, so a failure is a fault.
template <class T>
T must(Result<T> r, const char* what) {
  // On a failed edit, prints the step's label and the library's message and exits with status 1,
  // so main never writes a half-built document.
  if (!r) {
    std::cerr << "writer: " << what << ": " << r.error().message << "\n";
    std::exit(1);
  }
  // For Result<void> there is nothing to return, so only results that carry a value are moved out.
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// A workbook-like tree of maps inside a list inside a map, with one committed change followed by
// more edits: a second list insert, a boolean, removal of a key whose value is a map, and a null
// value.
Document maps() {
  Document d(actor('a'));
  auto wb = must(d.put_object(root, "wb", ObjType::map), "wb");
  auto sheets = must(d.put_object(wb, "sheets", ObjType::list), "sheets");
  auto sheet = must(d.insert_object(sheets, 0, ObjType::map), "sheet");
  must(d.put(sheet, "name", std::string("Sheet1")), "name");
  must(d.put(sheet, "color", Int{3}), "color");
  auto cells = must(d.put_object(sheet, "cells", ObjType::map), "cells");
  auto cell = must(d.put_object(cells, "0,0", ObjType::map), "cell");
  must(d.put(cell, "raw", std::string("42")), "raw");
  must(d.commit({"first", 1700000000}), "commit");
  auto settings = must(d.put_object(wb, "settings", ObjType::map), "settings");
  must(d.put(settings, "currency", std::string("EUR")), "currency");
  auto second = must(d.insert_object(sheets, 1, ObjType::map), "sheet 2");
  must(d.put(second, "name", std::string("Sheet2")), "name 2");
  must(d.put(second, "resolved", true), "resolved");
  // Removes a key holding a whole map, so the saved file records a delete of an object-valued key.
  must(d.remove(cells, "0,0"), "remove");
  must(d.put(cells, "1,0", Null{}), "null cell");
  return d;
}

// One key per scalar kind and its edge values: integer extremes, doubles that are whole, inexact,
// huge, subnormal, NaN and infinite, empty strings and byte arrays, and a counter and timestamps,
// including a negative timestamp.
Document scalars() {
  Document d(actor('b'));
  must(d.put(root, "null", Null{}), "null");
  must(d.put(root, "t", true), "t");
  must(d.put(root, "f", false), "f");
  must(d.put(root, "uint", Uint{300}), "uint");
  must(d.put(root, "uint_max", Uint{std::numeric_limits<std::uint64_t>::max()}), "uint max");
  must(d.put(root, "int", Int{-5}), "int");
  must(d.put(root, "int_max", Int{std::numeric_limits<std::int64_t>::max()}), "int max");
  must(d.put(root, "int_min", Int{std::numeric_limits<std::int64_t>::min()}), "int min");
  must(d.put(root, "f64", F64{1.5}), "f64");
  must(d.put(root, "f64_whole", F64{3}), "f64 whole");
  must(d.put(root, "f64_tenth", F64{0.1}), "f64 tenth");
  must(d.put(root, "f64_large", F64{1e21}), "f64 large");
  must(d.put(root, "f64_small", F64{-1.25e-7}), "f64 small");
  must(d.put(root, "f64_max", F64{std::numeric_limits<double>::max()}), "f64 max");
  must(d.put(root, "f64_denormal", F64{5e-324}), "f64 denormal");
  must(d.put(root, "nan", F64{std::nan("")}), "nan");
  must(d.put(root, "inf", F64{INFINITY}), "inf");
  must(d.put(root, "ninf", F64{-INFINITY}), "ninf");
  // Mixes multi-byte UTF-8 (two- and four-byte sequences), quotes, a newline, a tab and the
  // control byte 0x01, characters that a reader must escape or decode correctly.
  must(d.put(root, "str", std::string("h\xc3\xa9llo \"q\"\n\t\x01 \xf0\x9f\x98\x80")), "str");
  must(d.put(root, "empty", std::string()), "empty");
  must(d.put(root, "bytes", Bytes{0, 9, 255}), "bytes");
  must(d.put(root, "no_bytes", Bytes{}), "no bytes");
  must(d.put(root, "counter", Counter{10}), "counter");
  must(d.put(root, "ts", Timestamp{1000}), "ts");
  must(d.put(root, "ts_neg", Timestamp{-86400000}), "ts neg");
  // A non-ASCII key, then keys "10" and "9", which sort differently by bytes than by number.
  must(d.put(root, "\xc3\xa9", Int{1}), "e acute");
  must(d.put(root, "10", Int{3}), "10");
  must(d.put(root, "9", Int{4}), "9");
  // The counter's put lands in this change; the two increments after it are not committed here,
  // and they bring its value to 10 + 5 - 2 = 13.
  must(d.commit(), "commit");
  must(d.increment(root, "counter", 5), "inc");
  must(d.increment(root, "counter", -2), "dec");
  return d;
}

// Starts from list l = x, y, z and a nested list [[1, 2]]; three forks under distinct actors
// insert, delete and append at overlapping positions, then a fourth merges them all and edits the
// merged list.
Document lists() {
  Document base(actor('1'));
  auto l = must(base.put_object(root, "l", ObjType::list), "l");
  for (std::size_t i = 0; i < 3; ++i) must(base.insert(l, i, std::string(1, static_cast<char>('x' + i))), "insert");
  auto nested = must(base.put_object(root, "nested", ObjType::list), "nested");
  auto inner = must(base.insert_object(nested, 0, ObjType::list), "inner");
  must(base.insert(inner, 0, Int{1}), "1");
  must(base.insert(inner, 1, Int{2}), "2");
  // Each fork gets its own actor so that the concurrent edits carry distinct op ids.
  auto p = base.fork();
  p.set_actor(actor('2'));
  auto q = base.fork();
  q.set_actor(actor('3'));
  auto r = base.fork();
  r.set_actor(actor('4'));
  must(p.insert(l, 1, std::string("p1")), "p1");
  must(p.insert(l, 2, std::string("p2")), "p2");
  must(p.remove(l, 3), "p del");
  must(q.insert(l, 1, std::string("q1")), "q1");
  must(q.remove(l, 0), "q del");
  must(q.insert(inner, 2, Int{3}), "q 3");
  must(r.insert(l, 0, std::string("r0")), "r0");
  must(r.insert(l, 4, std::string("r9")), "r9");
  must(r.remove(inner, 0), "r del");
  auto m = p.fork();
  m.set_actor(actor('5'));
  must(m.merge(q), "merge q");
  must(m.merge(r), "merge r");
  must(m.insert(l, 2, std::string("after-merge")), "after merge");
  // put at a list index overwrites the element at position 0 instead of inserting a new one.
  must(m.put(l, 0, std::string("R0")), "put");
  return m;
}

// Two forks, b and c, race on the same targets. They set the same key, one updates "gone" while
// the other deletes it, both set element 0 of l, both create a map at "m", and both increment the
// counter made in base. The merge therefore holds conflicting values, including two objects under
// one key, and a counter of 1 + 10 + 100 = 111.
Document conflicts() {
  Document base(actor('a'));
  must(base.put(root, "k", std::string("base")), "k");
  must(base.put(root, "gone", Int{1}), "gone");
  auto l = must(base.put_object(root, "l", ObjType::list), "l");
  must(base.insert(l, 0, std::string("e0")), "e0");
  must(base.insert(l, 1, std::string("e1")), "e1");
  must(base.put(root, "c", Counter{1}), "c");
  auto b = base.fork();
  b.set_actor(actor('b'));
  auto c = base.fork();
  c.set_actor(actor('c'));
  must(b.put(root, "k", std::string("from-b")), "k b");
  must(b.put(root, "gone", Int{2}), "gone b");
  must(b.put(l, 0, std::string("b0")), "l b");
  auto mb = must(b.put_object(root, "m", ObjType::map), "m b");
  must(b.put(mb, "who", std::string("b")), "who b");
  must(b.increment(root, "c", 10), "inc b");
  must(c.put(root, "k", std::string("from-c")), "k c");
  must(c.remove(root, "gone"), "gone c");
  must(c.put(l, 0, std::string("c0")), "l c");
  auto mc = must(c.put_object(root, "m", ObjType::map), "m c");
  must(c.put(mc, "who", std::string("c")), "who c");
  must(c.increment(root, "c", 100), "inc c");
  auto d = b.fork();
  d.set_actor(actor('d'));
  must(d.merge(c), "merge");
  return d;
}

// Types "Hello" one character per insert, appends a two-byte é at index 5, then deletes index 0,
// leaving "elloé".
Document text() {
  Document d(actor('e'));
  auto t = must(d.put_object(root, "title", ObjType::text), "title");
  std::string s = "Hello";
  for (std::size_t i = 0; i < s.size(); ++i) must(d.insert(t, i, std::string(1, s[i])), "char");
  must(d.insert(t, 5, std::string("\xc3\xa9")), "e acute");
  must(d.remove(t, 0), "del");
  return d;
}

// Five peers with actors 1 to 5 each make twelve commits. In every commit a peer adds a cell named
// "peer,round", appends to the shared log, and overwrites "last". On every third round it also
// deletes log[1].
Document many() {
  std::vector<Document> docs;
  docs.emplace_back(actor('1'));
  auto log = must(docs[0].put_object(root, "log", ObjType::list), "log");
  auto cells = must(docs[0].put_object(root, "cells", ObjType::map), "cells");
  for (char a = '2'; a <= '5'; ++a) {
    // Forking happens after log and cells exist, so every peer refers to the same two object ids.
    docs.push_back(docs[0].fork());
    docs.back().set_actor(actor(a));
  }
  for (int round = 0; round < 12; ++round) {
    for (std::size_t i = 0; i < docs.size(); ++i) {
      auto& d = docs[i];
      auto cell = must(d.put_object(cells, std::to_string(i) + "," + std::to_string(round), ObjType::map), "cell");
      must(d.put(cell, "raw", std::string("v") + std::to_string(i) + "-" + std::to_string(round)), "raw");
      // Inserting at the current length appends to the end of the log.
      must(d.insert(log, must(d.length(log), "len"), Int{round * 10 + static_cast<int>(i)}), "log");
      must(d.put(root, "last", std::string("actor ") + std::to_string(i) + " round " + std::to_string(round)), "last");
      if (round % 3 == 2 && must(d.length(log), "len") > 2) must(d.remove(log, 1), "del");
      must(d.commit({"", round}), "commit");
    }
    // Rounds 3, 7 and 11 sync everyone through docs[0] in both directions. Every other round
    // passes one peer's state to the next: from = round % 5, so round 0 merges docs[0] into
    // docs[1], and round 4 merges docs[4] into docs[0].
    if (round % 4 == 3) {
      for (std::size_t i = 1; i < docs.size(); ++i) must(docs[0].merge(docs[i]), "merge");
      for (std::size_t i = 1; i < docs.size(); ++i) must(docs[i].merge(docs[0]), "merge back");
    } else {
      auto from = static_cast<std::size_t>(round) % docs.size();
      must(docs[(from + 1) % docs.size()].merge(docs[from]), "merge");
    }
  }
  // A final merge gathers every peer into docs[0], which is moved out of the vector.
  for (std::size_t i = 1; i < docs.size(); ++i) must(docs[0].merge(docs[i]), "merge all");
  return std::move(docs[0]);
}

}  // namespace

// Exit status 2 means bad usage, 1 means a file could not be written. Each document is built,
// saved, and written to OUTDIR/NAME.automerge, replacing any older file; "empty" is a document
// with no edits.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: automerge_interop_writer OUTDIR\n";
    return 2;
  }
  std::vector<std::pair<std::string, std::function<Document()>>> docs{
      {"maps", maps}, {"scalars", scalars}, {"lists", lists}, {"conflicts", conflicts},
      {"text", text}, {"many", many},       {"empty", [] { return Document(actor('0')); }}};
  for (auto& [name, make] : docs) {
    auto doc = make();
    auto bytes = doc.save();
    std::ofstream out(std::string(argv[1]) + "/" + name + ".automerge", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The check after write also catches a file that failed to open, since the stream's failure
    // state persists through the write.
    if (!out) {
      std::cerr << "writer: cannot write " << name << "\n";
      return 1;
    }
  }
  return 0;
}
