/*
 * Runs the KSDP_2 launch on small inputs and compares the returned scores with values worked out
 * by hand or through the helpers of expected_scores.h. The first two tests go through one helper
 * that repeats a single spectrum and peptide, so one expected number fills the whole score array.
 * The last test builds its own peptide array to check which thread writes which column.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "expected_scores.h"
#include "ksdp_launch.h"

namespace {

using namespace ksdp_test;

// Spectra that one block scores, two threads each.
constexpr int kRows = kernels::kKsdpBlockWidth / 2;

// Two copies of the peptide give each of a spectrum's two threads one to score, so all kRows * 2
// results must agree. The peptide needs as many peaks as the spectrum, since nPeak describes both.
std::vector<double> scoresOfOnePeptidePair(const std::vector<double>& spectrum, const std::vector<double>& peptide) {
  const int nPeak = static_cast<int>(spectrum.size());
  return runKsdp(kernels::launchKSDP_2, {.peptides = repeatRow(peptide, 2),
                                         .spectra = repeatRow(spectrum, kRows),
                                         .nPep = 2,
                                         .nPeak = nPeak,
                                         .scoreRows = kRows});
}

// Peptide peaks 1 and 4 unmatched: counts 2, 2, 3, 3, 2 at positions 0 to 4.
TEST(Ksdp2Kernel, SixPeakWindowSlidesOverTheUnmatchedPeaks) {
  const std::vector<double> spectrum = {10, 20, 30, 40, 50, 60};
  const std::vector<double> peptide = {10, 15, 30, 40, 45, 60};
  // Peak 4 enters the count at position 2 and peak 1 leaves it at position 4. The terms stay in
  // position order because floating-point sums depend on it.
  const double decaySum =
      std::exp(2.0 * -0.9) + std::exp(2.0 * -0.9) + std::exp(3.0 * -0.9) + std::exp(3.0 * -0.9) + std::exp(2.0 * -0.9);
  const double massSum = 10.0 + 30.0 + 40.0 + 60.0;
  const std::vector<double> expected(kRows * 2, (massSum * std::pow(decaySum, 0.5)) / 5.0);
  EXPECT_TRUE(sameScores(scoresOfOnePeptidePair(spectrum, peptide), expected));
}

// Every term is exp(0) = 1, so K = nPeak - 1.
TEST(Ksdp2Kernel, EveryPeakMatchedMakesEveryTermOne) {
  struct Row {
    std::string name;
    int nPeak;
    double expected;
  };
  const std::vector<Row> rows = {
      {"2 peaks: no sliding position", 2, (3.0 * std::pow(1.0, 0.5)) / 1.0},
      {"5 peaks: half of M", 5, 7.5},
      {"200 peaks, as many as the flag arrays hold", 200, (20100.0 * std::pow(199.0, 0.5)) / 199.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Masses 1 .. nPeak serve as both spectrum and peptide. For 5 peaks M = 15 and K = 4, so the
    // score is 15 * 2 / 4 = 7.5.
    std::vector<double> masses(static_cast<std::size_t>(row.nPeak));
    std::iota(masses.begin(), masses.end(), 1.0);
    EXPECT_TRUE(sameScores(scoresOfOnePeptidePair(masses, masses), std::vector<double>(kRows * 2, row.expected)));
  }
}

// The even thread of a spectrum scores peptides 0 .. nPep/2 - 1, the odd one the next nPep/2; with an odd
// nPep the last column is nobody's.
TEST(Ksdp2Kernel, TwoThreadsSplitThePeptides) {
  const std::vector<double> spectrum = {10, 20, 30, 1000};
  const std::vector<std::vector<double>> peptides = {
      {10, 20, 30, 1000}, {10, 20, 25, 1000.6}, {5, 15, 25, 35}, {10, 10.4, 20.5, 1000}, {10, 20, 30, 1000}};
  // In the last entry 10 and 10.4 both match spectrum peak 10, whose mass counts once: M = 10 + 20
  // + 1000 = 1030.
  const std::vector<WalkFlags> flags = {{"1111", "1111"}, {"1101", "1101"}, {"0000", "0000"}, {"1111", "1101"}};
  struct Row {
    int nPep;
    int scoredColumns;
  };
  for (const Row row : {Row{2, 2}, Row{3, 2}, Row{4, 4}, Row{5, 4}}) {
    SCOPED_TRACE(std::to_string(row.nPep) + " peptides");
    std::vector<double> peptideArray;
    for (int i = 0; i < row.nPep; ++i) peptideArray.insert(peptideArray.end(), peptides[i].begin(), peptides[i].end());
    std::vector<double> expected;
    for (int s = 0; s < kRows; ++s) {
      // Scores lie row by row, one row per spectrum. The fifth peptide has no flags entry, so the
      // column test must come before flags[i] is read.
      for (int i = 0; i < row.nPep; ++i)
        expected.push_back(i < row.scoredColumns ? ksdp2Score(spectrum, flags[i]) : kUnwritten);
    }
    const auto scores = runKsdp(kernels::launchKSDP_2, {.peptides = peptideArray,
                                                        .spectra = repeatRow(spectrum, kRows),
                                                        .nPep = row.nPep,
                                                        .nPeak = 4,
                                                        .scoreRows = kRows});
    EXPECT_TRUE(sameScores(scores, expected));
  }
}

}  // namespace
