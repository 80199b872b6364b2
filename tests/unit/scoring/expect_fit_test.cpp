#include "scoring/expect_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scoring/score_histogram.h"

namespace scoring {
namespace {

constexpr double w = scoreHistogramBinWidth;

// Survival counts 2^12, 2^11, ..., 1 at bins 0 to 12: log10 of them falls
// on a line of slope -log10(2) per bin; the best score sits far above.
std::vector<std::uint32_t> halvingHistogram(int bestBin) {
  std::vector<std::uint32_t> histogram(scoreHistogramBins, 0);
  for (int bin = 0; bin < 12; ++bin) histogram[static_cast<std::size_t>(bin)] = 1u << (11 - bin);
  histogram[12] = 1;
  ++histogram[static_cast<std::size_t>(bestBin)];
  return histogram;
}

TEST(ExpectFit, RecoversAKnownLogLinearTail) {
  const double best = 100.5 * w;
  // 97 of the scores are the precursor's candidates, the rest chance ones.
  const ExpectFit fit = fitExpect(halvingHistogram(100), best, 97);
  ASSERT_TRUE(fit.fitted);
  EXPECT_EQ(fit.scored, 4096u);
  EXPECT_NEAR(fit.slope, -std::log10(2.0) / w, 1e-9);
  EXPECT_NEAR(fit.intercept, 12 * std::log10(2.0), 1e-9);
  // One of the 4096 chance scores reached bin 12's edge, so 97 / 4096 of the
  // precursor's candidates would; the best is 88.5 halvings further out.
  EXPECT_NEAR(expectAt(fit, 12 * w), 97.0 / 4096, 1e-12);
  EXPECT_NEAR(std::log2(expectAt(fit, best) * 4096 / 97), -88.5, 1e-6);
  // Never more than the candidates.
  EXPECT_DOUBLE_EQ(expectAt(fit, -5.0), 97.0);
}

TEST(ExpectFit, FallsBackOnTheCandidateCountWithoutATail) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> counts;  // from bin 0; the best is counted in bin 50
    std::uint64_t scored;
  };
  const std::vector<Case> cases = {
      {"too few candidates", {10, 8, 4, 2, 1}, 25},
      {"every chance score at or below zero", {500}, 500},
      {"a tail of two bins only", {400, 100, 50}, 550},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> histogram(scoreHistogramBins, 0);
    for (std::size_t bin = 0; bin < c.counts.size(); ++bin) histogram[bin] = c.counts[bin];
    ++histogram[50];
    const ExpectFit fit = fitExpect(histogram, 50.5 * w, 7);
    EXPECT_FALSE(fit.fitted);
    EXPECT_EQ(fit.scored, c.scored);
    EXPECT_DOUBLE_EQ(expectAt(fit, 50.5 * w), 7.0);
  }
}

TEST(ExpectFit, BinsCoverEveryScore) {
  EXPECT_EQ(scoreHistogramBin(-3.0), 0);
  EXPECT_EQ(scoreHistogramBin(NAN), 0);
  EXPECT_EQ(scoreHistogramBin(1.5 * w), 1);
  EXPECT_EQ(scoreHistogramBin(1e9), scoreHistogramBins - 1);
}

}  // namespace
}  // namespace scoring
