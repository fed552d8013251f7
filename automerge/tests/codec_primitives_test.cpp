// LEB128, run-length, delta, boolean and value encodings against bytes written by the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec_columns.hpp"
#include "codec_leb.hpp"
#include "codec_test_util.hpp"

using namespace automerge;
using namespace automerge::codec;

namespace {

using codec_test::hex;

// Each value is written and must give exactly the listed bytes, then read back to the same value.
// For example, 64 is one unsigned byte, 0x40, but signed LEB128 needs "c0 00", because bit 6 of a
// final byte is the sign and 0x40 alone reads as -64.
TEST(CodecLeb, EncodesShortestForms) {
  struct Case {
    std::int64_t value;
    const char* uleb;  // nullptr when negative
    const char* sleb;
  };
  // A null uleb entry marks negative values, which only get the signed check.
  const Case cases[] = {
      {0, "00", "00"},           {1, "01", "01"},       {63, "3f", "3f"},
      {64, "40", "c0 00"},       {127, "7f", "ff 00"},  {128, "80 01", "80 01"},
      {300, "ac 02", "ac 02"},   {1700000000, "80 e2 cf aa 06", "80 e2 cf aa 06"},
      {-1, nullptr, "7f"},       {-2, nullptr, "7e"},   {-64, nullptr, "40"},
      {-65, nullptr, "bf 7f"},
  };
  for (const auto& c : cases) {
    if (c.uleb) {
      Bytes u;
      append_uleb(u, static_cast<std::uint64_t>(c.value));
      EXPECT_EQ(u, hex(c.uleb)) << c.value;
      Reader r(u);
      EXPECT_EQ(r.uleb().value(), static_cast<std::uint64_t>(c.value));
    }
    Bytes s;
    append_sleb(s, c.value);
    EXPECT_EQ(s, hex(c.sleb)) << c.value;
    Reader r(s);
    EXPECT_EQ(r.sleb().value(), c.value);
  }
}

// Values around 2^62 sit at a byte boundary for signed encoding. 2^62 - 1 needs 63 bits with its
// sign, which fits 9 bytes, while 2^62 needs 64 bits and so 10 bytes. done() checks that no bytes
// are left over.
TEST(CodecLeb, RoundTripsExtremes) {
  for (std::int64_t v : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                         std::int64_t{1} << 62, -(std::int64_t{1} << 62), (std::int64_t{1} << 62) - 1,
                         -(std::int64_t{1} << 62) - 1}) {
    Bytes s;
    append_sleb(s, v);
    Reader r(s);
    EXPECT_EQ(r.sleb().value(), v);
    EXPECT_TRUE(r.done());
  }
  Bytes u;
  append_uleb(u, UINT64_MAX);
  // 64 bits at 7 bits per byte round up to 10 bytes.
  EXPECT_EQ(u.size(), 10u);
  Reader r(u);
  EXPECT_EQ(r.uleb().value(), UINT64_MAX);
}

TEST(CodecLeb, RejectsOverLongTruncatedAndOversized) {
  struct Case {
    const char* bytes;
    bool is_signed;
    const char* error;
  };
  const Case cases[] = {
      {"80 00", false, "over-long LEB128 encoding"},
      {"ff 00", false, "over-long LEB128 encoding"},
      {"80 80 00", false, "over-long LEB128 encoding"},
      {"80", false, "truncated data (LEB128)"},
      {"", false, "truncated data (LEB128)"},
      {"ff ff ff ff ff ff ff ff ff 02", false, "LEB128 value exceeds 64 bits"},
      {"ff ff ff ff ff ff ff ff ff 81 00", false, "LEB128 value exceeds 64 bits"},
      {"80 00", true, "over-long LEB128 encoding"},   // 0 written in two bytes
      {"ff 7f", true, "over-long LEB128 encoding"},   // -1 written in two bytes
      {"c0 7f", true, "over-long LEB128 encoding"},   // -64 written in two bytes
      {"ff ff ff ff ff ff ff ff ff 01", true, "LEB128 value exceeds 64 bits"},
      {"80 80 80 80 80 80 80 80 80 00", true, "over-long LEB128 encoding"},
      {"ff ff ff ff ff ff ff ff ff ff 00", true, "LEB128 value exceeds 64 bits"},
      {"c0", true, "truncated data (LEB128)"},
  };
  for (const auto& c : cases) {
    Bytes b = hex(c.bytes);
    Reader r(b);
    std::string err = c.is_signed ? r.sleb().error().message : r.uleb().error().message;
    EXPECT_EQ(err, c.error) << c.bytes;
  }
}

