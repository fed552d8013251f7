// Loading a document chunk: the op set is built straight from the chunk's op rows when they are
// in the canonical order, and by replaying the changes otherwise. Both must give the same document.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automerge/document.hpp"
#include "codec_chunk.hpp"
#include "codec_columns.hpp"
#include "codec_document.hpp"
#include "codec_test_util.hpp"
#include "doc_state.hpp"

namespace automerge {
namespace {

using codec_test::read_fixture;

Bytes read_reference(const std::string& name) {
  std::ifstream in(std::string(TABRIN_SOURCE_DIR) + "/automerge/tests/fixtures/reference/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string describe(const Value& v);

// Everything a reader can see: every key / element with all its concurrent values, objects
// followed recursively.
std::string dump(const Document& d, const ObjId& obj) {
  std::string out;
  auto type = d.object_type(obj);
  if (!type) return "<unknown object>";
  auto values = [&](const std::vector<Value>& all) {
    std::string s = "[";
    for (const auto& v : all) {
      s += describe(v);
      if (const auto* o = v.object()) s += dump(d, o->id);
      s += ";";
    }
    return s + "]";
  };
  if (*type == ObjType::map || *type == ObjType::table) {
    out += "{";
    auto keys = d.keys(obj);
    for (const auto& k : *keys) out += k + "=" + values(*d.get_all(obj, k)) + ",";
    return out + "}";
  }
  out += std::string(to_string(*type)) + "(";
  if (*type == ObjType::text) out += "\"" + *d.text(obj) + "\"";
  for (std::size_t i = 0; i < *d.length(obj); ++i) out += values(*d.get_all(obj, i)) + ",";
  return out + ")";
}

std::string describe(const Value& v) {
  if (const auto* o = v.object()) return o->id.to_string() + ":" + std::string(to_string(o->type));
  const ScalarValue& s = *v.scalar();
  std::string out = std::to_string(s.index()) + ":";
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) out += x;
        else if constexpr (std::is_same_v<T, bool>) out += x ? "true" : "false";
        else if constexpr (std::is_same_v<T, Uint> || std::is_same_v<T, Int> || std::is_same_v<T, Counter> ||
                           std::is_same_v<T, Timestamp> || std::is_same_v<T, F64>)
          out += std::to_string(x.value);
        else if constexpr (std::is_same_v<T, Bytes>) out += codec_test::to_hex(x);
        else if constexpr (std::is_same_v<T, UnknownValue>) out += codec_test::to_hex(x.bytes);
      },
      s);
  return out;
}

// The body of the single document chunk of a file.
std::span<const std::uint8_t> body_of(const Bytes& file) {
  codec::Reader r(file);
  auto chunk = codec::read_chunk(r);
  EXPECT_TRUE(chunk && chunk->type == codec::ChunkType::document && r.done());
  return chunk ? chunk->body : std::span<const std::uint8_t>{};
}

bool builds_directly(const Bytes& file) {
  codec::Budget budget = codec::Budget::for_input(file.size());
  auto rows = codec::decode_document_rows(body_of(file), budget);
  EXPECT_TRUE(rows) << rows.error().message;
  if (!rows) return false;
  detail::DocState state(ActorId{1});
  return state.build_from_rows(*rows);
}

struct Case {
  Bytes document;  // one document chunk
  Bytes changes;   // the same history as change chunks
};

std::vector<std::pair<std::string, Case>> cases() {
  std::vector<std::pair<std::string, Case>> out;
  for (const char* name : {"conflicts", "lists", "many", "maps", "scalars", "text"})
    out.push_back({name, {read_reference(std::string(name) + ".saved.automerge"),
                          read_reference(std::string(name) + ".automerge")}});
  for (const char* name : {"tiny", "scalars", "merge", "workbook"})
    out.push_back({std::string("codec ") + name, {read_fixture(std::string(name) + ".automerge"),
                                                   read_fixture(std::string(name) + ".changes")}});
  return out;
}

TEST(DocumentLoad, BuildingFromRowsGivesTheReplayedDocument) {
  for (const auto& [name, c] : cases()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(builds_directly(c.document));
    auto direct = Document::load(c.document);
    auto replayed = Document::load(c.changes);
    ASSERT_TRUE(direct) << direct.error().message;
    ASSERT_TRUE(replayed) << replayed.error().message;
    EXPECT_EQ(dump(*direct, ObjId::root()), dump(*replayed, ObjId::root()));
    EXPECT_EQ(direct->heads(), replayed->heads());
    EXPECT_EQ(direct->change_count(), replayed->change_count());
    // Saving walks the op set, so equal bytes mean equal op sets (successors, origins, order).
    EXPECT_EQ(direct->save(), replayed->save());
    // The loaded document keeps working: a local edit after loading lands in a new change.
    ASSERT_TRUE(direct->put(ObjId::root(), "after load", Int{1}));
    auto again = Document::load(direct->save());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(dump(*again, ObjId::root()), dump(*direct, ObjId::root()));
  }
}

// Rewrites a document chunk with its op rows in another order (same changes, same heads).
Bytes reorder_ops(const Bytes& file, const std::function<void(std::vector<std::uint32_t>&)>& permute) {
  codec::Budget budget = codec::Budget::for_input(file.size());
  auto rows = codec::decode_document_rows(body_of(file), budget);
  EXPECT_TRUE(rows && codec::verify_document(*rows));
  codec::DocumentWriter writer(rows->actors, rows->changes.size());
  std::vector<ChangeHash> hashes;
  for (const auto& c : rows->changes) {
    std::vector<std::uint32_t> deps = c.deps;
    std::sort(deps.begin(), deps.end(),
              [&](auto a, auto b) { return rows->changes[a].hash < rows->changes[b].hash; });
    writer.add_change(c.actor, c.seq, c.max_op, c.time, c.message, deps, c.extra);
    hashes.push_back(c.hash);
  }
  std::vector<std::uint32_t> order(rows->ops.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  permute(order);
  std::deque<std::string> keys;  // the writer keeps views of them until it finishes
  for (auto i : order) {
    const codec::DocOp& op = rows->ops[i];
    const std::string& key = keys.emplace_back(op.map_key ? rows->key(op) : std::string_view{});
    ScalarValue value = rows->value(op);
    codec::DocOpRow row;
    row.obj_ctr = op.obj >> 32;
    row.obj_actor = static_cast<std::uint32_t>(op.obj & 0xffffffffu);
    if (op.map_key) row.key = &key;
    if (!op.map_key) {
      row.elem_ctr = op.elem >> 32;
      row.elem_actor = static_cast<std::uint32_t>(op.elem & 0xffffffffu);
    }
    row.id_ctr = op.id >> 32;
    row.id_actor = static_cast<std::uint32_t>(op.id & 0xffffffffu);
    row.insert = op.insert;
    row.action = op.action;
    row.value = &value;
    row.expand = op.expand;
    row.succ = std::span(rows->succ).subspan(rows->succ_begin(i), rows->succ_end(i) - rows->succ_begin(i));
    writer.add_op(row);
  }
  return writer.finish(hashes);
}

TEST(DocumentLoad, RowsOutOfTheCanonicalOrderAreReplayed) {
  for (const char* name : {"lists", "maps", "text", "conflicts"}) {
    SCOPED_TRACE(name);
    Bytes canonical = read_reference(std::string(name) + ".saved.automerge");
    auto expected = Document::load(canonical);
    ASSERT_TRUE(expected);
    // Same rows, reversed: still a valid document with the same heads, but not buildable row by row.
    Bytes reversed = reorder_ops(canonical, [](auto& order) { std::reverse(order.begin(), order.end()); });
    ASSERT_NE(reversed, canonical);
    EXPECT_FALSE(builds_directly(reversed));
    auto loaded = Document::load(reversed);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(dump(*loaded, ObjId::root()), dump(*expected, ObjId::root()));
    EXPECT_EQ(loaded->heads(), expected->heads());
    EXPECT_EQ(loaded->save(), expected->save());
  }
}

// Large enough for the paths that only large documents take: op columns written on several
// threads when saving, the hash check on a worker when loading, ops beyond the first blocks.
TEST(DocumentLoad, LargeDocumentsSaveAsTheCodecWritesThemAndLoadBack) {
  Document doc(ActorId{0xab});
  Document peer(ActorId{0x01});  // a second actor, below the first in byte order
  ObjId cells = *doc.put_object(ObjId::root(), "cells", ObjType::map);
  ObjId list = *doc.put_object(ObjId::root(), "list", ObjType::list);
  ObjId text = *doc.put_object(ObjId::root(), "text", ObjType::text);
  ASSERT_TRUE(doc.put(ObjId::root(), "count", Counter{1}));
  for (int i = 0; i < 8000; ++i) {  // about 21,000 ops
    ObjId cell = *doc.put_object(cells, std::to_string(i % 97) + "," + std::to_string(i), ObjType::map);
    ASSERT_TRUE(doc.put(cell, "raw", std::string("value number ") + std::to_string(i)));
    if (i % 10 == 0) {
      ASSERT_TRUE(doc.put(cell, "raw", Int{i}));  // overwritten: successors
    }
    if (i % 3 == 0) {
      ASSERT_TRUE(doc.insert(list, i % 7 == 0 ? 0 : *doc.length(list), Int{i}));
    }
    if (i % 5 == 0) {
      ASSERT_TRUE(doc.insert(text, *doc.length(text) / 2, std::string(1, static_cast<char>('a' + i % 26))));
    }
    if (i % 1000 == 999) {
      ASSERT_TRUE(doc.commit());
    }
  }
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(doc.remove(list, static_cast<std::size_t>(i)));
  ASSERT_TRUE(peer.merge(doc));
  ASSERT_TRUE(peer.increment(ObjId::root(), "count", 5));
  ASSERT_TRUE(peer.put(cells, "0,0", std::string("from the peer")));
  ASSERT_TRUE(doc.increment(ObjId::root(), "count", 2));
  ASSERT_TRUE(doc.merge(peer));

  Bytes saved = doc.save();
  auto file = codec::decode_file(saved);
  ASSERT_TRUE(file) << file.error().message;
  ASSERT_EQ(file->size(), 1u);
  std::vector<Change> changes;
  std::vector<ChangeHash> hashes;
  for (auto& c : (*file)[0].changes) {
    changes.push_back(std::move(c.change));
    hashes.push_back(c.hash);
  }
  EXPECT_EQ(codec::encode_document(changes, hashes).value(), saved);
  EXPECT_TRUE(builds_directly(saved));
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(dump(*loaded, ObjId::root()), dump(doc, ObjId::root()));
  EXPECT_EQ(loaded->heads(), doc.heads());
  EXPECT_EQ(loaded->save(), saved);
  EXPECT_EQ((*loaded->get(ObjId::root(), "count"))->scalar()->index(), ScalarValue(Counter{8}).index());
  EXPECT_EQ(std::get<Counter>(*(*loaded->get(ObjId::root(), "count"))->scalar()).value, 8);
  // Increments after loading add to those loaded (and a fork keeps its own sum).
  {
    Document counted = loaded->fork();
    ASSERT_TRUE(counted.increment(ObjId::root(), "count", -3));
    Document other = counted.fork();
    ASSERT_TRUE(other.increment(ObjId::root(), "count", 10));
    EXPECT_EQ(std::get<Counter>(*(*counted.get(ObjId::root(), "count"))->scalar()).value, 5);
    EXPECT_EQ(std::get<Counter>(*(*other.get(ObjId::root(), "count"))->scalar()).value, 15);
    EXPECT_EQ(std::get<Counter>(*(*loaded->get(ObjId::root(), "count"))->scalar()).value, 8);
  }

  // A fork of the loaded document gets its own copy on its first write and outlives the original.
  auto fork = std::make_unique<Document>(loaded->fork());
  ASSERT_TRUE(fork->put(cells, "0,0", std::string("forked")));
  ASSERT_TRUE(fork->put(cells, "new key", Int{1}));
  ASSERT_TRUE(loaded->put(cells, "0,0", std::string("original")));
  std::string original = dump(*loaded, ObjId::root());
  loaded = Document::load(Bytes{});  // the loaded state goes away
  EXPECT_EQ(*(*fork->get(cells, "0,0"))->as_string(), "forked");
  EXPECT_NE(dump(*fork, ObjId::root()), original);
  auto again = Document::load(fork->save());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(dump(*again, ObjId::root()), dump(*fork, ObjId::root()));
}

// A loaded document's values are read from the bytes of its value column: every type, in a map
// and in a list, reads back, compares equal to itself (putting it again adds no op) and unequal
// to another, and a text joins its strings whatever their length.
TEST(DocumentLoad, LoadedValuesReadBackAndCompare) {
  const std::vector<ScalarValue> values{Null{},      true,          Uint{18446744073709551615ull}, Int{-5},
                                        F64{-0.0},   std::string(), std::string("h\xc3\xa9llo"),     Bytes{9, 8},
                                        Counter{10}, Timestamp{-1}, UnknownValue{12, {1, 2, 3}},    false};
  Document doc(ActorId{1, 2});
  const ObjId list = *doc.put_object(ObjId::root(), "list", ObjType::list);
  const ObjId text = *doc.put_object(ObjId::root(), "text", ObjType::text);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(doc.put(ObjId::root(), "k" + std::to_string(i), values[i]));
    ASSERT_TRUE(doc.insert(list, i, values[i]));
  }
  for (const char* piece : {"a", "\xe2\x82\xac", "", "bcd"}) ASSERT_TRUE(doc.insert(text, 0, std::string(piece)));
  ASSERT_TRUE(doc.insert(text, 2, Int{7}));  // not a string: no part of the text
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded->text(text), "bcd\xe2\x82\xac""a");
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string key = "k" + std::to_string(i);
    EXPECT_EQ(*(*loaded->get(ObjId::root(), key))->scalar(), values[i]);
    EXPECT_EQ(*(*loaded->get(list, i))->scalar(), values[i]);
    ASSERT_TRUE(loaded->put(ObjId::root(), key, values[i]));
    ASSERT_TRUE(loaded->put(list, i, values[i]));
    EXPECT_EQ(loaded->pending_ops(), 0u);
    const ScalarValue other = values[(i + 1) % values.size()];
    ASSERT_TRUE(loaded->put(ObjId::root(), key, other));
    EXPECT_EQ(loaded->pending_ops(), 1u);
    EXPECT_EQ(*(*loaded->get(ObjId::root(), key))->scalar(), other);
    ASSERT_TRUE(loaded->commit());
  }
}

