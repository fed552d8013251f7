/*
 * Checks the byte-level UTF-8 helpers against one text holding a character of each encoded length,
 * so every byte position inside a character can be tested. It also round-trips the boundary code
 * points and confirms that malformed input decodes as U+FFFD and advances one byte.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// "aé€𝄞": one, two, three and four bytes, starting at 0, 1, 3 and 6.
constexpr std::string_view kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";

TEST(Utf8CharStart, StepsBackToTheCharacterHoldingTheByte) {
  struct Case {
    std::size_t pos, start;
  };
  // Byte 9 is the last continuation of the four-byte character at 6, so the start is 6; 10 is the
  // end and 99 lies past it, and both come back unchanged.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {9, 6}, {10, 10}, {99, 99}};
  for (const Case& c : cases) EXPECT_EQ(common::utf8_char_start(kMixed, c.pos), c.start) << "byte " << c.pos;
  // Stray continuation bytes at the start never move below 0.
  EXPECT_EQ(common::utf8_char_start("\x80\x80\x80", 2), 0u);
}

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
  struct Case {
    std::size_t bytes;
    std::string_view prefix;
  };
  // Five bytes would cut the three-byte character at 3, so the prefix stops at 3 ("aé"); nine
  // bytes cut the four-byte one and stop at 6.
  const Case cases[] = {{0, ""},
                        {1, "a"},
                        {2, "a"},
                        {3, "a\xC3\xA9"},
                        {5, "a\xC3\xA9"},
                        {6, "a\xC3\xA9\xE2\x82\xAC"},
                        {9, "a\xC3\xA9\xE2\x82\xAC"},
                        {10, kMixed},
                        {15, kMixed}};
  for (const Case& c : cases) EXPECT_EQ(common::utf8_prefix(kMixed, c.bytes), c.prefix) << c.bytes << " bytes";
}

TEST(Utf8Encoding, RoundTripsEveryLengthAndReplacesWhatIsNoCharacter) {
  struct Case {
    char32_t cp;
    std::string_view bytes;
  };
  // Each length's first and last code point, so every branch of append_utf8 and each minimum in
  // the decoder is hit at both edges.
  const Case cases[] = {{0x0, std::string_view("\0", 1)},
                        {0x7F, "\x7F"},
                        {0x80, "\xC2\x80"},
                        {0x7FF, "\xDF\xBF"},
                        {0x800, "\xE0\xA0\x80"},
                        {0xFFFF, "\xEF\xBF\xBF"},
                        {0x10000, "\xF0\x90\x80\x80"},
                        {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const Case& c : cases) {
    std::string out;
    common::append_utf8(out, c.cp);
    EXPECT_EQ(out, c.bytes) << std::hex << static_cast<unsigned>(c.cp);
    std::size_t pos = 0;
    EXPECT_EQ(common::decode_utf8(out, pos), c.cp);
    EXPECT_EQ(pos, out.size());
  }
  // Surrogates and values above U+10FFFF encode as the three bytes of U+FFFD.
  for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    common::append_utf8(out, bad);
    EXPECT_EQ(out, "\xEF\xBF\xBD") << std::hex << static_cast<unsigned>(bad);
  }
}

TEST(Utf8Decoding, MalformedSequencesGiveTheReplacementAndAdvanceOneByte) {
  // In order: overlong two-byte, overlong three-byte, encoded surrogate, above U+10FFFF, truncated
  // sequence, lone continuation, invalid lead, and a lead followed by a non-continuation byte.
  const std::string_view bad[] = {"\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xE2\x82",  "\x80",         "\xFF",         "\xC3("};
  for (const std::string_view text : bad) {
    std::size_t pos = 0;
    EXPECT_EQ(common::decode_utf8(text, pos), U'\uFFFD') << testing::PrintToString(text);
    // Advancing exactly one byte lets a scanner resynchronise at the next byte instead of skipping
    // a valid character.
    EXPECT_EQ(pos, 1u) << testing::PrintToString(text);
  }
}

}  // namespace
