// Change chunks: decode the reference's chunks, re-encode them byte for byte, hash, compress,
// and reject malformed input with clear messages.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec_change.hpp"
#include "codec_test_util.hpp"

using namespace automerge;
using namespace automerge::codec;
using namespace codec_test;

namespace {

// Each name picks a fixture file, name + ".changes", and a key into fixture_heads().
const char* const histories[] = {"tiny", "scalars", "merge", "workbook"};

TEST(CodecChange, ReferenceChunksRoundTripByteForByte) {
  // Maps each history name to its expected head hashes as hex strings.
  auto heads = fixture_heads();
  for (const char* name : histories) {
    auto chunks = split_chunks(read_fixture(std::string(name) + ".changes"));
    ASSERT_FALSE(chunks.empty()) << name;
    std::string last_hash;
    for (const auto& chunk : chunks) {
      auto decoded = decode_change_chunk(chunk);
      ASSERT_TRUE(decoded) << name << ": " << decoded.error().message;
      // For an uncompressed chunk the decoder hands back the very input bytes; compare the
      // compressed case below, where chunk holds the plain form instead.
      EXPECT_EQ(decoded->chunk, chunk);
      auto encoded = encode_change(decoded->change);
      ASSERT_TRUE(encoded) << encoded.error().message;
      EXPECT_EQ(to_hex(encoded->chunk), to_hex(chunk)) << name;
      EXPECT_EQ(encoded->hash, decoded->hash);
      // Overwritten for each chunk, so after the loop it holds the hash of the file's last change.
      last_hash = to_hex(encoded->hash);
    }
    // Every history ends with one change made on top of everything else: the only head.
    EXPECT_EQ(heads[name], std::vector<std::string>{last_hash}) << name;
  }
}

// The column encoders a change is written with: literals of every header length (one to three
// bytes), written with fresh encoders and with one encoder cleared between columns.
TEST(CodecChange, ColumnLiteralsOfEveryHeaderLength) {
  UlebRle reused;
  StringRle reused_strings;
  std::vector<std::string> names;
  // Signed LEB128 fits -64..63 in one byte and -8192..8191 in two, so the literal header -n is one
  // byte for n up to 64, two for 65 to 8192 and three from 8193; each boundary is tested from both
  // sides.
  for (std::size_t n : {1, 2, 63, 64, 65, 66, 8191, 8192, 8193, 9000}) {
    // n distinct values, then a run of two and a lone value after a null.
    Bytes expected;
    // The literal's header is the negated count as a signed LEB128; the n values follow as
    // unsigned LEB128.
    append_sleb(expected, -static_cast<std::int64_t>(n));
    // Values 1000 + i are all distinct, so none can merge into a run and the encoder must keep
    // them in one literal.
    for (std::size_t i = 0; i < n; ++i) append_uleb(expected, 1000 + i);
    for (std::uint8_t b : {0x02, 0x05, 0x00, 0x01, 0x7f, 0x06}) expected.push_back(b);
    auto write = [&](UlebRle& e) {
      for (std::size_t i = 0; i < n; ++i) e.append(1000 + i);
      e.append(5);
      e.append(5);
      e.append_null();
      e.append(6);
    };
    UlebRle fresh;
    write(fresh);
    EXPECT_EQ(to_hex(fresh.finish()), to_hex(expected)) << n;
    // Reused across every n and cleared at the end, so these bytes show whether clear() leaves
    // state behind.
    write(reused);
    auto view = reused.finish_view();
    EXPECT_EQ(to_hex(Bytes(view.begin(), view.end())), to_hex(expected)) << n;
    reused.clear();

    // Strings, ending in the literal itself.
    names.resize(n);
    Bytes expected_strings;
    append_sleb(expected_strings, -static_cast<std::int64_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      // Distinct names k0, k1, ... keep the whole column one literal; each entry is a ULEB length
      // followed by the string's bytes.
      names[i] = "k" + std::to_string(i);
      append_uleb(expected_strings, names[i].size());
      expected_strings.insert(expected_strings.end(), names[i].begin(), names[i].end());
    }
    for (const auto& name : names) reused_strings.append(std::string_view(name));
    auto got = reused_strings.finish_view();
    EXPECT_EQ(to_hex(Bytes(got.begin(), got.end())), to_hex(expected_strings)) << n;
    reused_strings.clear();
  }
}

TEST(CodecChange, TinyChangeMatchesTheAnnotatedExample) {
  Bytes chunk = read_fixture("tiny.changes");
  // RejectsMalformedChunks rebuilds these same bytes from tiny_body, tiny_meta and tiny_data;
  // bytes 4 to 7 equal the first four bytes of the hash checked below.
  EXPECT_EQ(to_hex(chunk),
            "856f4a83bc1e739f012100" "02abcd0101000000" "0615033401420256025701" "7002" "7f016b017f017f14017f00");
  auto d = decode_change_chunk(chunk).value();
  EXPECT_EQ(to_hex(d.hash), "bc1e739fccdb1fe9c8bf239766c8525933ba3e48d3d30a84a55a52740737d908");
  ASSERT_EQ(d.change.ops.size(), 1u);
  EXPECT_EQ(d.change.actor, (ActorId{0xab, 0xcd}));
  EXPECT_EQ(std::get<std::string>(d.change.ops[0].key), "k");
  EXPECT_EQ(d.change.ops[0].value, ScalarValue{Int{1}});
  // An empty obj is treated as the root object, as the map in the next test assumes.
  EXPECT_FALSE(d.change.ops[0].obj);

  // The same change built by hand encodes to the reference's bytes.
  Change c;
  c.actor = {0xab, 0xcd};
  // Fields not named in the designated initialiser take their defaults; only key, action and value
  // are set.
  c.ops.push_back(ChangeOp{.key = std::string("k"), .action = Action::set, .value = Int{1}});
  EXPECT_EQ(encode_change(c).value().chunk, chunk);
}

TEST(CodecChange, DecodesEveryScalarTypeAndRemoteEdits) {
  auto chunks = split_chunks(read_fixture("scalars.changes"));
  ASSERT_EQ(chunks.size(), 2u);
  // scalars.changes holds two changes: one setting a root key per scalar type, and one by a second
  // actor editing the first's objects.
  auto first = decode_change_chunk(chunks[0]).value().change;
  EXPECT_EQ(first.message, "h\xc3\xa9llo");
  EXPECT_EQ(first.time, 1700000000);
  std::map<std::string, ScalarValue> root;
  for (const auto& op : first.ops)
    if (!op.obj && op.action == Action::set) root[std::get<std::string>(op.key)] = op.value;
  EXPECT_EQ(root["n"], ScalarValue{Null{}});
  EXPECT_EQ(root["t"], ScalarValue{true});
  EXPECT_EQ(root["f"], ScalarValue{false});
  EXPECT_EQ(root["u"], ScalarValue{Uint{300}});
  EXPECT_EQ(root["i"], ScalarValue{Int{-5}});
  // Large magnitudes in both signs need multi-byte LEB128 values and must still decode as Int.
  EXPECT_EQ(root["big"], ScalarValue{Int{std::int64_t{1} << 53}});
  EXPECT_EQ(root["neg"], ScalarValue{Int{-(std::int64_t{1} << 40)}});
  EXPECT_EQ(root["fl"], ScalarValue{F64{1.5}});
  EXPECT_EQ(root["s"], ScalarValue{std::string("EUR")});
  EXPECT_EQ(root["e"], ScalarValue{std::string()});
  EXPECT_EQ(root["b"], (ScalarValue{Bytes{9, 8}}));
  EXPECT_EQ(root["c"], ScalarValue{Counter{10}});
  EXPECT_EQ(root["ts"], ScalarValue{Timestamp{1000}});
  EXPECT_TRUE(std::any_of(first.ops.begin(), first.ops.end(), [](auto& op) { return op.action == Action::make_text; }));

  auto second = decode_change_chunk(chunks[1]).value();
  const Change& c = second.change;
  EXPECT_EQ(c.actor, (ActorId{0xbb, 0xbb}));
  EXPECT_EQ(c.time, -3);
  EXPECT_EQ(c.other_actors, (std::vector<ActorId>{ActorId{0xaa, 0xaa}}));
  ASSERT_EQ(c.deps.size(), 1u);
  // The only dep is the first change's hash, so deps refer to changes by hash.
  EXPECT_EQ(c.deps[0], decode_change_chunk(chunks[0]).value().hash);
  // Op counters continue across changes: the second starts one past the first's highest op.
  EXPECT_EQ(c.start_op, first.max_op() + 1);
  const ChangeOp& inc = c.ops[0];
  EXPECT_EQ(inc.action, Action::inc);
  EXPECT_EQ(inc.value, ScalarValue{Int{2}});
  ASSERT_EQ(inc.pred.size(), 1u);
  // Pred actor indexes count the change's own actor as 0, so index 1 resolves through actor_at to
  // other_actors[0].
  EXPECT_EQ(*c.actor_at(inc.pred[0].actor), (ActorId{0xaa, 0xaa}));
  auto head_insert = std::find_if(c.ops.begin(), c.ops.end(), [](auto& op) { return op.insert; });
  ASSERT_NE(head_insert, c.ops.end());
  EXPECT_EQ(std::get<OpId>(head_insert->key).counter, 0u);  // inserted at the start of the list
  EXPECT_TRUE(std::any_of(c.ops.begin(), c.ops.end(), [](auto& op) { return op.action == Action::del; }));
}

TEST(CodecChange, EncoderCanonicalisesActorsPredsAndDeps) {
  auto chunks = split_chunks(read_fixture("merge.changes"));
  for (const auto& chunk : chunks) {
    auto d = decode_change_chunk(chunk).value();
    Change c = d.change;
    if (c.other_actors.empty()) continue;
    // Reverse the actor table (plus an unused actor) and remap every reference.
    std::vector<ActorId> shuffled(c.other_actors.rbegin(), c.other_actors.rend());
    // Appended after the reversal, so it sits at the last index and no op refers to it; the chunk
    // only matches if the encoder drops it.
    shuffled.push_back({0x99});
    auto remap = [&](std::uint32_t& idx) {
      // Index 0 is the change's own actor and stays; the rest mirror, e.g. with two other actors 1
      // becomes 2 and 2 becomes 1. It reads the old table's size, so every reference is rewritten
      // before shuffled, one entry longer, replaces it.
      if (idx != 0) idx = static_cast<std::uint32_t>(c.other_actors.size() - idx + 1);
    };
    for (auto& op : c.ops) {
      if (op.obj) remap(op.obj->actor);
      if (auto* e = std::get_if<OpId>(&op.key)) remap(e->actor);
      for (auto& p : op.pred) remap(p.actor);
      // Reversing preds and deps too means the encoder has to sort them itself to reach the
      // original bytes.
      std::reverse(op.pred.begin(), op.pred.end());
    }
    c.other_actors = shuffled;
    std::reverse(c.deps.begin(), c.deps.end());
    EXPECT_EQ(encode_change(c).value().chunk, chunk);
  }
}

TEST(CodecChange, CompressedChunksDecodeToTheSameChanges) {
  auto plain = split_chunks(read_fixture("workbook.changes"));
  auto packed = split_chunks(read_fixture("workbook_compressed.changes"));  // accepted by the reference
  ASSERT_EQ(plain.size(), packed.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    auto a = decode_change_chunk(plain[i]).value();
    auto b = decode_change_chunk(packed[i]);
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(a.hash, b->hash);
    // Same hash and change whether read plain or compressed, so the hash is taken over the
    // uncompressed form.
    EXPECT_EQ(a.change, b->change);
    // For compressed input the decoder's chunk is the plain chunk, not the input bytes.
    EXPECT_EQ(b->chunk, plain[i]);
    auto ours = compress_change(plain[i]).value();
    // Byte 8 is the chunk type, as patched(8, 9) in RejectsMalformedChunks shows; 2 marks the
    // compressed form.
    EXPECT_EQ(ours[8], 2);
    // Our compressed bytes are not compared with the reference's; only that they decode to the
    // same hash.
    EXPECT_EQ(decode_change_chunk(ours).value().hash, a.hash);
  }
}

// Body of the {k: 1} change: header fields, column metadata, column data.
const char* const tiny_body = "00 02 ab cd 01 01 00 00 00";
const char* const tiny_meta = "06 15 03 34 01 42 02 56 02 57 01 70 02";
const char* const tiny_data = "7f 01 6b 01 7f 01 7f 14 01 7f 00";

// write_chunk wraps the body in a chunk header; cases built this way fail on their body, as their
// expected messages show.
Bytes chunk_of(const std::string& body_hex, ChunkType type = ChunkType::change) {
  return write_chunk(type, hex(body_hex));
}

TEST(CodecChange, RejectsMalformedChunks) {
  // tiny_body + tiny_meta + tiny_data is the 33-byte body of tiny.changes, so good is a decodable
  // chunk and each case below breaks it in one place.
  Bytes good = chunk_of(std::string(tiny_body) + tiny_meta + tiny_data);
  ASSERT_TRUE(decode_change_chunk(good));
  struct Case {
    Bytes bytes;
    const char* error;
  };
  // Copies good with one byte replaced; offset 0 lies in the magic, 5 in the checksum, and 8 is
  // the chunk type.
  auto patched = [&](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  const std::string head = tiny_body;
  std::vector<Case> cases = {
      {patched(0, 0x86), "wrong magic bytes"},
      {patched(5, 0x00), "checksum mismatch"},
      {patched(8, 9), "unknown chunk type 9"},
      {Bytes(good.begin(), good.end() - 1), "truncated chunk body"},
      {Bytes(good.begin(), good.begin() + 6), "truncated chunk header"},
      {[&] { Bytes b = good; b.push_back(0); return b; }(), "data after the change chunk"},
      {chunk_of(head + std::string(tiny_meta) + tiny_data, ChunkType::document), "not a change chunk"},
      // action 8
      {chunk_of(head + std::string(tiny_meta) + "7f 01 6b 01 7f 08 7f 14 01 7f 00"), "unknown action 8"},
      // key column after insert column
      {chunk_of(head + "06 34 01 15 03 42 02 56 02 57 01 70 02" + "01 7f 01 6b 7f 01 7f 14 01 7f 00"),
       "columns out of order (21 after 52)"},
      {chunk_of(head + "07 15 03 34 01 34 01 42 02 56 02 57 01 70 02" + "7f 01 6b 01 01 7f 01 7f 14 01 7f 00"),
       "duplicate column 52"},
      // raw value column without metadata
      {chunk_of(head + "05 15 03 34 01 42 02 57 01 70 02" + "7f 01 6b 01 7f 01 01 7f 00"),
       "raw value column 87 without its metadata column"},
      // deflate bit on a column of a change chunk
      {chunk_of(head + "06 1d 03 34 01 42 02 56 02 57 01 70 02" + tiny_data), "compressed column in a change chunk"},
      // insert column says two rows
      {chunk_of(head + "06 15 03 34 01 42 02 56 02 57 01 70 02" +
                "7f 01 6b 02 7f 01 7f 14 01 7f 00"),
       "a column describes more rows than the others"},
      // key "\xff"
      {chunk_of(head + std::string(tiny_meta) + "7f 01 ff 01 7f 01 7f 14 01 7f 00"), "invalid UTF-8 in string column"},
      // raw column one byte longer than the metadata says
      {chunk_of(head + "06 15 03 34 01 42 02 56 02 57 02 70 02" + "7f 01 6b 01 7f 01 7f 14 01 02 7f 00"),
       "raw value column longer than its metadata"},
      // column length beyond the chunk
      {chunk_of(head + "06 15 03 34 01 42 02 56 02 57 01 70 7f" + tiny_data), "column length exceeds the chunk"},
      // obj actor index 1 with no other actors
      {chunk_of(head + "08 01 02 02 02 15 03 34 01 42 02 56 02 57 01 70 02" + "7f 01 7f 01" + tiny_data),
       "actor index 1 out of range"},
      // message with invalid UTF-8
      {chunk_of("00 02 ab cd 01 01 00 01 ff 00" + std::string(tiny_meta) + tiny_data), "invalid UTF-8 in change message"},
      // 5 deps announced, none present
      {chunk_of("05 02 ab cd"), "truncated change: dependency list"},
      {chunk_of("00 00 01 01 00 00 00 00"), "change has an empty actor id"},
      {chunk_of("00 02 ab cd 01 01"), "truncated data (LEB128)"},
      // inc with a string value
      {chunk_of(head + std::string(tiny_meta) + "7f 01 6b 01 7f 05 7f 16 61 7f 00"), "inc op with a non-numeric value"},
  };
  // ASSERT_FALSE stops the test at the first case that decodes, naming the message it expected.
  for (const auto& c : cases) {
    auto r = decode_change_chunk(c.bytes);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(CodecChange, EncoderRejectsBadActorIndexes) {
  Change c;
  c.actor = {1};
  // The pred names actor index 3 while other_actors is empty, leaving only index 0 valid.
  c.ops.push_back(ChangeOp{.key = std::string("k"), .value = Int{1}, .pred = {OpId{1, 3}}});
  EXPECT_EQ(encode_change(c).error().message, "actor index 3 out of range");
  // With the actor cleared the empty-actor error wins although the bad pred index is still there,
  // so that check comes first.
  c.actor.clear();
  EXPECT_EQ(encode_change(c).error().message, "change has an empty actor id");
}

}  // namespace
