// What KSDP, KSDP_B and KSDP_2 have in common: the name table, degenerate peak counts, the peptide counts
// that write nothing, the launch geometry and the counts they never read. Each runs through the name table.

#include <cuda_host/backend.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "expected_scores.h"
#include "ksdp_launch.h"

namespace {

using namespace ksdp_test;

// Spectrum rows the kernel scores with `blocks` blocks.
int rowsCovered(const kernels::KsdpKernel& kernel, unsigned blocks) {
  // A block starts kKsdpBlockWidth threads and each spectrum takes threadsPerSpectrum of them, so
  // a kernel with two threads per spectrum covers half as many rows. With a width of 32, 3 blocks
  // cover 96 rows at one thread each and 48 at two; 0 blocks cover none.
  return static_cast<int>(blocks) * kernels::kKsdpBlockWidth / kernel.threadsPerSpectrum;
}

TEST(KsdpKernelTable, NamesTheFamilyInOrder) {
  const auto& kernels = kernels::ksdpKernels();
  // Fatal on a mismatch, because the loop below indexes the table up to entry 2.
  ASSERT_EQ(kernels.size(), 3u);
  struct Entry {
    std::string name;
    kernels::KsdpLaunch launch;
    int threadsPerSpectrum;
    // The 0 expected for KSDP does not mean that it takes no peaks: its own test runs it with 828.
    int maxPeaks;
  };
  // The order matters beyond this test. DegeneratePeakCountsGiveIeeeResults picks its expected
  // value by table position, so a reordered table would hold one kernel to another's results.
  const std::array<Entry, 3> expected = {Entry{"KSDP", &kernels::launchKSDP, 1, 0},
                                         Entry{"KSDP_B", &kernels::launchKSDP_B, 1, kernels::kFlagArraySize},
                                         Entry{"KSDP_2", &kernels::launchKSDP_2, 2, kernels::kFlagArraySize}};
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(expected[n].name);
    EXPECT_EQ(kernels[n].name, expected[n].name);
    EXPECT_EQ(kernels[n].launch, expected[n].launch);
    EXPECT_EQ(kernels[n].threadsPerSpectrum, expected[n].threadsPerSpectrum);
    EXPECT_EQ(kernels[n].maxPeaks, expected[n].maxPeaks);
    EXPECT_NE(std::string(kernels[n].summary), "");
    // Addresses are compared, so the lookup must return the table entry itself, not an equal copy.
    EXPECT_EQ(kernels::findKsdpKernel(expected[n].name), &kernels[n]);
  }
  // Near misses: a missing first letter, lower case, a cut-off suffix, an empty name and a
  // trailing space. The lookup has to compare the whole name exactly.
  for (const char* unknown : {"SDP", "ksdp", "KSDP_", "", "KSDP_B "})
    EXPECT_EQ(kernels::findKsdpKernel(unknown), nullptr) << unknown;
}

TEST(KsdpKernelTable, EveryKernelIsRegisteredByName) {
  const std::vector<std::string> registered = cuda_host::registeredKernelNames();
  for (const auto& kernel : kernels::ksdpKernels())
    EXPECT_NE(std::find(registered.begin(), registered.end(), kernel.name), registered.end()) << kernel.name;
}

