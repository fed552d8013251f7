// The op index of one actor (counter -> op index) against a plain map, for the orders in which
// ops arrive: ascending with and without gaps, and below counters already present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "op_set.hpp"

namespace automerge::detail {
namespace {

void expect_same(const ActorOps& ops, const std::map<std::uint64_t, std::uint32_t>& want, std::uint64_t up_to) {
  for (std::uint64_t c = 0; c <= up_to; ++c) {
    auto it = want.find(c);
    auto got = ops.find(c);
    if (it == want.end()) {
      EXPECT_FALSE(got.has_value()) << "counter " << c;
    } else {
      ASSERT_TRUE(got.has_value()) << "counter " << c;
      EXPECT_EQ(*got, it->second) << "counter " << c;
    }
  }
}

TEST(OpIndex, FindsWhatWasAddedInAnyOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> counters;  // op i has counters[i]
  };
  std::vector<std::uint64_t> shuffled;
  for (std::uint64_t c = 1; c <= 300; c += (c % 7 == 0 ? 12 : 1)) shuffled.push_back(c);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  const Case cases[] = {
      {"one run", {1, 2, 3, 4, 5, 6}},
      {"small gaps stay in a run", {1, 2, 4, 9, 17, 18}},
      {"large gaps start runs", {5, 6, 100, 101, 1000000, 4000000000ull}},
      {"into a gap of a run", {1, 2, 5, 6, 3, 4}},
      {"below every run", {50, 51, 52, 10, 11, 1}},
      {"between runs", {1, 2, 100, 101, 50, 51, 1000, 75}},
      {"shuffled", shuffled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActorOps ops;
    std::map<std::uint64_t, std::uint32_t> want;
    std::uint64_t top = 0;
    for (std::uint32_t i = 0; i < c.counters.size(); ++i) {
      ops.add(c.counters[i], i);
      want[c.counters[i]] = i;
      top = std::max(top, c.counters[i]);
      if (top < 5000) expect_same(ops, want, top + 3);
    }
    for (const auto& [counter, index] : want) EXPECT_EQ(ops.find(counter), index);
    EXPECT_FALSE(ops.find(top + 1).has_value());
    EXPECT_FALSE(ops.find(0).has_value());
  }
}

}  // namespace
}  // namespace automerge::detail