// A document chunk's body split into its parts, so that column data can be replaced.
struct SplitBody {
  Bytes head;  // actors and heads
  std::vector<std::pair<std::uint64_t, Bytes>> change_cols, op_cols;  // (spec as written, data)
  Bytes tail;  // the heads index

  static SplitBody of(std::span<const std::uint8_t> body) {
    SplitBody out;
    codec::Reader r(body);
    std::uint64_t actors = *r.uleb();
    for (std::uint64_t i = 0; i < actors; ++i) EXPECT_TRUE(r.prefixed());
    std::uint64_t heads = *r.uleb();
    EXPECT_TRUE(r.take(32 * heads));
    out.head.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(r.pos()));
    auto clayout = codec::read_column_layout(r, true);
    auto olayout = codec::read_column_layout(r, true);
    EXPECT_TRUE(clayout && olayout);
    for (auto [layout, cols] : {std::pair{&*clayout, &out.change_cols}, std::pair{&*olayout, &out.op_cols}})
      for (std::size_t i = 0; i < layout->specs.size(); ++i) {
        auto data = r.take(layout->lengths[i]);
        EXPECT_TRUE(data);
        cols->emplace_back(layout->specs[i], Bytes(data->begin(), data->end()));
      }
    auto rest = r.rest();
    out.tail.assign(rest.begin(), rest.end());
    return out;
  }
  Bytes file() const {
    Bytes body = head;
    for (const auto* cols : {&change_cols, &op_cols}) {
      codec::append_uleb(body, cols->size());
      for (const auto& [spec, data] : *cols) {
        codec::append_uleb(body, spec);
        codec::append_uleb(body, data.size());
      }
    }
    for (const auto* cols : {&change_cols, &op_cols})
      for (const auto& c : *cols) body.insert(body.end(), c.second.begin(), c.second.end());
    body.insert(body.end(), tail.begin(), tail.end());
    return codec::write_chunk(codec::ChunkType::document, body);
  }
};

