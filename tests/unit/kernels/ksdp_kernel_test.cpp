/*
 * Checks that a KSDP score depends only on the spectrum's masses and the peak count. The helpers
 * build one block of spectra and the expected score of each spectrum, from its masses added in
 * order and a decay sum fixed by the peak count; rowOfScores then repeats that score for all
 * peptides. The tests compare the kernel with these values over a range of peak counts, put a NaN
 * into one spectrum, and swap matching peptides for NaN ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "expected_scores.h"
#include "ksdp_launch.h"

namespace {

using namespace ksdp_test;

// One block at one thread per spectrum. The runs below leave scoreRows and blocks at their
// defaults, so this has to equal the default scoreRows, or sameScores fails on the sizes.
constexpr int kSpectra = kernels::kKsdpBlockWidth;

// Masses whose sums round, so that the order of the additions shows.
double spectrumMass(int s, int n) { return 100.0 / (s + n + 3); }

std::vector<double> spectrumRow(int s, int nPeak) {
  std::vector<double> row;
  for (int n = 0; n < nPeak; ++n) row.push_back(spectrumMass(s, n));
  return row;
}

// Rows lie back to back, so peak n of spectrum s is element s * nPeak + n.
std::vector<double> spectrumRows(int nPeak) {
  std::vector<double> rows;
  for (int s = 0; s < kSpectra; ++s) {
    const std::vector<double> row = spectrumRow(s, nPeak);
    rows.insert(rows.end(), row.begin(), row.end());
  }
  return rows;
}

// w(t) = P + max(0, min(t, P - 4)) - max(0, t - 2) for t = 0 .. P - 2.
std::vector<int> closedFormCounts(int nPeak) {
  // For 8 peaks, t = 1 gives 8 + 1 - 0 = 9, t = 4 gives 8 + 4 - 2 = 10 and t = 6 gives 8 + 4 - 4 =
  // 8; the whole list is 8, 9, 10, 10, 10, 9, 8. Below 4 peaks P - 4 is negative, and the outer
  // max keeps that term at 0.
  std::vector<int> counts;
  for (int t = 0; t <= nPeak - 2; ++t)
    counts.push_back(nPeak + std::max(0, std::min(t, nPeak - 4)) - std::max(0, t - 2));
  return counts;
}

// Written out separately from closedFormCounts, and equal to it for P = 128: 2 + 123 + 2 = 127
// counts, one for each t from 0 to 126.
std::vector<int> countsFor128Peaks() {
  std::vector<int> counts = {128, 129};
  counts.insert(counts.end(), 123, 130);  // t = 2 .. 124
  counts.insert(counts.end(), {129, 128});
  return counts;
}

std::vector<double> rowOfScores(const std::vector<double>& scorePerSpectrum, int nPep) {
  std::vector<double> matrix;
  for (double score : scorePerSpectrum) matrix.insert(matrix.end(), nPep, score);
  return matrix;
}

TEST(KsdpKernel, DecaySumFollowsTheWindowCounts) {
  struct Row {
    std::string name;
    int nPeak;
    double decaySum;
    std::optional<double> documentedFactor;  // pow(K, 0.5) / (P - 1), to six figures
  };
  const std::vector<Row> rows = {
      {"2 peaks: one position counting 2", 2, decayTerm(2), 0.406570},
      {"3 peaks: counts 3, 3", 3, decayTerm(3) + decayTerm(3), 0.183311},
      {"4 peaks: counts 4, 4, 4", 4, decayTerm(4) + decayTerm(4) + decayTerm(4), 0.0954354},
      {"5 peaks", 5, decaySumOf({5, 6, 6, 5}), std::nullopt},
      {"8 peaks", 8, decaySumOf({8, 9, 10, 10, 10, 9, 8}), std::nullopt},
      {"13 peaks", 13, decaySumOf(closedFormCounts(13)), std::nullopt},
      {"128 peaks", 128, decaySumOf(countsFor128Peaks()), std::nullopt},
      {"828 peaks: every term underflows", 828, 0.0, std::nullopt},
  };
  const int nPep = 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // This checks the table's own decay sum against a figure written down independently, before
    // the kernel is held to it.
    if (row.documentedFactor) {
      EXPECT_NEAR(std::pow(row.decaySum, 0.5) / (row.nPeak - 1), *row.documentedFactor, 5e-7);
    }
    std::vector<double> expected;
    for (int s = 0; s < kSpectra; ++s)
      expected.push_back(kernelScore(sumInOrder(spectrumRow(s, row.nPeak)), row.decaySum, row.nPeak));
    // One constant mass is enough, since the peptides do not enter a KSDP score.
    const std::vector<double> peptides(static_cast<std::size_t>(nPep) * row.nPeak, 7.0);
    const auto scores =
        runKsdp(kernels::launchKSDP,
                {.peptides = peptides, .spectra = spectrumRows(row.nPeak), .nPep = nPep, .nPeak = row.nPeak});
    EXPECT_TRUE(sameScores(scores, rowOfScores(expected, nPep)));
  }
}

TEST(KsdpKernel, NanMassSpoilsOnlyItsOwnRow) {
  const int nPeak = 4;
  const int spoilt = 5;
  std::vector<double> spectra = spectrumRows(nPeak);
  // Element 5 * 4 + 2 = 22, the third peak of spectrum 5. The NaN carries through that row's sum
  // into its scores for both peptides, and the other rows must keep their exact values.
  spectra[spoilt * nPeak + 2] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> expected;
  for (int s = 0; s < kSpectra; ++s) {
    expected.push_back(s == spoilt ? std::numeric_limits<double>::quiet_NaN()
                                   : kernelScore(sumInOrder(spectrumRow(s, nPeak)), decaySumOf({4, 4, 4}), nPeak));
  }
  const int nPep = 2;
  const auto scores =
      runKsdp(kernels::launchKSDP,
              {.peptides = std::vector<double>(nPep * nPeak, 1.0), .spectra = spectra, .nPep = nPep, .nPeak = nPeak});
  EXPECT_TRUE(sameScores(scores, rowOfScores(expected, nPep)));
}

// Peptides that a peak walk would match everywhere, and peptides it would match nowhere, score alike.
TEST(KsdpKernel, ScoresDoNotDependOnThePeptides) {
  const int nPeak = 6;
  const int nPep = 4;
  const std::vector<double> spectra = spectrumRows(nPeak);
  // Peptide i is a copy of spectrum i, for the first four spectra.
  const std::vector<double> matching(spectra.begin(), spectra.begin() + nPep * nPeak);
  const std::vector<double> strays(nPep * nPeak, std::numeric_limits<double>::quiet_NaN());
  const auto withMatching =
      runKsdp(kernels::launchKSDP, {.peptides = matching, .spectra = spectra, .nPep = nPep, .nPeak = nPeak});
  const auto withStrays =
      runKsdp(kernels::launchKSDP, {.peptides = strays, .spectra = spectra, .nPep = nPep, .nPeak = nPeak});
  // Without this, two runs that both wrote nothing would compare equal and pass.
  EXPECT_TRUE(std::none_of(withMatching.begin(), withMatching.end(), [](double v) { return v == kUnwritten; }));
  EXPECT_TRUE(sameScores(withStrays, withMatching));
}

}  // namespace