TEST(KsdpFamily, DegeneratePeakCountsGiveIeeeResults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::string name;
    int nPeak;
    std::vector<double> spectrum;
    std::vector<double> peptide;
    std::array<double, 3> expected;  // KSDP, KSDP_B, KSDP_2
  };
  // The divisor is the peak count minus one. No peaks give 0 / -1 = -0.0, and -0.0 for INT_MIN
  // shows that the divisor stays negative there instead of wrapping round to INT_MAX, which would
  // give +0.0. One peak divides by zero, so the sign of the mass sum picks the infinity and an
  // empty or zero sum gives NaN. For mass 3 against peptide mass 1 the window ends at 1.5: the
  // flagging kernels sum nothing and get 0 / 0, while KSDP still gets 3 / 0.
  const std::vector<Row> rows = {
      {"no peaks: 0 / -1", 0, {}, {}, {-0.0, -0.0, -0.0}},
      {"a negative peak count", -3, {}, {}, {-0.0, -0.0, -0.0}},
      {"the most negative peak count", INT_MIN, {}, {}, {-0.0, -0.0, -0.0}},
      {"one positive peak in the window: M / 0", 1, {3}, {3}, {inf, inf, inf}},
      {"one negative peak in the window", 1, {-3}, {-3}, {-inf, -inf, -inf}},
      {"one zero peak in the window: 0 / 0", 1, {0}, {0}, {nan, nan, nan}},
      {"one peak above the window: only KSDP sums it", 1, {3}, {1}, {inf, nan, nan}},
      {"one peak far below the window passes the upper test", 1, {-3}, {10}, {-inf, -inf, -inf}},
      {"200 NaN masses: nothing matches, no thread hangs",
       200,
       std::vector<double>(200, nan),
       std::vector<double>(200, nan),
       {nan, 0.0, 0.0}},
  };
  for (const Row& row : rows) {
    for (std::size_t n = 0; n < kernels::ksdpKernels().size(); ++n) {
      const kernels::KsdpKernel& kernel = kernels::ksdpKernels()[n];
      SCOPED_TRACE(row.name + ", " + kernel.name);
      const int scoreRows = rowsCovered(kernel, 1);
      // Two peptides, so that each of KSDP_2's two threads per spectrum has one to score; with a
      // single peptide that kernel writes nothing.
      const int nPep = 2;
      const auto scores = runKsdp(kernel.launch, {.peptides = repeatRow(row.peptide, nPep),
                                                  .spectra = repeatRow(row.spectrum, kernels::kKsdpBlockWidth),
                                                  .nPep = nPep,
                                                  .nPeak = row.nPeak,
                                                  .scoreRows = scoreRows});
      // All pairs hold the same masses, so one expected value fills the matrix. sameScores tells
      // -0.0 from 0.0, which the rows without peaks rely on.
      EXPECT_TRUE(sameScores(scores, std::vector<double>(scoreRows * nPep, row.expected[n])));
    }
  }
}

TEST(KsdpFamily, NothingToScoreWritesNothing) {
  const std::vector<double> spectrum = {1, 2, 3};
  for (const auto& kernel : kernels::ksdpKernels()) {
    // INT_MIN is included because it has no positive counterpart in int, so negating it would
    // overflow.
    std::vector<int> silentCounts = {0, -1, -33, INT_MIN};
    if (kernel.threadsPerSpectrum == 2) silentCounts.push_back(1);  // halves of nPep / 2 = 0 peptides
    for (int nPep : silentCounts) {
      SCOPED_TRACE(std::string(kernel.name) + " with nPep " + std::to_string(nPep));
      const int scoreRows = rowsCovered(kernel, 1);
      const auto scores = runKsdp(kernel.launch, {.peptides = spectrum,
                                                  .spectra = repeatRow(spectrum, kernels::kKsdpBlockWidth),
                                                  .nPep = nPep,
                                                  .nPeak = 3,
                                                  .scoreRows = scoreRows});
      // For a count of zero or less the matrix is empty, and the real check is that runKsdp finds
      // its guard slots unchanged. Only KSDP_2 with one peptide has cells here, one per row, and
      // they must keep the fill.
      const std::size_t cells = nPep > 0 ? static_cast<std::size_t>(scoreRows) * nPep : 0;
      EXPECT_TRUE(sameScores(scores, std::vector<double>(cells, kUnwritten)));
    }
  }
}

// Spectrum s is (100 + s, 200 + s); every peptide is (0, 1e6), whose first window holds no spectrum peak and
// whose second takes the last one, so the flagging kernels sum 200 + s with one unmatched peak.
struct GeometryData {
  // Enough rows for the largest grid in these tests, 3 blocks at one thread per spectrum.
  static constexpr int kSpectra = 3 * kernels::kKsdpBlockWidth;
  static constexpr int kPeptides = 4;
  std::vector<double> spectra;
  std::vector<double> peptides = repeatRow({0.0, 1e6}, kPeptides);