Bytes deflate(const Bytes& data) {
  Bytes out(compressBound(static_cast<uLong>(data.size())) + 64);
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
Bytes deflate_zeros(std::size_t n) { return deflate(Bytes(n, 0)); }

// Large deflated columns are inflated on several threads at once (and a large chunk's checksum is
// checked beside them); a bad file must still give the error that doing one thing after another
// meets first, and the threads share one allowance.
TEST(DocumentLoad, ColumnsInflatedTogetherFailAsInflatedInTurn) {
  Document doc(ActorId{0x42});
  ObjId values = *doc.put_object(ObjId::root(), "values", ObjType::map);
  std::uint64_t x = 12345;
  for (int i = 0; i < 6000; ++i) {  // values that compress poorly
    std::string v;
    for (int k = 0; k < 4; ++k) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      v += std::to_string(x);
    }
    ASSERT_TRUE(doc.put(values, "k" + std::to_string(i), v));
  }
  const Bytes saved = doc.save();
  const SplitBody split = SplitBody::of(body_of(saved));
  ASSERT_EQ(split.file(), saved);
  std::vector<std::size_t> deflated;  // op columns
  std::size_t compressed = 0;
  for (std::size_t i = 0; i < split.op_cols.size(); ++i)
    if (split.op_cols[i].first & codec::deflate_bit) {
      deflated.push_back(i);
      compressed += split.op_cols[i].second.size();
    }
  // Enough for the threads (see attach_all).
  ASSERT_GE(deflated.size(), 3u);
  ASSERT_GE(compressed, 64u * 1024);
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(dump(*loaded, ObjId::root()), dump(doc, ObjId::root()));

  // The op id columns are read before the others (to lay out the changes' op counters); stored
  // deflated here so that they are inflated first and apart from the rest.
  constexpr std::uint64_t id_actor = 33, key_str = 21;
  auto op_col = [](SplitBody& b, std::uint64_t spec) -> std::pair<std::uint64_t, Bytes>& {
    for (auto& c : b.op_cols)
      if ((c.first & ~codec::deflate_bit) == spec) return c;
    ADD_FAILURE() << "no op column " << spec;
    return b.op_cols.front();
  };
  {
    SplitBody b = split;
    ASSERT_FALSE(op_col(b, id_actor).first & codec::deflate_bit);
    ASSERT_TRUE(op_col(b, key_str).first & codec::deflate_bit);
    op_col(b, id_actor) = {id_actor | codec::deflate_bit, deflate(op_col(b, id_actor).second)};
    auto again = Document::load(b.file());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(dump(*again, ObjId::root()), dump(doc, ObjId::root()));
  }
  auto deflate_ids = [&](SplitBody& b) {
    op_col(b, id_actor) = {id_actor | codec::deflate_bit, deflate(op_col(b, id_actor).second)};
  };
  // Every op by an actor the document does not list (a run of 6,001 rows of actor 5).
  auto bad_actor = [&](SplitBody& b) { op_col(b, id_actor).second = {0xf1, 0x2e, 0x05}; };
  const std::string actor_text = "op with a bad actor index";

  auto corrupt = [](Bytes& col) { col[0] = 0x07; };  // a reserved block type
  auto ends_early = [](Bytes& col) {                 // an empty final block, then the rest
    const Bytes empty_block = {0x01, 0x00, 0x00, 0xff, 0xff};
    col.insert(col.begin(), empty_block.begin(), empty_block.end());
  };
  const std::string corrupt_text = "deflate error: corrupt compressed data";
  const std::string early_text = "deflate error: data after the end of the compressed stream";
  const std::string budget_text = "compressed data inflates beyond the allowed size";
  const std::size_t first = deflated.front(), last = deflated.back();
  struct Damage {
    const char* name;
    std::function<void(SplitBody&)> apply;
    std::string error;
    bool bad_checksum = false;  // a wrong chunk checksum is the error given first
  };
  const std::vector<Damage> damages = {
      {"first column corrupt", [&](SplitBody& b) { corrupt(b.op_cols[first].second); }, corrupt_text},
      {"last column ends early", [&](SplitBody& b) { ends_early(b.op_cols[last].second); }, early_text},
      {"both: the first one's error", [&](SplitBody& b) {
         corrupt(b.op_cols[first].second);
         ends_early(b.op_cols[last].second);
       }, corrupt_text},
      {"both the other way: the first one's error", [&](SplitBody& b) {
         ends_early(b.op_cols[first].second);
         corrupt(b.op_cols[last].second);
       }, early_text},
      // An error of the rows read while the other columns are still inflating comes after theirs.
      {"rows", bad_actor, actor_text},
      {"rows and a corrupt column", [&](SplitBody& b) {
         bad_actor(b);
         corrupt(b.op_cols[last].second);
       }, corrupt_text},
      {"a column read first corrupt", [&](SplitBody& b) {
         deflate_ids(b);
         corrupt(op_col(b, id_actor).second);
       }, corrupt_text},
      {"a column read first and an earlier column: the earlier one's error", [&](SplitBody& b) {
         deflate_ids(b);
         corrupt(op_col(b, id_actor).second);
         ends_early(op_col(b, key_str).second);
       }, early_text},
      {"checksum", [](SplitBody&) {}, "checksum mismatch", true},
      {"checksum and a corrupt column", [&](SplitBody& b) { corrupt(b.op_cols[first].second); }, "checksum mismatch",
       true},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    SplitBody damaged = split;
    d.apply(damaged);
    Bytes file = damaged.file();
    if (d.bad_checksum) file[4] ^= 1;
    auto result = Document::load(file);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, d.error);
  }

  // The threads share one allowance: two of the smaller columns inflating to 60% of what is left
  // for them each fit alone, not together. (A file's allowance is the most DEFLATE can expand it,
  // which no file reaches, so a smaller one is given here.)
  {
    SCOPED_TRACE("columns beyond the allowance together");
    SplitBody b = split;
    std::vector<std::size_t> by_size = deflated;
    std::sort(by_size.begin(), by_size.end(),
              [&](auto x, auto y) { return b.op_cols[x].second.size() < b.op_cols[y].second.size(); });
    codec::Budget unlimited = codec::Budget::for_input(saved.size());
    std::uint64_t others = 0;
    for (std::size_t k = 2; k < by_size.size(); ++k)
      others += codec::inflate_raw(b.op_cols[by_size[k]].second, unlimited).value().size();
    constexpr std::size_t left = 1 << 20;
    for (std::size_t k = 0; k < 2; ++k) b.op_cols[by_size[k]].second = deflate_zeros(left * 6 / 10);
    const Bytes file = b.file();
    codec::Budget budget = codec::Budget::for_input(file.size());
    budget.inflated_bytes = others + left;
    auto rows = codec::decode_document_rows(body_of(file), budget);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().message, budget_text);
  }
}

TEST(DocumentLoad, ADocumentWhoseHeadsDoNotMatchIsRefused) {
  Bytes file = read_reference("maps.saved.automerge");
  Bytes body(body_of(file).begin(), body_of(file).end());
  // Skip the actors, then change one byte of the first stored head.
  codec::Reader r(body);
  std::uint64_t actors = *r.uleb();
  for (std::uint64_t i = 0; i < actors; ++i) ASSERT_TRUE(r.prefixed());
  ASSERT_EQ(*r.uleb(), 1u);
  body[r.pos()] ^= 1;
  auto loaded = Document::load(codec::write_chunk(codec::ChunkType::document, body));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "mismatching heads");
}

}  // namespace
}  // namespace automerge