// Writes lowercase two-digit pairs separated by single spaces and drops the trailing space. Empty
// input gives "".
std::string to_hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (auto x : b) {
    snprintf(buf, sizeof buf, "%02x ", x);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// The count is a signed LEB128. A positive n repeats the next value n times, a negative -n
// introduces n literal values, and 0 is followed by a null count. So {1,2,2,3} becomes 7f (-1) 01,
// then 02 02 (two 2s), then 7f 03.
TEST(CodecRle, EncodesLikeTheReference) {
  using Rows = std::vector<std::optional<std::uint64_t>>;
  struct Case {
    Rows rows;
    const char* bytes;
  };
  const Case cases[] = {
      {{7}, "7f 07"},
      {{7, 7}, "02 07"},
      {{1, 2, 2, 3}, "7f 01 02 02 7f 03"},
      {{0, 0, 0, std::nullopt, std::nullopt, 1, 2, 3}, "03 00 00 02 7d 01 02 03"},
      {{std::nullopt, std::nullopt, 5}, "00 02 7f 05"},
      {{5, std::nullopt}, "7f 05 00 01"},
      {{std::nullopt, std::nullopt}, ""},
      {{}, ""},
      {{1, 2, 3, 3, 3, 4, std::nullopt, 4}, "7e 01 02 03 03 7f 04 00 01 7f 04"},
  };
  for (const auto& c : cases) {
    UlebRle enc;
    for (const auto& v : c.rows) enc.append(v);
    Bytes b = enc.finish();
    EXPECT_EQ(to_hex(b), c.bytes);
    Budget budget = Budget::for_input(16);
    // A limit of UINT64_MAX places no bound on the rows.
    auto back = decode_uleb_column(b, budget, UINT64_MAX).value();
    // All-null columns are omitted entirely; otherwise the rows come back unchanged.
    if (!b.empty()) {
      EXPECT_EQ(back, c.rows);
    }
  }
}

// Strings use the same run and literal counts, each value being a length followed by its bytes.
// "7e 01 61 00" is a literal of two values, "a" and "", then "00 01" is one null and "02 03 62 6f
// 6f" is two copies of "boo".
TEST(CodecRle, StringsAndDeltasAndBooleans) {
  StringRle s1;
  for (auto v : std::vector<std::optional<std::string_view>>{"a", "", std::nullopt, "boo", "boo"}) s1.append(v);
  EXPECT_EQ(to_hex(s1.finish()), "7e 01 61 00 00 01 02 03 62 6f 6f");
  StringRle s2;
  for (auto v : {"a", "a", "b", "c", "c", "c", "d"}) s2.append(std::string_view(v));
  Bytes strings = s2.finish();
  EXPECT_EQ(to_hex(strings), "02 01 61 7f 01 62 03 01 63 7f 01 64");
  Budget budget = Budget::for_input(64);
  auto back = decode_string_column(strings, budget, UINT64_MAX).value();
  ASSERT_EQ(back.size(), 7u);
  EXPECT_EQ(*back[3], "c");

  // Each value is stored as its difference from the previous one, starting from 0. 3,4,5,6,9,7,8
  // gives deltas 3,1,1,1,3,-2,1, written as literal 3, a run of three 1s, then the literal 3, -2,
  // 1.
  DeltaEncoder d;
  for (std::int64_t v : {3, 4, 5, 6, 9, 7, 8}) d.append(v);
  Bytes deltas = d.finish();
  EXPECT_EQ(to_hex(deltas), "7f 03 03 01 7d 03 7e 01");
  auto values = decode_delta_column(deltas, budget, UINT64_MAX).value();
  EXPECT_EQ(values, (std::vector<std::optional<std::int64_t>>{3, 4, 5, 6, 9, 7, 8}));

  struct BoolCase {
    std::vector<bool> rows;
    const char* bytes;
  };
  // Booleans are alternating run lengths that begin with false. {t,t,f,f,f} is 0 false, 2 true, 3
  // false, and {f,t,f} is 1,1,1.
  const BoolCase bools[] = {{{true, true, false, false, false}, "00 02 03"},
                            {std::vector<bool>(7, false), "07"},
                            {{}, ""},
                            {{false, true, false}, "01 01 01"}};
  for (const auto& c : bools) {
    BooleanEncoder e;
    for (bool v : c.rows) e.append(v);
    Bytes b = e.finish();
    EXPECT_EQ(to_hex(b), c.bytes);
    EXPECT_EQ(decode_boolean_column(b, budget, UINT64_MAX).value(), c.rows);
  }
}

// Appending a value (or a null) n times at once writes what n single appends write, from every
// state an encoder can be in: after nulls, a lone value, a run, a literal, and at the start.
TEST(CodecRle, RepeatedAppendsEqualSingleAppends) {
  const std::vector<std::vector<std::optional<std::uint64_t>>> before = {
      {}, {std::nullopt}, {7}, {7, 7}, {1, 2}, {1, 2, 3}, {5, std::nullopt, std::nullopt}};
  const std::optional<std::uint64_t> repeated[] = {3, 7, std::nullopt};
  const std::optional<std::uint64_t> after[] = {std::nullopt, 3, 9};
  // This covers 5 prefixes × 3 values × 5 counts × 3 final appends, 225 combinations. n = 200
  // forces a run count longer than one LEB128 byte.
  for (const auto& b : before)
    for (auto r : repeated)
      for (std::size_t n : {0u, 1u, 2u, 3u, 200u})
        for (auto a : after) {
          UlebRle one, bulk;
          for (auto v : b) {
            one.append(v);
            bulk.append(v);
          }
          for (std::size_t i = 0; i < n; ++i) one.append(r);
          if (r) bulk.append_n(*r, n);
          else bulk.append_nulls(n);
          // The final append makes both encoders close whatever run or literal the bulk call left
          // pending.
          one.append(a);
          bulk.append(a);
          EXPECT_EQ(to_hex(bulk.finish()), to_hex(one.finish())) << b.size() << " then " << n << " x " << r.value_or(99);
        }
  StringRle one, bulk;
  for (auto* v : {"x", "y"}) {
    one.append(std::string_view(v));
    bulk.append(std::string_view(v));
  }
  for (int i = 0; i < 3; ++i) one.append(std::string_view("y"));
  bulk.append_n("y", 3);
  EXPECT_EQ(to_hex(bulk.finish()), to_hex(one.finish()));
}

// Each case must fail with its exact message. A limit other than UINT64_MAX stands for the row
// count of the ops.
TEST(CodecRle, DecoderRejectsMalformedColumns) {
  struct Case {
    const char* bytes;
    const char* error;
    std::uint64_t limit = UINT64_MAX;  // rows of the column's ops
  };
  const Case cases[] = {
      {"7f", "truncated column data"},                        // literal without its value
      {"7d 01 02", "truncated column data"},                  // literal of 3 with 2 values
      {"00", "truncated data (LEB128)"},                      // null run without a count
      {"02 80 00", "over-long LEB128 encoding"},
      {"ff ff ff ff ff ff ff ff 3f 01", "column data describes more values than the file can hold"},
      {"00 ff ff ff ff 0f", "column data describes more values than the file can hold"},
      // Runs, nulls and literals beyond the rows of the ops fail before they are allocated.
      {"ff ff ff ff 0f 01", "a column describes more rows than the others", 1000000},
      {"03 01 00 ff ff ff 0f", "a column describes more rows than the others", 1000000},
      {"7e 01 02", "a column describes more rows than the others", 1},
  };
  for (const auto& c : cases) {
    Bytes b = hex(c.bytes);
    Budget budget = Budget::for_input(b.size());
    auto r = decode_uleb_column(b, budget, c.limit);
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error().message, c.error) << c.bytes;
  }
  Budget budget = Budget::for_input(8);
  // 0xc3 opens a two-byte sequence, but 0x28 is not a continuation byte.
  EXPECT_EQ(decode_string_column(hex("7f 02 c3 28"), budget, UINT64_MAX).error().message, "invalid UTF-8 in string column");
  // Nine 0xff bytes followed by 00 decode to INT64_MAX as the first delta, and adding the next
  // delta of 1 overflows.
  EXPECT_EQ(decode_delta_column(hex("7e ff ff ff ff ff ff ff ff ff 00 01"), budget, UINT64_MAX).error().message,
            "delta column overflows 64 bits");
}