  GeometryData() {
    // Both masses depend on s, so a thread that reads another spectrum's row gives a different
    // score.
    for (int s = 0; s < kSpectra; ++s) spectra.insert(spectra.end(), {100.0 + s, 200.0 + s});
  }

  // For s = 1 the masses are 101 and 201. KSDP adds both, 302, with a decay count of 2 whatever
  // the peptide holds. The flagging kernels find nothing up to 0.5 for the first peptide peak; for
  // 1e6 they pass over 101 and take 201, which leaves one peptide peak unmatched. The additions
  // start from 0.0 and run in ascending position, as the comparison is bit for bit.
  static double expectedScore(const kernels::KsdpKernel& kernel, int s) {
    if (kernel.name == std::string("KSDP")) return kernelScore((0.0 + (100.0 + s)) + (200.0 + s), decayTerm(2), 2);
    return kernelScore(0.0 + (200.0 + s), decayTerm(1), 2);
  }
};

TEST(KsdpFamily, EachBlockScoresItsOwnSpectra) {
  const GeometryData data;
  for (const auto& kernel : kernels::ksdpKernels()) {
    for (unsigned blocks : {0u, 1u, 2u, 3u}) {
      // Each started thread reads the row of its spectrum, so a grid that covers more rows than
      // the data holds would read past the end of the spectra.
      if (rowsCovered(kernel, blocks) > GeometryData::kSpectra) continue;
      SCOPED_TRACE(std::string(kernel.name) + " on " + std::to_string(blocks) + " blocks");
      std::vector<double> expected;
      for (int s = 0; s < GeometryData::kSpectra; ++s) {
        // Rows beyond the grid must keep the fill, and with 0 blocks that is the whole matrix. The
        // matrix has the same size for all grids, so a thread that writes to a later block's rows
        // is caught here.
        const double score = s < rowsCovered(kernel, blocks) ? GeometryData::expectedScore(kernel, s) : kUnwritten;
        expected.insert(expected.end(), GeometryData::kPeptides, score);
      }
      const auto scores = runKsdp(kernel.launch, {.peptides = data.peptides,
                                                  .spectra = data.spectra,
                                                  .nPep = GeometryData::kPeptides,
                                                  .nPeak = 2,
                                                  .scoreRows = GeometryData::kSpectra,
                                                  .blocks = blocks});
      EXPECT_TRUE(sameScores(scores, expected));
    }
  }
}

TEST(KsdpFamily, SpectrumAndIonTypeCountsAreNeverRead) {
  const GeometryData data;
  struct Counts {
    int nSpe;
    int nIronType;
  };
  for (const auto& kernel : kernels::ksdpKernels()) {
    // Two blocks leave part of the matrix unwritten for each kernel. A count that cut the scored
    // rows short or extended them would therefore change the result.
    const KsdpInput input = {.peptides = data.peptides,
                             .spectra = data.spectra,
                             .nPep = GeometryData::kPeptides,
                             .nPeak = 2,
                             .scoreRows = GeometryData::kSpectra,
                             .blocks = 2};
    const auto reference = runKsdp(kernel.launch, input);
    // Zero, negative and extreme values, each compared with a run in which nSpe equals scoreRows
    // and nIronType is 0. The scores themselves are checked by EachBlockScoresItsOwnSpectra.
    for (const Counts counts : {Counts{0, 0}, Counts{-1, 7}, Counts{INT_MAX, INT_MIN}, Counts{1, -3}}) {
      SCOPED_TRACE(std::string(kernel.name) + " with nSpe " + std::to_string(counts.nSpe) + ", nIronType " +
                   std::to_string(counts.nIronType));
      KsdpInput changed = input;
      changed.nSpe = counts.nSpe;
      changed.nIronType = counts.nIronType;
      EXPECT_TRUE(sameScores(runKsdp(kernel.launch, changed), reference));
    }
  }
}

}  // namespace
