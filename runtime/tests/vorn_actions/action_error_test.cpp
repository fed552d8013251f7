#include "vorn_actions/action_error.hpp"

#include <gtest/gtest.h>

namespace vorn_actions {
namespace {

TEST(ActionError, DisplayTexts) {
  // A refusal shows exactly its message: the shell puts it straight into the status line.
  EXPECT_EQ(ActionError::refused("sheet identity is missing").display(),
            "sheet identity is missing");
  EXPECT_EQ(ActionError::decode("tabrin.action", "missing field `raw`").display(),
            "could not decode tabrin.action payload: missing field `raw`");
  EXPECT_EQ(ActionError::encode("bad").display(), "could not encode action: bad");
  EXPECT_TRUE(ActionError::refused("x").is_refused());
  EXPECT_FALSE(ActionError::refused("x").is_decode());
}

}  // namespace
}  // namespace vorn_actions
