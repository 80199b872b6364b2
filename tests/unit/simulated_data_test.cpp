/*
 * Checks that the random draws repeat a fixed integer sequence and stay in range, then that the
 * peak lists made from them have the requested shape, ascending order and exact values. The tests
 * that compare exact values start from a known seed, while the shape test accepts whatever state
 * the generator is in.
 */
#include "host_scorer/simulated_data.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/random_draws.h"

namespace {

TEST(RandomDraws, FollowTheTargetRuntimeSequence) {
  // The first draws of that runtime's rand() after srand(1).
  platform::RandomDraws draws(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (const int value : expected) EXPECT_EQ(draws.draw(), value);
}

TEST(RandomDraws, StayInTheFifteenBitRange) {
  platform::RandomDraws draws(0xdeadbeef);
  int largest = 0;
  for (int n = 0; n < 200000; ++n) {
    const int value = draws.draw();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, platform::kRandomMax);
    largest = std::max(largest, value);
  }
  // A generator stuck in a narrower range, say 0 to 16383, would pass both bounds above and fail
  // only here.
  EXPECT_GT(largest, 32000);
}

TEST(GeneratePeakLists, SizesOrderAndRange) {
  struct Case {
    int lists;
    int peaks;
  };
  for (const Case c : {Case{0, 5}, Case{3, 0}, Case{5, 1}, Case{40, 128}}) {
    const host_scorer::PeakListSet set = host_scorer::generatePeakLists(c.lists, c.peaks);
    ASSERT_EQ(set.size(), static_cast<std::size_t>(c.lists)) << c.lists << " x " << c.peaks;
    for (const auto& list : set) {
      ASSERT_EQ(list.size(), static_cast<std::size_t>(c.peaks));
      EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
      for (const double mass : list) {
        EXPECT_GE(mass, 0.0);
        EXPECT_LE(mass, 32767.0);
        // The round trip through int keeps whole numbers only, so a quotient such as 0.4 would
        // fail.
        EXPECT_EQ(mass, static_cast<double>(static_cast<int>(mass)));
      }
    }
  }
}

TEST(GeneratePeakLists, DividesTheFirstDrawByTheSecondPlusOne) {
  // Draws after srand(1): 41 18467, 6334 26500, 19169 15724, 11478 29358,
  // 26962 24464, 5705 28145, 23281 16827, 9961 491. The other order would
  // give 491 / 9962 = 0 where 9961 / 492 gives 20.
  platform::seedRandom(1);
  const host_scorer::PeakListSet set = host_scorer::drawPeakLists(2, 4);
  // The quotients come out as 0, 0, 1, 0 and 1, 0, 1, 20, and each list is then sorted by itself.
  const host_scorer::PeakListSet expected = {{0, 0, 0, 1}, {0, 1, 1, 20}};
  EXPECT_EQ(set, expected);
}

}  // namespace
