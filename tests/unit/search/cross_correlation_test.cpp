#include "search/cross_correlation.h"

#include <gtest/gtest.h>

#include <vector>

namespace search {
namespace {

constexpr scoring::Binning unitBins{1.0, 0.0};

TEST(CrossCorrelation, BinsFollowWidthAndOffset) {
  const PreparedSpectrum empty;
  const CrossCorrelationSpectrum low(empty, lowResolutionBinning, 10.0);
  EXPECT_EQ(low.bin(0.0), 0);
  EXPECT_EQ(low.bin(0.399), 0);
  EXPECT_EQ(low.bin(0.41), 1);  // 0.41 / 1.0005079 + 0.6 passes 1
  const CrossCorrelationSpectrum fine(empty, highResolutionBinning, 10.0);
  EXPECT_EQ(fine.bin(0.0399), 2);
  EXPECT_EQ(fine.bin(1e300), -1);
  EXPECT_EQ(fine.bin(-5.0), -1);
}

// One peak alone: it is scaled to the window maximum, and every bin within
// the background offset loses a 150th of it.
TEST(CrossCorrelation, SubtractsTheLocalBackgroundAroundEachBin) {
  const PreparedSpectrum spectrum{{500.0}, {100.0}};
  const CrossCorrelationSpectrum xcorr(spectrum, unitBins, 1000.0);
  const std::vector<double>& values = xcorr.values();
  const int peak = xcorr.bin(500.0);
  EXPECT_DOUBLE_EQ(values[peak], crossCorrelationWindowMaximum);
  EXPECT_DOUBLE_EQ(values[peak + 75], -crossCorrelationWindowMaximum / 150.0);
  EXPECT_DOUBLE_EQ(values[peak - 75], -crossCorrelationWindowMaximum / 150.0);
  EXPECT_DOUBLE_EQ(values[peak + 76], 0.0);

  const std::vector<double> onPeakTwice{500.2, 500.4};  // one bin counts once
  EXPECT_DOUBLE_EQ(crossCorrelation(xcorr.bins(), onPeakTwice.data(), 2),
                   scoring::crossCorrelationScale * crossCorrelationWindowMaximum);
  const std::vector<double> beyond{5000.0};
  EXPECT_DOUBLE_EQ(crossCorrelation(xcorr.bins(), beyond.data(), 1), 0.0);
}

TEST(CrossCorrelation, DropsGrassAndScalesEachWindowToItsMaximum) {
  // Square roots: 10 and 0.4 (under 5 % of 10) in one window, 2 alone far away.
  const PreparedSpectrum spectrum{{10.0, 11.0, 900.0}, {100.0, 0.16, 4.0}};
  const CrossCorrelationSpectrum xcorr(spectrum, unitBins, 1000.0);
  const double grass = 11.0;
  EXPECT_LT(crossCorrelation(xcorr.bins(), &grass, 1), 0.0);  // background only
  const double far = 900.0;
  EXPECT_DOUBLE_EQ(crossCorrelation(xcorr.bins(), &far, 1),
                   scoring::crossCorrelationScale * crossCorrelationWindowMaximum);
}

}  // namespace
}  // namespace search
