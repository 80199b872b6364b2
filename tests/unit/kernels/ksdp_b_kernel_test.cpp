// KSDP_B's matching stage reads every mass at its element index modulo 8, while its mass sum reads the
// thread's own spectrum row in full.

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "expected_scores.h"
#include "ksdp_launch.h"

namespace {

using namespace ksdp_test;

constexpr int kSpectra = kernels::kKsdpBlockWidth;

// An array whose first eight elements are given; the rest rise from `restStart`, far from every window of the
// first eight, so that reading them in the matching stage would change the flags.
std::vector<double> firstEightThenRising(const std::vector<double>& firstEight, int size, double restStart) {
  std::vector<double> array(static_cast<std::size_t>(size));
  for (int e = 0; e < size; ++e) array[e] = e < 8 ? firstEight[e] : restStart + e;
  return array;
}

TEST(KsdpBKernel, MatchingSeesOnlyTheFirstEightMasses) {
  struct Row {
    std::string name;
    int nPeak;
    std::vector<double> spectrumFirstEight;
    std::vector<double> peptideFirstEight;
    std::vector<int> matchedPositions;  // the same for every pair, worked out by hand
    int unmatched;
  };
  std::vector<int> all200(200);
  std::iota(all200.begin(), all200.end(), 0);
  const std::vector<Row> rows = {
      {"8 peaks: every pair sees the first rows",
       8,
       {2, 4, 6, 8, 10, 12, 14, 16},
       {2, 5, 7.5, 11, 100, 100, 100, 100},
       {0, 3, 7},
       2},
      {"16 peaks: positions j and j + 8 read one mass",
       16,
       {1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       7},
      {"200 peaks, as many as the flag arrays hold",
       200,
       {5, 5, 5, 5, 5, 5, 5, 5},
       {5, 5, 5, 5, 5, 5, 5, 5},
       all200,
       0},
  };
  const int nPep = 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto spectra = firstEightThenRising(row.spectrumFirstEight, kSpectra * row.nPeak, 1000.0);
    const auto peptides = firstEightThenRising(row.peptideFirstEight, nPep * row.nPeak, 20000.0);
    std::vector<double> expected;
    for (int s = 0; s < kSpectra; ++s) {
      double massSum = 0.0;
      for (int n : row.matchedPositions) massSum += spectra[s * row.nPeak + n];
      expected.insert(expected.end(), nPep, kernelScore(massSum, decayTerm(row.unmatched), row.nPeak));
    }
    const auto scores =
        runKsdp(kernels::launchKSDP_B, {.peptides = peptides, .spectra = spectra, .nPep = nPep, .nPeak = row.nPeak});
    EXPECT_TRUE(sameScores(scores, expected));
  }
}

// With 3 peaks, spectrum 2 reads elements 6, 7 and 0 when matching and 6, 7 and 8 when summing; peptide 2 is
// matched as elements 6, 7 and 0.
TEST(KsdpBKernel, ReducedIndicesWrapInsideTheFirstEight) {
  const int nPeak = 3;
  std::vector<double> spectra = {5, 6, 7, 50, 60, 70, 3, 4, 300};
  for (int e = static_cast<int>(spectra.size()); e < kSpectra * nPeak; ++e) spectra.push_back(1000.0 + e);
  const std::vector<double> peptides = {3, 4, 5, 8, 9, 10, 5, 6, 7};
  const int nPep = 3;
  const auto scores =
      runKsdp(kernels::launchKSDP_B, {.peptides = peptides, .spectra = spectra, .nPep = nPep, .nPeak = nPeak});
  struct Cell {
    std::string name;
    int s;
    int i;
    double expected;
  };
  const std::vector<Cell> cells = {
      {"spectrum 2 matches (3, 4, 5) in full and sums 3 + 4 + 300", 2, 0, 153.5},
      {"peptide 2 as (5, 6, 3): its last peak finds nothing", 0, 2, kernelScore(5.0 + 6.0, decayTerm(1), nPeak)},
  };
  for (const Cell& cell : cells)
    EXPECT_TRUE(sameScores({scores.at(cell.s * nPep + cell.i)}, {cell.expected})) << cell.name;
}

}  // namespace
