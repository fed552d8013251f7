// Documents whose columns hold long runs: a few hundred bytes can describe a million ops honestly
// (equal characters, a list of nulls, one key overwritten in thousands of changes). Those the
// reference saved load here, and everything Document::save writes loads again.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "automerge/document.hpp"
#include "codec_change.hpp"
#include "codec_columns.hpp"

namespace automerge {
namespace {

// Reads a whole fixture file as bytes; a missing file yields empty bytes, which the test rejects
// with ASSERT_FALSE(file.empty()).
Bytes read_long_run(const std::string& name) {
  std::ifstream in(std::string(TABRIN_SOURCE_DIR) + "/automerge/tests/fixtures/long_runs/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One hex hash per line, in the order heads() returns them, to compare with the .heads fixture
// file.
std::string heads_text(Document& d) {
  std::string out;
  for (const auto& h : d.heads()) out += to_hex(h) + "\n";
  return out;
}

// The scalar at an index of a list, described; "" when absent.
std::string element(const Document& d, const ObjId& list, std::size_t index) {
  // Returns "" in three cases: the lookup failed, nothing is at that index, or the element is an
  // object rather than a scalar.
  auto v = d.get(list, index);
  if (!v || !*v || !(*v)->scalar()) return "";
  const ScalarValue& s = *(*v)->scalar();
  if (std::holds_alternative<Null>(s)) return "null";
  if (const auto* i = std::get_if<Int>(&s)) return "int " + std::to_string(i->value);
  if (const auto* u = std::get_if<Uint>(&s)) return "uint " + std::to_string(u->value);
  // std::to_string prints six decimals, which is why the zeros case expects "f64 0.000000".
  if (const auto* f = std::get_if<F64>(&s)) return "f64 " + std::to_string(f->value);
  if (const auto* t = std::get_if<std::string>(&s)) return "str " + *t;
  return "other";
}

// A summary of a document of one of the shapes below: what it holds under its one root key.
std::string summary(const Document& d) {
  // The shapes here have exactly one root key, so anything else is reported as "unexpected root".
  auto keys = d.keys(ObjId::root());
  if (!keys || keys->size() != 1) return "unexpected root";
  const std::string& key = keys->front();
  auto v = d.get(ObjId::root(), key);
  if (!v || !*v) return "no value";
  if (const auto* o = (*v)->object()) {
    if (o->type == ObjType::text) {
      // Counts the bytes that differ from the first byte, so a text made of one repeated character
      // reports "0 other".
      std::string t = d.text(o->id).value_or("");
      std::size_t differing = 0;
      for (char c : t) differing += c != t.front();
      return key + ": text of " + std::to_string(t.size()) + " '" + t.substr(0, 1) + "', " +
             std::to_string(differing) + " other";
    }
    if (o->type == ObjType::list) {
      std::size_t n = d.length(o->id).value_or(0);
      return key + ": list of " + std::to_string(n) + ", first " + element(d, o->id, 0) + ", last " +
             element(d, o->id, n - 1);
    }
    // For a map, reports its key count and, when its first value is a map, the string at that
    // map's "raw" key.
    if (o->type == ObjType::map) {
      auto inner = d.keys(o->id).value_or(std::vector<std::string>{});
      std::string out = key + ": map of " + std::to_string(inner.size());
      if (!inner.empty()) {
        auto first = d.get(o->id, inner.front());
        if (first && *first && (*first)->object()) {
          auto raw = d.get((*first)->object()->id, "raw");
          if (raw && *raw && (*raw)->scalar())
            if (const auto* s = std::get_if<std::string>((*raw)->scalar())) out += ", raw " + *s;
        }
      }
      return out;
    }
  }
  if (const auto* c = std::get_if<Counter>((*v)->scalar())) return key + ": counter " + std::to_string(c->value);
  return "other value";
}

TEST(LongRuns, ReferenceSavesLoad) {
  struct Case {
    const char* name;
    std::string summary;
    std::size_t changes;
  };
  // The change counts come from the fixtures. overwrites_10k holds 10001 changes, and its last
  // value is "4", since 10000 % 7 = 4.
  const Case cases[] = {
      {"text_70k", "t: text of 70000 'a', 0 other", 1},
      {"text_1m", "t: text of 1000000 'z', 0 other", 1},
      {"zeros_70k", "l: list of 70000, first f64 0.000000, last f64 0.000000", 1},
      {"nulls_1m", "l: list of 1000000, first null, last null", 1},
      {"strings_1m", "l: list of 1000000, first str same, last str same", 1},
      {"overwrites_10k", "cells: map of 1, raw 4", 10001},
      {"increments_20k", "c: counter 20000", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = read_long_run(std::string(c.name) + ".automerge");
    ASSERT_FALSE(file.empty());
    auto doc = Document::load(file);
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(summary(*doc), c.summary);
    EXPECT_EQ(doc->change_count(), c.changes);
    const Bytes heads = read_long_run(std::string(c.name) + ".heads");
    EXPECT_EQ(heads_text(*doc), std::string(heads.begin(), heads.end()));
    // Our save of it is the reference's, byte for byte, and loads too.
    const Bytes again = doc->save();
    EXPECT_TRUE(again == file) << "resave differs";
    EXPECT_TRUE(Document::load(again));
  }
}

// One change of `count` ops appending `value` to a new list or text under the root key `key`,
// applied as a peer's change: builds a long document without a million separate edits.
Bytes appending_change(const std::string& key, Action make, std::size_t count, const ScalarValue& value) {
  // Op 1 creates the list or text. Insert i points at op i + 1, the insert just before it, so ops
  // 2, 3, 4… chain one after another from HEAD. Both ids use actor index 0, the change's own
  // actor, and assume the created object is op 1.
  Change c;
  c.actor = ActorId(16, 0x5a);
  c.ops.reserve(count + 1);
  ChangeOp create;
  create.key = key;
  create.action = make;
  create.value = Null{};
  c.ops.push_back(create);
  for (std::size_t i = 0; i < count; ++i) {
    ChangeOp op;
    op.obj = OpId{1, 0};
    op.key = OpId{i == 0 ? 0 : i + 1, 0};  // after the element inserted last (HEAD first)
    op.insert = true;
    op.value = value;
    c.ops.push_back(std::move(op));
  }
  // value() throws if encoding fails; the chunk is applied as a change from a peer.
  return codec::encode_change(c).value().chunk;
}

TEST(LongRuns, EverySaveReloads) {
  struct Shape {
    const char* name;
    std::function<void(Document&)> build;
    std::string summary;
  };
  // The chunk is copied into the returned function; ASSERT_TRUE inside it leaves only that
  // function on failure.
  auto applied = [](Bytes chunk) {
    return [chunk](Document& d) { ASSERT_TRUE(d.apply_changes(chunk)); };
  };
  const Shape shapes[] = {
      {"text of 70,000 equal characters", applied(appending_change("t", Action::make_text, 70000, std::string("a"))),
       "t: text of 70000 'a', 0 other"},
      {"text of 250,000 equal characters", applied(appending_change("t", Action::make_text, 250000, std::string("b"))),
       "t: text of 250000 'b', 0 other"},
      {"list of 250,000 nulls", applied(appending_change("l", Action::make_list, 250000, Null{})),
       "l: list of 250000, first null, last null"},
      {"list of 70,000 zeros", applied(appending_change("l", Action::make_list, 70000, Int{0})),
       "l: list of 70000, first int 0, last int 0"},
      {"list of 5,000 zeros, edited here",
       [](Document& d) {
         ObjId l = d.put_object(ObjId::root(), "l", ObjType::list).value();
         for (std::size_t i = 0; i < 5000; ++i) ASSERT_TRUE(d.insert(l, i, Int{0}));
       },
       "l: list of 5000, first int 0, last int 0"},
      {"one cell overwritten 10,000 times, one commit each",
       [](Document& d) {
         ObjId cells = d.put_object(ObjId::root(), "cells", ObjType::map).value();
         ObjId cell = d.put_object(cells, "0,0", ObjType::map).value();
         // Runs from 0 to 10000, making 10001 puts, each committed separately; the last writes
         // 10000 % 7 = 4.
         for (int i = 0; i <= 10000; ++i) {
           ASSERT_TRUE(d.put(cell, "raw", std::to_string(i % 7)));
           ASSERT_TRUE(d.commit());
         }
       },
       "cells: map of 1, raw 4"},
      {"a counter incremented 20,000 times",
       [](Document& d) {
         ASSERT_TRUE(d.put(ObjId::root(), "c", Counter{0}));
         for (int i = 0; i < 20000; ++i) ASSERT_TRUE(d.increment(ObjId::root(), "c", 1));
       },
       "c: counter 20000"},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    Document doc(ActorId(16, 0x11));
    s.build(doc);
    // The summary is checked before saving, so a building failure is not mistaken for a save or
    // load failure.
    ASSERT_EQ(summary(doc), s.summary);
    const Bytes saved = doc.save();
    auto loaded = Document::load(saved);
    ASSERT_TRUE(loaded) << loaded.error().message << " (" << saved.size() << " bytes)";
    EXPECT_EQ(summary(*loaded), s.summary);
    EXPECT_EQ(heads_text(*loaded), heads_text(doc));
    // Saving the loaded document must give back the same bytes it was loaded from.
    EXPECT_TRUE(loaded->save() == saved) << "resave differs";
  }
}

}  // namespace
}  // namespace automerge
