/*
 * Exercises TABRIN_TRY and TABRIN_CHECK through a small two-digit parser that records each step it
 * passes in a trace, so a test sees both the error handed up and how far the function got before
 * returning. A second test uses a move-only value to show that TRY moves into its target and CHECK
 * discards what succeeds.
 */
#include "common/error.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using common::Result;

Result<int> parse_digit(char c) {
  // The message names the rejected character ("x" gives "not a digit: x"), and the table compares
  // it exactly, so each case shows which step failed.
  if (c < '0' || c > '9') return common::make_error(std::string("not a digit: ") + c);
  return c - '0';
}

Result<void> check_even(int n) {
  if (n % 2 != 0) return common::make_error("odd: " + std::to_string(n));
  return {};
}

// Two digits as a number, even ones only: each step hands its failure up unchanged.
Result<int> parse_even_pair(const std::string& text, std::vector<std::string>& trace) {
  TABRIN_TRY(int tens, parse_digit(text.at(0)));
  trace.push_back("tens");
  int ones = 0;
  // Assigns into an existing variable rather than a declaration, covering the macro's other target
  // form.
  TABRIN_TRY(ones, parse_digit(text.at(1)));
  trace.push_back("ones");
  // CHECK on a Result<void>: an odd ones digit returns "odd: 3" for "43" after both digits were
  // already traced.
  TABRIN_CHECK(check_even(ones));
  trace.push_back("even");
  return tens * 10 + ones;
}

TEST(Error, TryHandsTheFirstFailureUpAndStopsThere) {
  const struct {
    const char* text;
    std::variant<int, std::string> result;
    std::vector<std::string> trace;
  } cases[] = {
      {"42", 42, {"tens", "ones", "even"}},
      {"x2", std::string("not a digit: x"), {}},
      {"4y", std::string("not a digit: y"), {"tens"}},
      {"43", std::string("odd: 3"), {"tens", "ones"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> trace;
    const auto got = parse_even_pair(c.text, trace);
    if (std::holds_alternative<int>(c.result)) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, std::get<int>(c.result));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, std::get<std::string>(c.result));
    }
    // The trace proves evaluation stopped at the first failure: "4y" records only "tens" because
    // the second TRY returned before the next push.
    EXPECT_EQ(trace, c.trace);
  }
}

// A value that can only be moved reaches its target; the check drops a value it is given.
TEST(Error, TryMovesTheValueAndCheckDropsIt) {
  const auto make = [](bool ok) -> Result<std::unique_ptr<int>> {
    if (!ok) return common::make_error("none");
    return std::make_unique<int>(7);
  };
  const auto take = [&](bool ok, bool second) -> Result<int> {
    // A unique_ptr cannot be copied, so this compiles only because TRY moves the value into its
    // target.
    TABRIN_TRY(std::unique_ptr<int> p, make(ok));
    TABRIN_CHECK(make(second));
    return *p;
  };
  ASSERT_TRUE(take(true, true).has_value());
  EXPECT_EQ(*take(true, true), 7);
  ASSERT_FALSE(take(false, true).has_value());
  EXPECT_EQ(take(false, true).error().message, "none");
  // The first make succeeds and the second fails, so CHECK returns before *p is read.
  ASSERT_FALSE(take(true, false).has_value());
}

}  // namespace
