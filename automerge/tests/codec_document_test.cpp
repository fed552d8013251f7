// Document chunks: load the reference's saves, and save histories byte for byte as it does.
#include <gtest/gtest.h>

#include "automerge/document.hpp"
#include "codec_document.hpp"
#include "codec_test_util.hpp"

using namespace automerge;
using namespace automerge::codec;
using namespace codec_test;

namespace {

// Fixture base names. Each has a .changes file of change chunks and an .automerge save of the same
// history, and the tests below read both.
const char* const histories[] = {"tiny", "scalars", "merge", "workbook"};

// Three parallel vectors in file order. Index i in changes, hashes and chunks always refers to the
// same change, so loops can compare by position.
struct History {
  std::vector<Change> changes;
  std::vector<ChangeHash> hashes;
  std::vector<Bytes> chunks;
};

// Each chunk from split_chunks is decoded in turn. Because .value() on a failed decode ends the
// test, a broken fixture fails here and not as a confusing mismatch later.
History changes_of(const std::string& name) {
  History h;
  for (const auto& chunk : split_chunks(read_fixture(name + ".changes"))) {
    auto d = decode_change_chunk(chunk).value();
    h.changes.push_back(d.change);
    h.hashes.push_back(d.hash);
    h.chunks.push_back(chunk);
  }
  return h;
}

// For each save, decode_file must give the same change chunks, byte for byte and in the same
// order, as the .changes fixture. The heads stored in the document chunk must also match
// fixture_heads.
TEST(CodecDocument, LoadsReferenceSavesWithTheirChangesAndHeads) {
  auto heads = fixture_heads();
  for (const char* name : histories) {
    auto file = decode_file(read_fixture(std::string(name) + ".automerge"));
    ASSERT_TRUE(file) << name << ": " << file.error().message;
    // A save must decode to exactly one document chunk. An extra entry would mean decode_file
    // split the file somewhere inside it.
    ASSERT_EQ(file->size(), 1u);
    EXPECT_EQ((*file)[0].type, ChunkType::document);
    History h = changes_of(name);
    const auto& loaded = (*file)[0].changes;
    ASSERT_EQ(loaded.size(), h.changes.size()) << name;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      // The comparison goes through to_hex so that a mismatch prints readable bytes.
      EXPECT_EQ(to_hex(loaded[i].chunk), to_hex(h.chunks[i])) << name << " change " << i;
      EXPECT_EQ(loaded[i].change, h.changes[i]) << name << " change " << i;
    }
    // The heads are read by a second route: read_chunk strips the framing and decode_document
    // parses the body directly.
    Bytes saved = read_fixture(std::string(name) + ".automerge");
    Reader r(saved);
    auto chunk = read_chunk(r).value();
    // The budget is sized for 1 << 20 = 1048576 input bytes, which is more than enough for these
    // fixtures.
    Budget budget = Budget::for_input(1 << 20);
    auto doc = decode_document(chunk.body, budget).value();
    std::vector<std::string> got;
    for (const auto& hd : doc.heads) got.push_back(to_hex(hd));
    EXPECT_EQ(got, heads[name]) << name;
  }
}

