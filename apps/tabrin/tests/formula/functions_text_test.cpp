// Text functions: code-point positions, case mapping, and the result length limit.
#include <gtest/gtest.h>

#include <string>

#include "formula/text_ops.hpp"

namespace tabrin::formula {
namespace {

TEST(TextOps, PositionsCountCodePoints) {
  EXPECT_EQ(text_left("héllo", 2), "hé");
  EXPECT_EQ(text_left("abc", 5), "abc");
  EXPECT_EQ(text_right("日本語テキスト", 3), "キスト");
  EXPECT_EQ(text_right("abc", 0), "");
  EXPECT_EQ(text_mid("aé😀bc", 1, 2), "é😀");
  EXPECT_EQ(text_mid("abc", 9, 2), "");
  EXPECT_EQ(text_mid("", 0, 2), "");
  EXPECT_EQ(text_find("b", "abcb", 2), 3u);
  EXPECT_EQ(text_find("ö", "zöö", 0), 1u);
  EXPECT_EQ(text_find("", "abc", 3), 3u);
  EXPECT_EQ(text_find("a", "abc", 4), std::nullopt);
  EXPECT_EQ(text_find("x", "abc", 0), std::nullopt);
}

TEST(TextOps, ReplaceAndSubstitute) {
  EXPECT_EQ(text_replace("abcdef", 1, 3, "Z"), "aZef");
  EXPECT_EQ(text_replace("abc", 9, 0, "X"), "abcX");
  EXPECT_EQ(text_replace("", 0, 0, "X"), "X");
  EXPECT_EQ(text_replace("héllo", 1, 1, "e"), "hello");
  EXPECT_EQ(text_substitute("aXbXc", "X", "Y", std::nullopt), "aYbYc");
  EXPECT_EQ(text_substitute("aXbXc", "X", "Y", 2), "aXbYc");
  EXPECT_EQ(text_substitute("aXbXc", "X", "Y", 3), "aXbXc");
  EXPECT_EQ(text_substitute("aaaa", "aa", "b", std::nullopt), "bb");
  EXPECT_EQ(text_substitute("abc", "", "Y", std::nullopt), "abc");
}

TEST(TextOps, ResultsLongerThanTheLimitAreRefusedBeforeBuilding) {
  const std::string full(max_text_length, 'x');
  EXPECT_EQ(text_repeat("ab", 3), "ababab");
  EXPECT_EQ(text_repeat("x", max_text_length)->size(), max_text_length);
  EXPECT_EQ(text_repeat("x", max_text_length + 1), std::nullopt);
  EXPECT_EQ(text_repeat("é", max_text_length)->size(), 2 * max_text_length);  // code points, not bytes
  EXPECT_EQ(text_repeat("", 1'000'000'000'000), "");
  EXPECT_EQ(text_repeat("ab", 1'000'000'000'000), std::nullopt);
  EXPECT_EQ(text_substitute(full, "x", "yy", std::nullopt), std::nullopt);
  EXPECT_EQ(text_substitute(full, "x", "yy", 5), std::nullopt);
  EXPECT_EQ(text_substitute(full, "x", "", std::nullopt), "");
  EXPECT_EQ(text_replace(full, 0, 1, "y")->size(), max_text_length);
  EXPECT_EQ(text_replace(full, 0, 0, "y"), std::nullopt);
}

TEST(TextOps, ProperStartsEveryWordWithACapital) {
  EXPECT_EQ(text_proper("o'neil 2nd"), "O'Neil 2Nd");
  EXPECT_EQ(text_proper("hELLO wORLD"), "Hello World");
  EXPECT_EQ(text_proper("élan ßtraße"), "Élan SStraße");
  EXPECT_EQ(text_proper(""), "");
}

TEST(TextOps, ValueCleansCurrencyGroupingAndPercent) {
  EXPECT_EQ(text_value("$1,234.50"), 1234.5);
  EXPECT_EQ(text_value("50%"), 0.5);
  EXPECT_EQ(text_value("50%%"), 0.5);
  EXPECT_EQ(text_value("1 2"), 12);
  EXPECT_EQ(text_value("abc"), std::nullopt);
  EXPECT_EQ(text_value(""), std::nullopt);
  EXPECT_EQ(text_value("%"), std::nullopt);
}

}  // namespace
}  // namespace tabrin::formula
