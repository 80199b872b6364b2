// The peak walk that KSDP_B and KSDP_2 share, on rows of at most eight peaks: there, for spectrum 0 and
// peptide 0, KSDP_B's reduced element indices are the plain ones, so both kernels see the same masses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "expected_scores.h"
#include "ksdp_launch.h"

namespace {

using namespace ksdp_test;

// Spectra that one block of KSDP_2 scores, two threads each.
constexpr int kKsdp2Rows = kernels::kKsdpBlockWidth / 2;

// One case for both kernels. The spectrum's size alone sets nPeak, so the peptide must have the
// same number of peaks.
struct WalkRow {
  std::string name;
  std::vector<double> spectrum;
  std::vector<double> peptide;
  // One character per peak, 1 for flagged: first the peptide's peaks (ionTag), then the spectrum's
  // (matched).
  WalkFlags flags;  // worked out by hand
};

double ksdpBFirstScore(const WalkRow& row) {
  const int nPeak = static_cast<int>(row.spectrum.size());
  const auto scores = runKsdp(kernels::launchKSDP_B, {.peptides = row.peptide,
                                                      .spectra = repeatRow(row.spectrum, kernels::kKsdpBlockWidth),
                                                      .nPep = 1,
                                                      .nPeak = nPeak});
  // Only spectrum 0 is usable here. With 5 peaks, spectrum 1 starts at element 5, and its last two
  // peaks, elements 8 and 9, would be matched as elements 0 and 1.
  return scores.at(0);
}

// Both peptides are the row's peptide, one for each thread of a spectrum; every spectrum is the row's spectrum.
std::vector<double> ksdp2Scores(const WalkRow& row) {
  const int nPeak = static_cast<int>(row.spectrum.size());
  return runKsdp(kernels::launchKSDP_2, {.peptides = repeatRow(row.peptide, 2),
                                         .spectra = repeatRow(row.spectrum, kKsdp2Rows),
                                         .nPep = 2,
                                         .nPeak = nPeak,
                                         .scoreRows = kKsdp2Rows});
}

TEST(KsdpPeakWalk, FlagsTheSamePeaksInBothKernels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The neighbouring doubles just outside the window of peptide mass 10, which runs from 9.5 to
  // 10.5. All three numbers are exact in binary, so the rows can test the edges themselves.
  const double justBelowLowerBound = std::nextafter(9.5, 0.0);
  const double justAboveUpperBound = std::nextafter(10.5, 11.0);
  // The flags follow one walk. For each peptide peak the cursor moves up while its spectrum mass
  // is below the window, stopping at the last peak; from there masses are flagged until one
  // exceeds the upper bound. Spectrum (1, 5, 100) with peptide (5, 1, 200): 5 moves the cursor to
  // the second peak and flags it, 1 finds 5 above its window of up to 1.5, and 200 moves on and
  // flags 100. That gives 101 for the peptide and 011 for the spectrum. Comparisons with NaN are
  // false, so a NaN stops both steps.
  const std::vector<WalkRow> rows = {
      {"every peak matched", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {"11111", "11111"}},
      {"masses that round are added in ascending position", {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, {"111", "111"}},
      {"no peak matched: the last spectrum peak lies above every window", {10, 20, 1000}, {1, 15, 25}, {"000", "000"}},
      {"the cursor stops at the last peak, which every higher window takes", {1, 2, 3}, {10, 20, 30}, {"111", "001"}},
      {"a mass exactly 0.5 below the peptide mass is inside", {9.5, 1000}, {10, 1000}, {"11", "11"}},
      {"a mass just below the window is passed over", {justBelowLowerBound, 1000}, {10, 1000}, {"01", "01"}},
      {"a mass exactly 0.5 above the peptide mass is inside", {10.5, 1000}, {10, 1000}, {"11", "11"}},
      {"a mass just above the window is not taken", {justAboveUpperBound, 1000}, {10, 1000}, {"01", "01"}},
      {"a spectrum peak in two windows enters the sum once", {5, 50}, {4.8, 5.2}, {"11", "10"}},
      {"every spectrum peak in one window is flagged", {9.8, 10, 10.2, 1000}, {10, 60, 70, 80}, {"1000", "1110"}},
      {"the cursor never moves back within a peptide", {1, 5, 100}, {5, 1, 200}, {"101", "011"}},
      {"the scan tests only the upper bound", {10, 2, 5000}, {10, 1000, 2000}, {"100", "110"}},
      {"a NaN peptide peak matches nothing", {10, 20, 30}, {10, nan, 30}, {"101", "101"}},
      {"a NaN spectrum peak stops the cursor and the scan", {10, nan, 30}, {10, 30, 40}, {"100", "100"}},
      {"six peaks, peptide peaks 1 and 4 unmatched",
       {10, 20, 30, 40, 50, 60},
       {10, 15, 30, 40, 45, 60},
       {"101101", "101101"}},
      {"eight peaks, counts that rise and fall",
       {2, 4, 6, 8, 10, 12, 14, 16},
       {2, 5, 7.5, 11, 100, 100, 100, 100},
       {"10101111", "10010001"}},
  };
  for (const WalkRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A flag string of the wrong length is a mistake in the table, so the test stops before using
    // it to work out a score.
    ASSERT_EQ(row.flags.ionTag.size(), row.peptide.size());
    ASSERT_EQ(row.flags.matched.size(), row.spectrum.size());
    // The same flags go through a separate expected formula for each kernel, so a failure in only
    // one of them points to that kernel's scoring or indexing rather than to the hand-worked
    // flags.
    EXPECT_TRUE(sameScores({ksdpBFirstScore(row)}, {ksdpBScore(row.spectrum, row.flags)})) << "KSDP_B";
    // All spectra and both peptides are alike, so each of the kKsdp2Rows * 2 cells must hold this
    // one score, whichever of the two threads wrote it.
    const std::vector<double> expected(kKsdp2Rows * 2, ksdp2Score(row.spectrum, row.flags));
    EXPECT_TRUE(sameScores(ksdp2Scores(row), expected)) << "KSDP_2";
  }
}

}  // namespace