// A document chunk with every deflated column inflated, and the specs that were deflated.
struct Plain {
  Bytes chunk;
  std::vector<std::uint64_t> deflated;
};
// Rebuilds the document chunk with every column stored uncompressed. The actor and head prefix is
// copied verbatim, each column has its deflate bit cleared and its data inflated, the layouts are
// rewritten for the new sizes, and everything after the op column data is appended unchanged. Two
// saves that differ only in their DEFLATE streams therefore come out identical.
Plain inflate_columns(const Bytes& file) {
  Reader r(file);
  auto chunk = read_chunk(r).value();
  Reader b(chunk.body);
  Bytes body;
  // Appends the body bytes from start up to b's current position. It must therefore be called
  // after the reads whose bytes it should cover.
  auto copy_from = [&](std::size_t start) { body.insert(body.end(), chunk.body.begin() + start, chunk.body.begin() + b.pos()); };
  std::size_t start = b.pos();
  auto nactors = b.uleb().value();
  // Actor ids are length-prefixed. They are only skipped here because copy_from copies them
  // afterwards.
  for (std::uint64_t i = 0; i < nactors; ++i) (void)b.prefixed().value();
  auto nheads = b.uleb().value();
  (void)b.take(32 * nheads).value();
  copy_from(start);
  // Both layouts come before both data blocks in the body, so these four reads must run in this
  // order.
  auto cl = read_column_layout(b, true).value();
  auto ol = read_column_layout(b, true).value();
  auto cd = read_column_data(b, cl).value();
  auto od = read_column_data(b, ol).value();
  Plain out;
  Budget budget = Budget::for_input(file.size());
  auto rewrite = [&](const std::vector<RawColumn>& cols) {
    std::vector<ColumnOut> outs;
    for (const auto& c : cols) {
      // Specs are recorded with the deflate bit still set, change columns first, in the order they
      // appear. The tests compare whole lists, so both the set of compressed columns and their
      // order count.
      if (c.spec & deflate_bit) {
        out.deflated.push_back(c.spec);
        outs.push_back({c.spec & ~deflate_bit, inflate_raw(c.data, budget).value()});
      } else {
        outs.push_back({c.spec, Bytes(c.data.begin(), c.data.end())});
      }
    }
    // write_columns builds fresh metadata, because the lengths in the old layout describe the
    // compressed data.
    return write_columns(outs);
  };
  auto ce = rewrite(cd);
  auto oe = rewrite(od);
  // The output keeps the input's order: both metadata blocks first, then both data blocks.
  body.insert(body.end(), ce.metadata.begin(), ce.metadata.end());
  body.insert(body.end(), oe.metadata.begin(), oe.metadata.end());
  body.insert(body.end(), ce.data.begin(), ce.data.end());
  body.insert(body.end(), oe.data.begin(), oe.data.end());
  auto rest = b.rest();
  body.insert(body.end(), rest.begin(), rest.end());
  out.chunk = write_chunk(ChunkType::document, body);
  return out;
}

// encode_document must reproduce each reference save. Comparing the inflated forms first shows
// whether a mismatch is in the columns themselves or only in their compression.
TEST(CodecDocument, SavesHistoriesByteForByteAsTheReference) {
  for (const char* name : histories) {
    History h = changes_of(name);
    auto saved = encode_document(h.changes, h.hashes);
    ASSERT_TRUE(saved) << name << ": " << saved.error().message;
    Bytes reference = read_fixture(std::string(name) + ".automerge");
    Plain ref_plain = inflate_columns(reference);
    Plain our_plain = inflate_columns(*saved);
    if (ref_plain.deflated.empty()) {
      // Nothing compressed: the whole file is the same.
      EXPECT_EQ(to_hex(*saved), to_hex(reference)) << name;
    } else {
      // The same columns are compressed, and everything else (and the inflated columns) is identical.
      EXPECT_EQ(our_plain.deflated, ref_plain.deflated) << name;
      EXPECT_EQ(to_hex(our_plain.chunk), to_hex(ref_plain.chunk)) << name;
      // With deflate turned off, encode_document must write exactly the inflated form of the
      // reference.
      EXPECT_EQ(to_hex(encode_document(h.changes, h.hashes, {.deflate = false}).value()), to_hex(ref_plain.chunk));
      // Our compressor writes the reference's DEFLATE streams: the whole file is the same too.
      EXPECT_EQ(to_hex(*saved), to_hex(reference)) << name << ": whole file";
    }
  }
}

// A document that received the reference's changes saves the file the reference saves.
TEST(CodecDocument, DocumentSaveMatchesTheReferenceSave) {
  for (const char* name : histories) {
    // Here load receives the .changes fixture, a sequence of change chunks, rather than a save.
    auto doc = Document::load(read_fixture(std::string(name) + ".changes"));
    ASSERT_TRUE(doc) << name << ": " << doc.error().message;
    Bytes saved = doc->save();
    Bytes reference = read_fixture(std::string(name) + ".automerge");
    Plain ref_plain = inflate_columns(reference);
    Plain our_plain = inflate_columns(saved);
    if (ref_plain.deflated.empty()) {
      EXPECT_EQ(to_hex(saved), to_hex(reference)) << name;
    } else {
      EXPECT_EQ(our_plain.deflated, ref_plain.deflated) << name;
      EXPECT_EQ(to_hex(our_plain.chunk), to_hex(ref_plain.chunk)) << name;
      EXPECT_EQ(to_hex(saved), to_hex(reference)) << name << ": whole file";
    }
    // Loading our save gives the same history back, and saving that again gives the same bytes.
    auto again = Document::load(saved);
    ASSERT_TRUE(again) << name << ": " << again.error().message;
    EXPECT_EQ(again->heads(), doc->heads()) << name;
    EXPECT_EQ(again->change_count(), doc->change_count()) << name;
    EXPECT_EQ(to_hex(again->save()), to_hex(saved)) << name;
  }
}