// The cases show meta = byte length × 16 + type code. Uint 300 is two raw bytes "ac 02" with code
// 3, giving 0x23, and the 8-byte F64 with code 5 gives 0x85.
TEST(CodecValue, MetadataAndRawBytesMatchTheReference) {
  struct Case {
    ScalarValue value;
    std::uint64_t meta;
    const char* raw;
  };
  const Case cases[] = {
      {Int{1}, 0x14, "01"},
      {Uint{300}, 0x23, "ac 02"},
      {F64{1.5}, 0x85, "00 00 00 00 00 00 f8 3f"},
      {Timestamp{1000}, 0x29, "e8 07"},
      {Bytes{9, 8}, 0x27, "09 08"},
      {Null{}, 0x00, ""},
      {true, 0x02, ""},
      {false, 0x01, ""},
      {std::string("h\xc3\xa9llo"), 0x66, "68 c3 a9 6c 6c 6f"},
      {Counter{10}, 0x18, "0a"},
      {std::string("EUR"), 0x36, "45 55 52"},
      {UnknownValue{12, {1, 2, 3}}, 0x3c, "01 02 03"},
  };
  for (const auto& c : cases) {
    Bytes raw;
    EXPECT_EQ(encode_value(c.value, raw), c.meta);
    EXPECT_EQ(to_hex(raw), c.raw);
    EXPECT_EQ(decode_value(c.meta, raw).value(), c.value);
  }
  // NaN never compares equal to itself, so the round trip is checked with isnan.
  double nan = std::nan("");
  Bytes raw;
  auto meta = encode_value(F64{nan}, raw);
  EXPECT_TRUE(std::isnan(std::get<F64>(decode_value(meta, raw).value()).value));
}

// 0x12 claims one byte under the type code that true uses (0x02), and 0x25 claims two bytes for an
// f64. Each must fail with its exact message.
TEST(CodecValue, RejectsLengthsThatDisagreeWithTheType) {
  struct Case {
    std::uint64_t meta;
    const char* raw;
    const char* error;
  };
  const Case cases[] = {
      {0x12, "00", "value length does not match its type"},  // true with a byte
      {0x25, "00 00", "f64 value must be 8 bytes"},
      {0x24, "01 02", "value length does not match its encoding"},  // int with a trailing byte
      {0x24, "80 00", "over-long LEB128 encoding"},
      {0x13, "80", "truncated data (LEB128)"},
      {0x26, "c3 28", "invalid UTF-8 in string value"},
      {0x16, "ff", "invalid UTF-8 in string value"},
  };
  for (const auto& c : cases) {
    auto r = decode_value(c.meta, hex(c.raw));
    ASSERT_FALSE(r) << c.raw;
    EXPECT_EQ(r.error().message, c.error);
  }
}

}  // namespace
