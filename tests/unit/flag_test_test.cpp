/*
 * Checks which argument spellings count as giving a flag: none, one or two leading dashes,
 * optionally followed by = and a value, also after other arguments.
 */
#include "platform/flag_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FlagTest, RecognisesTheFlagInItsSpellings) {
  struct Case {
    std::vector<const char*> argv;
    bool expected;
  };
  // The name must match in full: nopromptx is longer and noprom shorter, so both are refused, as
  // are bare dashes and an empty argument.
  const std::vector<Case> cases = {
      {{"score"}, false},
      {{"score", "noprompt"}, true},
      {{"score", "-noprompt"}, true},
      {{"score", "--noprompt"}, true},
      {{"score", "--noprompt=1"}, true},
      {{"score", "other", "-noprompt"}, true},
      {{"score", "nopromptx"}, false},
      {{"score", "noprom"}, false},
      {{"score", "--"}, false},
      {{"score", ""}, false},
      {{"noprompt"}, false},  // the program's own name is not an argument
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.argv) shown += std::string(a) + " ";
    EXPECT_EQ(cutCheckCmdLineFlag(static_cast<int>(c.argv.size()), c.argv.data(), "noprompt"), c.expected) << shown;
  }
}

}  // namespace