TEST(CodecDocument, EmptyDocumentAndConcatenatedChunks) {
  // With no changes and no hashes, the encoder writes this fixed byte sequence.
  auto empty = encode_document({}, {}).value();
  EXPECT_EQ(to_hex(empty), "856f4a83b81a9544000400000000");
  // Empty input decodes to an empty chunk list, not an error.
  EXPECT_TRUE(decode_file({}).value().empty());
  auto e = decode_file(empty).value();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].changes.empty());

  // A document chunk followed by change chunks, compressed and plain.
  Bytes file = read_fixture("tiny.automerge");
  // Change chunks appended after a save come back as one entry each, following the document chunk.
  Bytes more = read_fixture("workbook_compressed.changes");
  file.insert(file.end(), more.begin(), more.end());
  auto chunks = decode_file(file).value();
  ASSERT_EQ(chunks.size(), 1 + split_chunks(more).size());
  EXPECT_EQ(chunks[1].type, ChunkType::compressed_change);
  // The compressed change reports the same chunk bytes as the first chunk of workbook.changes.
  EXPECT_EQ(chunks[1].changes[0].chunk, changes_of("workbook").chunks[0]);
}

}  // namespace

namespace {

// For values of 255 and 256 bytes, a one-op change is saved and op column spec 87 is checked for
// the deflate bit. Either way the file must decode back to the change's own hash.
TEST(CodecDocument, DeflatesColumnsFromTheReferenceThreshold) {
  // The reference keeps a 255-byte column plain and deflates a 256-byte one.
  for (std::size_t n : {255u, 256u}) {
    Change c;
    c.actor = {0xab, 0xcd};
    c.ops.push_back(ChangeOp{.key = std::string("k"), .action = Action::set, .value = std::string(n, 'a')});
    auto enc = encode_change(c).value();
    Bytes doc = encode_document(std::span<const Change>(&c, 1), std::span<const ChangeHash>(&enc.hash, 1)).value();
    Reader r(doc);
    auto chunk = read_chunk(r).value();
    Reader b(chunk.body);
    (void)b.prefixed().value();  // one actor: count 1 then the id
    // The offset skips the actor count, the id's length byte, the 2-byte actor id, the head count
    // and the single 32-byte head.
    b = Reader(chunk.body.subspan(1 + 1 + 2 + 1 + 32));
    (void)read_column_layout(b, true).value();
    auto ops = read_column_layout(b, true).value();
    // Only the spec 87 with the deflate bit set counts here; the plain spec 87 does not match.
    bool raw_deflated = std::find(ops.specs.begin(), ops.specs.end(), 87 | deflate_bit) != ops.specs.end();
    EXPECT_EQ(raw_deflated, n >= 256) << n;
    auto back = decode_file(doc).value();
    EXPECT_EQ(back[0].changes[0].hash, enc.hash);
  }
}

// The {k: 1} document body with replaceable parts.
std::string tiny_doc(std::string head = "bc1e739fccdb1fe9c8bf239766c8525933ba3e48d3d30a84a55a52740737d908",
                     std::string change_data = "7f00 7f01 7f01 7f00 7f00 7f07",
                     std::string op_meta = "08 1503 2102 2302 3401 4202 5602 5701 800102",
                     std::string op_data = "7f016b 7f00 7f01 01 7f01 7f14 01 7f00", std::string tail = "00",
                     std::string actors = "01 02abcd") {
  // The pieces are concatenated in the body's read order: actors, head count and head, the fixed
  // piece in the change-layout position, op layout, change data, op data, tail. The defaults
  // rebuild tiny.automerge, which is checked below.
  return actors + " 01" + head + " 06 0102 0302 1302 2302 4002 5602 " + op_meta + change_data + op_data + tail;
}

// Spaces are dropped so the pieces can be written in groups. hex then turns digit pairs into
// bytes, and write_chunk adds the chunk framing.
Bytes doc_chunk(const std::string& body_hex) {
  std::string compact;
  for (char ch : body_hex)
    if (ch != ' ') compact += ch;
  return write_chunk(ChunkType::document, hex(compact));
}

TEST(CodecDocument, RejectsInconsistentDocuments) {
  ASSERT_TRUE(decode_file(doc_chunk(tiny_doc()))) << decode_file(doc_chunk(tiny_doc())).error().message;
  // The defaults match the real save byte for byte, so each case below is a small edit of a valid
  // file.
  ASSERT_EQ(to_hex(doc_chunk(tiny_doc())), to_hex(read_fixture("tiny.automerge")));
  struct Case {
    std::string body;
    const char* error;
  };
  // A zeroed head alone fails with "mismatching heads". Because later cases zero it too and still
  // expect their own message, those checks must run before the heads are compared.
  const Case cases[] = {
      {tiny_doc("cc1e739fccdb1fe9c8bf239766c8525933ba3e48d3d30a84a55a52740737d908"), "mismatching heads"},
      {tiny_doc(), nullptr},
      {tiny_doc(std::string(64, '0')), "mismatching heads"},
      {tiny_doc(std::string(64, '0') + "", "7f00 7f01 7f02 7f00 7f00 7f07"), "gap in the op counters of a change"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2102 2302 3401 4202 5602 5701 800102",
                "7f016b 7f00 7f05 01 7f01 7f14 01 7f00"),
       "op without a matching change"},
      {tiny_doc(std::string(64, '0'), "7f00 7f02 7f01 7f00 7f00 7f07"),
       "change sequence numbers of an actor do not start at 1"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2102 2302 3401 4202 5602 5701 800102",
                "7f016b 7f00 7f01 01 7f09 7f14 01 7f00"),
       "unknown action 9"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2102 2302 3401 4202 5602 5701 800102",
                "7f016b 7f00 7f01 01 7f01 7f14 01 7f00", "00 00"),
       "unexpected data after the document's heads index"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1d03 2102 2302 3401 4202 5602 5701 800102"),
       "deflate error: corrupt compressed data"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2107 2302 3401 4202 5602 5701 800102",
                "7f016b 00ffffffffff1f 7f01 01 7f01 7f14 01 7f00"),
       "column data describes more values than the file can hold"},
      // Op ids claiming one op more than a file may hold; and one op fewer, where the other columns
      // have one row: neither allocates for the claim.
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2105 2302 3401 4202 5602 5701 800102",
                "7f016b 8180801000 7f01 01 7f01 7f14 01 7f00"),
       "the document is too large: more than 33554432 ops"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2105 2302 3401 4202 5602 5701 800102",
                "7f016b ffffff0f00 7f01 01 7f01 7f14 01 7f00"),
       "a column has fewer rows than the ops"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2102 2302 3401 4202 5602 5701 800102",
                "7f016b 7f01 7f01 01 7f01 7f14 01 7f00"),
       "op with a bad actor index"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2102 2302 3401 4202 5602 5701 800102",
                "7f016b 7f00 7f01 01 7f01 7f14 01 7f00", "00", "02 01cd 01ab"),
       "document actors are not sorted"},
      {tiny_doc(std::string(64, '0'), "7f00 7f01 7f01 7f00 7f00 7f07", "08 1503 2102 2302 3401 4202 5602 5701 800102",
                "7f016b 7f00 7f01 01 7f01 7f14 01 0200"),
       "op column 128 has more rows than the ops"},
  };
  // A null error marks a body that must decode. Every other case must fail with exactly its
  // message.
  for (const auto& c : cases) {
    auto r = decode_file(doc_chunk(c.body));
    if (!c.error) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(CodecDocument, RejectsBadFiles) {
  Bytes tiny = read_fixture("tiny.automerge");
  struct Case {
    Bytes bytes;
    const char* error;
  };
  // A bundle chunk with an empty body, rejected by its type alone.
  Bytes bundle = write_chunk(ChunkType::bundle, Bytes{});
  Bytes trailing = tiny;
  // One byte after a complete chunk is read as the start of another chunk, so the header read
  // fails.
  trailing.push_back(0x85);
  const Case cases[] = {
      {Bytes(tiny.begin(), tiny.end() - 3), "truncated chunk body"},
      {bundle, "bundle chunks are not supported"},
      {trailing, "truncated chunk header"},
      {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "wrong magic bytes"},
  };
  for (const auto& c : cases) {
    auto r = decode_file(c.bytes);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
}

}  // namespace
