#include "harness/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace harness {
namespace {

// Worked by hand. Even count: sum 40, mean 5, the middle two of 2 4 4 4 5 5 7
// 9 are 4 and 5, squared deviations 9 1 1 1 0 0 4 16 sum to 32, so the sample
// variance is 32 / 7. Odd count: mean 2, deviations 1 1 0, variance 2 / 2.
TEST(Summarize, KnownSamples) {
  struct Case {
    const char* name;
    std::vector<double> samples;
    SampleStatistics expected;
  };
  const double evenDeviation = std::sqrt(32.0 / 7.0);
  const Case cases[] = {
      {"even count", {4, 9, 2, 4, 5, 7, 4, 5}, {8, 5.0, 4.5, 2.0, 9.0, evenDeviation, evenDeviation / 5.0}},
      {"odd count", {3, 1, 2}, {3, 2.0, 2.0, 1.0, 3.0, 1.0, 0.5}},
      {"one sample has no spread", {7.25}, {1, 7.25, 7.25, 7.25, 7.25, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    const SampleStatistics s = summarize(c.samples);
    const SampleStatistics& e = c.expected;
    EXPECT_EQ(s.count, e.count) << c.name;
    EXPECT_DOUBLE_EQ(s.mean, e.mean) << c.name;
    EXPECT_DOUBLE_EQ(s.median, e.median) << c.name;
    EXPECT_DOUBLE_EQ(s.min, e.min) << c.name;
    EXPECT_DOUBLE_EQ(s.max, e.max) << c.name;
    EXPECT_DOUBLE_EQ(s.stddev, e.stddev) << c.name;
    EXPECT_DOUBLE_EQ(s.noise, e.noise) << c.name;
  }
}

TEST(Summarize, ZeroMeanHasZeroNoise) {
  const std::vector<double> zeros{0, 0, 0};
  EXPECT_EQ(summarize(zeros).noise, 0.0);
  const std::vector<double> balanced{-1, 1};
  const SampleStatistics s = summarize(balanced);
  EXPECT_EQ(s.mean, 0.0);
  EXPECT_DOUBLE_EQ(s.stddev, std::sqrt(2.0));
  EXPECT_EQ(s.noise, 0.0);
}

TEST(Summarize, SmallSpreadAroundALargeMean) {
  // 1e9 + {1, 2, 3}: exact in doubles; stddev 1, which a one-pass sum of
  // squares would lose to cancellation.
  const std::vector<double> samples{1e9 + 1, 1e9 + 2, 1e9 + 3};
  const SampleStatistics s = summarize(samples);
  EXPECT_DOUBLE_EQ(s.mean, 1e9 + 2);
  EXPECT_DOUBLE_EQ(s.stddev, 1.0);
}

TEST(Summarize, RefusesNoSamplesAndNonFiniteOnes) {
  EXPECT_THROW(summarize({}), std::invalid_argument);
  const std::vector<double> withNan{1, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_THROW(summarize(withNan), std::invalid_argument);
  const std::vector<double> withInf{std::numeric_limits<double>::infinity()};
  EXPECT_THROW(summarize(withInf), std::invalid_argument);
}

}  // namespace
}  // namespace harness
