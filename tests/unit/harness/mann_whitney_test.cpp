#include "harness/mann_whitney.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace harness {
namespace {

// Rosie Shier, "Statistics: 2.3 The Mann-Whitney U Test", Mathematics
// Learning Support Centre, 2004 (also the example of scipy's mannwhitneyu):
// ages at diagnosis, males 19 22 16 29 24, females 20 11 17 12. By hand:
// pooled ranks 11:1 12:2 16:3 17:4 19:5 20:6 22:7 24:8 29:9, males' rank sum
// 3 + 5 + 7 + 8 + 9 = 32, U = 32 - 15 = 17, females' U = 20 - 17 = 3. Exact,
// no ties: of the C(9, 4) = 126 arrangements, U <= 3 in 1 + 1 + 2 + 3 = 7
// (partitions of 0..3 into at most 4 parts of at most 5), so
// p = 2 * 7 / 126 = 1/9, the paper's 0.11.
TEST(MannWhitney, ShierDiagnosisAgesExact) {
  const std::vector<double> males{19, 22, 16, 29, 24};
  const std::vector<double> females{20, 11, 17, 12};
  const MannWhitneyResult r = mannWhitneyU(males, females);
  EXPECT_DOUBLE_EQ(r.u, 17.0);
  EXPECT_DOUBLE_EQ(r.uSecond, 3.0);
  EXPECT_TRUE(r.exact);
  EXPECT_NEAR(r.pValue, 1.0 / 9.0, 1e-15);
  // The other order: the same p, the U values swapped.
  const MannWhitneyResult swapped = mannWhitneyU(females, males);
  EXPECT_DOUBLE_EQ(swapped.u, 3.0);
  EXPECT_NEAR(swapped.pValue, 1.0 / 9.0, 1e-15);
}

// Ties force the normal approximation. By hand: x = 1 2 2 3, y = 2 3 4 5;
// pooled 1x 2x 2x 2y 3x 3y 4y 5y, ranks 1, 3 3 3, 5.5 5.5, 7, 8; x's rank sum
// 1 + 3 + 3 + 5.5 = 12.5, U1 = 12.5 - 10 = 2.5, U2 = 16 - 2.5 = 13.5. Ties: a
// group of 3 and one of 2, sum(t^3 - t) = 24 + 6 = 30; n = 8, variance
// 16/12 (9 - 30/56) = 11.285714..., z = (13.5 - 8 - 0.5) / sqrt(11.2857) =
// 1.48835, p = 2 (1 - Phi(z)) = 0.136658 (scipy 1.17 gives
// 0.1366582477381475).
TEST(MannWhitney, TiesUseTheCorrectedNormalApproximation) {
  const std::vector<double> x{1, 2, 2, 3};
  const std::vector<double> y{2, 3, 4, 5};
  const MannWhitneyResult r = mannWhitneyU(x, y);
  EXPECT_DOUBLE_EQ(r.u, 2.5);
  EXPECT_DOUBLE_EQ(r.uSecond, 13.5);
  EXPECT_FALSE(r.exact);
  const double variance = 16.0 / 12.0 * (9.0 - 30.0 / 56.0);
  const double z = (13.5 - 8.0 - 0.5) / std::sqrt(variance);
  EXPECT_NEAR(r.pValue, std::erfc(z / std::sqrt(2.0)), 1e-15);
  EXPECT_NEAR(r.pValue, 0.1366582477381475, 1e-12);
}

// Both samples above 8: the normal approximation. 1..10 against 11..20:
// U1 = 0, U2 = 100, mean 50, variance 100/12 * 21 = 175, z = 49.5 / sqrt(175)
// = 3.74185, p = 1.8267e-4 (scipy 1.17: 0.00018267179110955002).
TEST(MannWhitney, LargeSamplesUseTheNormalApproximation) {
  std::vector<double> low;
  std::vector<double> high;
  for (int i = 1; i <= 10; ++i) {
    low.push_back(i);
    high.push_back(i + 10);
  }
  const MannWhitneyResult r = mannWhitneyU(low, high);
  EXPECT_DOUBLE_EQ(r.u, 0.0);
  EXPECT_DOUBLE_EQ(r.uSecond, 100.0);
  EXPECT_FALSE(r.exact);
  EXPECT_NEAR(r.pValue, std::erfc(49.5 / std::sqrt(175.0) / std::sqrt(2.0)), 1e-17);
  EXPECT_NEAR(r.pValue, 0.00018267179110955002, 1e-15);
}

// The table of critical values of U (two-tailed, alpha 0.05) gives 13 for
// n1 = n2 = 8 (e.g. Siegel and Castellan, Nonparametric Statistics for the
// Behavioral Sciences, 2nd ed., 1988): U = 13 is significant, U = 14 is not.
// Exact counts: 321 of the C(16, 8) = 12870 arrangements have U <= 13, so
// p = 642 / 12870 = 0.049883; 418 have U <= 14, p = 0.064957.
TEST(MannWhitney, CriticalValueForEightAndEight) {
  const std::vector<double> y{10, 20, 30, 40, 50, 60, 70, 80};
  // Six x values below every y, one above six of them, one above seven: U = 13.
  const std::vector<double> u13{5.01, 5.02, 5.03, 5.04, 5.05, 5.06, 65.07, 75.08};
  const MannWhitneyResult at13 = mannWhitneyU(u13, y);
  EXPECT_DOUBLE_EQ(at13.u, 13.0);
  EXPECT_TRUE(at13.exact);
  EXPECT_NEAR(at13.pValue, 642.0 / 12870.0, 1e-15);
  EXPECT_LT(at13.pValue, 0.05);
  const std::vector<double> u14{5.01, 5.02, 5.03, 5.04, 5.05, 5.06, 65.07, 85.08};
  const MannWhitneyResult at14 = mannWhitneyU(u14, y);
  EXPECT_DOUBLE_EQ(at14.u, 14.0);
  EXPECT_NEAR(at14.pValue, 836.0 / 12870.0, 1e-15);
  EXPECT_GT(at14.pValue, 0.05);
}

// Complete separation of 3 and 3: 1 arrangement of C(6, 3) = 20 in each tail,
// p = 2/20, the smallest these sizes can give.
TEST(MannWhitney, SmallestExactPValues) {
  const std::vector<double> low{1, 2, 3};
  const std::vector<double> high{4, 5, 6};
  const MannWhitneyResult r = mannWhitneyU(low, high);
  EXPECT_TRUE(r.exact);
  EXPECT_DOUBLE_EQ(r.u, 0.0);
  EXPECT_NEAR(r.pValue, 0.1, 1e-15);
  EXPECT_NEAR(smallestExactPValue(3, 3), 0.1, 1e-15);
  EXPECT_NEAR(smallestExactPValue(4, 4), 2.0 / 70.0, 1e-15);
  EXPECT_NEAR(smallestExactPValue(2, 20), 2.0 / 231.0, 1e-15);
  EXPECT_DOUBLE_EQ(smallestExactPValue(1, 1), 1.0);  // 2/2
}

// One small sample against a large one is still exact, as in scipy. A by-hand
// check of the tail: x holds 4 values, 3 of the 20 y values lie below x's
// largest and the rest above all of x, so U1 = 3; with 4 values in x,
// P(U <= 3) counts the partitions of 0..3 into at most 4 parts of at most 20:
// 1 + 1 + 2 + 3 = 7 of C(24, 4) = 10626, p = 14 / 10626.
TEST(MannWhitney, SmallAgainstLargeIsExact) {
  const std::vector<double> x{0.1, 0.2, 0.3, 3.5};
  std::vector<double> y{1, 2, 3};
  for (int i = 0; i < 17; ++i) y.push_back(10 + i);
  const MannWhitneyResult r = mannWhitneyU(x, y);
  EXPECT_TRUE(r.exact);
  EXPECT_DOUBLE_EQ(r.u, 3.0);
  EXPECT_NEAR(r.pValue, 14.0 / 10626.0, 1e-15);
}

TEST(MannWhitney, AllTiedGivesOne) {
  const std::vector<double> same{5, 5, 5};
  const MannWhitneyResult r = mannWhitneyU(same, same);
  EXPECT_DOUBLE_EQ(r.u, 4.5);
  EXPECT_DOUBLE_EQ(r.pValue, 1.0);
  const std::vector<double> one{2};
  EXPECT_DOUBLE_EQ(mannWhitneyU(one, one).pValue, 1.0);
}

TEST(MannWhitney, IdenticalSamplesAreNotSignificant) {
  const std::vector<double> a{1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9};
  const MannWhitneyResult r = mannWhitneyU(a, a);
  EXPECT_DOUBLE_EQ(r.u, 50.0);
  EXPECT_DOUBLE_EQ(r.pValue, 1.0);
}

TEST(MannWhitney, RefusesEmptyAndNonFiniteSamples) {
  const std::vector<double> some{1, 2};
  const std::vector<double> none;
  EXPECT_THROW(mannWhitneyU(none, some), std::invalid_argument);
  EXPECT_THROW(mannWhitneyU(some, none), std::invalid_argument);
  const std::vector<double> nan{std::numeric_limits<double>::quiet_NaN()};
  EXPECT_THROW(mannWhitneyU(some, nan), std::invalid_argument);
}

}  // namespace
}  // namespace harness
