/*
 * Compares the sweep parsers with tables of texts, each paired with the exact list or the exact
 * error message it must give. The whole-number parser takes lists, ranges and mixtures of both,
 * while the floating-point parser takes lists alone.
 */
#include "tools/score_kernels/sweep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input_error.h"

namespace score_kernels {
namespace {

TEST(Sweep, ListsAndRangesGiveTheirValuesInOrder) {
  struct Case {
    const char* text;
    std::vector<int> expected;
  };
  // A multiplying range stops at the last value not above its end: 1024:5000:x2 gives 1024, 2048
  // and 4096, since 8192 would pass 5000. Without a step, a range counts up by 1.
  const Case cases[] = {
      {"4096", {4096}},
      {"1024,4096", {1024, 4096}},
      {"1024:65536:x2", {1024, 2048, 4096, 8192, 16384, 32768, 65536}},
      {"1024:5000:x2", {1024, 2048, 4096}},  // the end need not be a value
      {"1:4", {1, 2, 3, 4}},
      {"1:15:+7", {1, 8, 15}},
      {"3:3:x2", {3}},
      {"1,2,4:16:x2", {1, 2, 4, 8, 16}},
      {"8,1:4:x2,8", {8, 1, 2, 4}},  // repeats dropped, order kept
  };
  for (const Case& c : cases) EXPECT_EQ(parseWholeSweep(c.text, "--spectrum-count", 1), c.expected) << c.text;
  // The last argument is the lowest value allowed, so 0 starts a range here, though a limit of 1
  // refuses it.
  EXPECT_EQ(parseWholeSweep("0:2", "--spectrum-peaks", 0), (std::vector<int>{0, 1, 2}));
}

TEST(Sweep, BadTextIsRefusedWithWhatIsWrong) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message quotes the whole text first and then the item at fault, which is empty for the
  // gap in "1,,2". Multipliers start at 2 and added steps at 1, as x1 or +0 would never leave the
  // start.
  const Case cases[] = {
      {"", "--spectrum-count '': no value"},
      {"12a", "--spectrum-count '12a': '12a' is not a whole number"},
      {"1,,2", "--spectrum-count '1,,2': '' is not a whole number"},
      {"0", "--spectrum-count '0': 0 is outside 1 to 2147483647"},
      {"4096:1024", "--spectrum-count '4096:1024': the range 4096:1024 ends below its start"},
      {"1:8:x1", "--spectrum-count '1:8:x1': 1 is outside 2 to 2147483647"},
      {"1:8:+0", "--spectrum-count '1:8:+0': 0 is outside 1 to 2147483647"},
      {"1:8:2", "--spectrum-count '1:8:2': a step is +N (adds) or xN (multiplies)"},
      {"1:2:3:4", "--spectrum-count '1:2:3:4': a range is START:END or START:END:STEP"},
      {"1:3000", "--spectrum-count '1:3000': more than 1000 values"},
      {"1:99999999999", "--spectrum-count '1:99999999999': 99999999999 is outside 1 to 2147483647"},
  };
  for (const Case& c : cases) {
    try {
      parseWholeSweep(c.text, "--spectrum-count", 1);
      // Reached only when the parser returns normally, so a bad text that is accepted fails the
      // test instead of passing unnoticed.
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const platform::InputError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.text;
    }
  }
}

TEST(Sweep, NumbersTakeListsOnly) {
  EXPECT_EQ(parseNumberSweep("0.1,0.2,0.1", "--tolerance"), (std::vector<double>{0.1, 0.2}));
  EXPECT_THROW(parseNumberSweep("0.1:0.5", "--tolerance"), platform::InputError);
  EXPECT_THROW(parseNumberSweep("inf", "--tolerance"), platform::InputError);
  EXPECT_THROW(parseNumberSweep("x", "--tolerance"), platform::InputError);
}

}  // namespace
}  // namespace score_kernels
