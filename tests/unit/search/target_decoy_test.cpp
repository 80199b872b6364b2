#include "search/target_decoy.h"

#include <gtest/gtest.h>

#include <vector>

namespace search {
namespace {

TEST(QValues, RunningFalseDiscoveryRateFromTheBottomUp) {
  // Descending: T T D T T D; rates at each threshold 0, 0, 1/2, 1/3, 1/4, 2/4.
  const std::vector<double> scores{6, 5, 4, 3, 2, 1};
  const std::vector<bool> decoys{false, false, true, false, false, true};
  const QValues q(scores, decoys);
  EXPECT_DOUBLE_EQ(q.at(6), 0.0);
  EXPECT_DOUBLE_EQ(q.at(5), 0.0);
  EXPECT_DOUBLE_EQ(q.at(4), 0.25);  // a lower threshold has the lower rate
  EXPECT_DOUBLE_EQ(q.at(3), 0.25);
  EXPECT_DOUBLE_EQ(q.at(2), 0.25);
  EXPECT_DOUBLE_EQ(q.at(1), 0.5);
  EXPECT_DOUBLE_EQ(q.at(5.5), 0.0);  // between thresholds: the one below
  EXPECT_DOUBLE_EQ(q.at(0.5), 0.5);  // below all: the lowest's
}

TEST(QValues, TiesPassTogetherAndEdgeCases) {
  const QValues tied({3, 3}, {false, true});
  EXPECT_DOUBLE_EQ(tied.at(3), 1.0);
  const QValues decoyOnTop({2, 1}, {true, false});
  EXPECT_DOUBLE_EQ(decoyOnTop.at(2), 1.0);  // no target yet: capped at 1
  EXPECT_DOUBLE_EQ(decoyOnTop.at(1), 1.0);
  const QValues none({}, {});
  EXPECT_DOUBLE_EQ(none.at(1), 1.0);
}

}  // namespace
}  // namespace search
