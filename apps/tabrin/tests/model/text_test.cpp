/*
 * Tests the UTF-8 helpers: decoding, encoding and counting code points, checking validity, and
 * trimming Unicode or ASCII blanks from both ends.
 */
#include "model/text.hpp"

#include <gtest/gtest.h>

namespace tabrin::model {
namespace {

TEST(Utf8, DecodesAndCountsCodePoints) {
  // Eight code points take fourteen bytes here, since é, € and the clef take two, three and four
  // bytes.
  EXPECT_EQ(code_point_count("héllo €𝄞"), 8u);
  std::size_t pos = 0;
  // decode_utf8 advances pos past the bytes it read, four for this character.
  EXPECT_EQ(decode_utf8("𝄞", pos), U'𝄞');
  EXPECT_EQ(pos, 4u);
  std::string out;
  append_utf8(out, U'€');
  EXPECT_EQ(out, "€");
}

TEST(Utf8, RejectsMalformedSequences) {
  const char* bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "a\xFF"};
  for (const char* text : bad) EXPECT_FALSE(is_valid_utf8(text)) << text;
  EXPECT_TRUE(is_valid_utf8("plain \xEF\xBF\xBD text"));  // a real U+FFFD is fine
  // Malformed bytes still make progress and count one each.
  EXPECT_EQ(code_point_count("\xE2\x82"), 2u);
}

TEST(TrimUnicodeSpace, TrimsBothEndsOnly) {
  EXPECT_EQ(trim_unicode_space(" \t a b \n"), "a b");
  EXPECT_EQ(trim_unicode_space("\u2003x\u00a0"), "x");
  EXPECT_EQ(trim_unicode_space("   "), "");
  EXPECT_EQ(trim_ascii_space(" \t\r\n\f\va b\v "), "a b");
  EXPECT_EQ(trim_ascii_space("\u00a0x\u00a0"), "\u00a0x\u00a0");  // only ASCII space goes
  EXPECT_EQ(trim_ascii_space(" \n "), "");
  EXPECT_EQ(trim_unicode_space("é"), "é");
  // A malformed tail is neither taken as space nor dropped.
  EXPECT_EQ(trim_unicode_space("\xE2\x82"), "\xE2\x82");
}

}  // namespace
}  // namespace tabrin::model
