/*
 * Runs the GPU spectrum scorer on small inputs and checks its scores as exact values. A single
 * helper does the device work for the three tests: it uploads flat row-major peak arrays, marks
 * the result buffer, launches and reads the scores back. The first test pins the matching rules on
 * hand-made peaks, the second which result slots a given block count writes, and the third
 * compares random sorted lists with the host count. Scores are whole counts held in doubles, so
 * comparing with == is exact.
 */
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gpu/kernels/Score_kernel.h"
#include "host_scorer/shared_peak_count.h"

namespace {

// A score counts matches and cannot be negative, so a slot that still holds this value was not
// written by the kernel.
constexpr double kUnwritten = -7.0;

// Uploads both peak arrays, fills the result with kUnwritten, launches SDP
// with the given grid and copies the scores of `resultSlots` spectra back.
std::vector<double> runSdp(const std::vector<double>& peptides, const std::vector<double>& spectra, int nPep, int nSpe,
                           int nPepPeak, int nSpecPeak, double lfE, unsigned blocks, int resultSlots) {
  // The checks here are EXPECT because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a vector.
  double* pepDev = nullptr;
  double* speDev = nullptr;
  double* scoreDev = nullptr;
  // Cases without peptides or peaks pass empty arrays; taking at least one element keeps the
  // allocation above zero bytes.
  EXPECT_EQ(cudaMalloc(&pepDev, sizeof(double) * std::max<std::size_t>(peptides.size(), 1)), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&speDev, sizeof(double) * std::max<std::size_t>(spectra.size(), 1)), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&scoreDev, sizeof(double) * resultSlots), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(pepDev, peptides.data(), sizeof(double) * peptides.size(), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(speDev, spectra.data(), sizeof(double) * spectra.size(), cudaMemcpyHostToDevice), cudaSuccess);
  std::vector<double> scores(static_cast<std::size_t>(resultSlots), kUnwritten);
  EXPECT_EQ(cudaMemcpy(scoreDev, scores.data(), sizeof(double) * scores.size(), cudaMemcpyHostToDevice), cudaSuccess);
  kernels::launchSDP(dim3(blocks), dim3(kernels::kSdpBlockWidth), pepDev, speDev, nPep, nSpe, nPepPeak, nSpecPeak, lfE,
                     scoreDev);
  EXPECT_EQ(cudaMemcpy(scores.data(), scoreDev, sizeof(double) * scores.size(), cudaMemcpyDeviceToHost), cudaSuccess);
  cudaFree(pepDev);
  cudaFree(speDev);
  cudaFree(scoreDev);
  return scores;
}

struct SdpCase {
  std::string name;
  std::vector<double> spectrum;  // one spectrum; 64 copies fill one block
  std::vector<double> peptides;  // nPep rows of nPepPeak
  int nPep;
  int nPepPeak;
  int nSpecPeak;  // may be below spectrum.size() to shorten the rows read
  double lfE;
  double expected;
};

TEST(SdpKernel, ScoresEachSpectrumByItsBestPeptide) {
  const double nan = std::nan("");
  // A difference equal to the tolerance still counts: 10 against 10.5 with 0.5 is a match. The
  // unsorted row shows a single forward pass: spectrum peak 5 drives the peptide past 1 to its own
  // 5, and spectrum peak 1 then has nothing left to meet, so the score is 1 although both masses
  // occur in both lists.
  const std::vector<SdpCase> cases = {
      {"passes over a low peak, ends with the spectrum", {1, 2, 3}, {2, 3, 4}, 1, 3, 3, 0.2, 2},
      {"both differences exactly the tolerance", {10, 20.5}, {10.5, 20}, 1, 2, 2, 0.5, 2},
      {"unsorted: the peptide moves past a low peak", {5, 1}, {1, 5}, 1, 2, 2, 0.2, 1},
      {"best of two peptides", {1, 2, 3, 4}, {1, 9, 2, 3}, 2, 2, 4, 0.2, 2},
      {"negative tolerance matches equal masses only", {1, 2, 3}, {1, 2.1, 3}, 1, 3, 3, -1.0, 2},
      {"whole masses with 0.2 match only when equal", {4, 7, 9}, {5, 7, 10}, 1, 3, 3, 0.2, 1},
      {"no peptides", {1, 2}, {}, 0, 2, 2, 0.2, 0},
      {"negative peptide count", {1, 2}, {}, -3, 2, 2, 0.2, 0},
      {"no peptide peaks", {1, 2}, {}, 4, 0, 2, 0.2, 0},
      {"no spectrum peaks", {}, {1, 2}, 1, 2, 0, 0.2, 0},
      {"a NaN neither matches nor hangs", {nan, 2}, {2, 3}, 1, 2, 2, 0.2, 1},
      {"each peak matches once", {1}, {1, 1}, 1, 2, 1, 0.2, 1},
  };
  for (const auto& c : cases) {
    std::vector<double> spectra;
    // Rows are packed at nSpecPeak peaks each, so nSpecPeak must not exceed spectrum.size(); the
    // iterator would otherwise run past the end.
    for (int copy = 0; copy < kernels::kSdpBlockWidth; ++copy)
      spectra.insert(spectra.end(), c.spectrum.begin(), c.spectrum.begin() + c.nSpecPeak);
    const std::vector<double> scores = runSdp(c.peptides, spectra, c.nPep, kernels::kSdpBlockWidth, c.nPepPeak,
                                              c.nSpecPeak, c.lfE, 1, kernels::kSdpBlockWidth);
    // Rows that expect 0 also need the kernel to write that 0, since an untouched slot would read
    // -7.
    EXPECT_EQ(scores, std::vector<double>(kernels::kSdpBlockWidth, c.expected)) << c.name;
  }
}

// The GPU run launches nSpe / 64 blocks: spectra past the last whole block keep what the buffer held.
TEST(SdpKernel, GeometryOfTheGpuRun) {
  struct Geometry {
    int nSpe;
    int scored;
  };
  // Each spectrum is {3, 3} and the peptide {3, 8}, so a scored slot holds 1. Integer division
  // gives the blocks: 4100 / 64 = 64, scoring 4096; 130 / 64 = 2, scoring 128; 63 / 64 = 0,
  // scoring none.
  for (const Geometry g : {Geometry{4096, 4096}, Geometry{4100, 4096}, Geometry{63, 0}, Geometry{130, 128}}) {
    const int nPeak = 2;
    std::vector<double> spectra(static_cast<std::size_t>(g.nSpe) * nPeak, 3.0);
    const std::vector<double> peptides = {3.0, 8.0};
    const std::vector<double> scores = runSdp(peptides, spectra, 1, g.nSpe, nPeak, nPeak, 0.2,
                                              static_cast<unsigned>(g.nSpe / kernels::kSdpBlockWidth), g.nSpe);
    const auto written = std::count(scores.begin(), scores.end(), 1.0);
    EXPECT_EQ(written, g.scored) << g.nSpe << " spectra";
    EXPECT_TRUE(std::all_of(scores.begin() + g.scored, scores.end(), [](double v) { return v == kUnwritten; }))
        << g.nSpe << " spectra";
  }
}

// On sorted lists the kernel's score is the best host shared-peak count of
// that spectrum over all peptides: the two scorers must agree.
TEST(SdpKernel, AgreesWithTheHostCountOnSortedLists) {
  std::mt19937 random(2024);
  // Half-unit steps from 0 to 30 are exact in binary and give many repeated masses. With tolerance
  // 1.0 differences can fall right on the limit, while 0.2 and 0.0 accept equal masses only.
  std::uniform_int_distribution<int> mass(0, 60);
  const int nSpe = 128;
  const int nPep = 37;
  for (const auto& [nSpecPeak, nPepPeak, lfE] :
       {std::tuple{16, 6, 0.2}, std::tuple{5, 9, 1.0}, std::tuple{12, 12, 0.0}}) {
    auto sortedLists = [&](int lists, int peaks) {
      std::vector<host_scorer::PeakList> set(static_cast<std::size_t>(lists), host_scorer::PeakList(peaks));
      for (auto& list : set) {
        for (double& peak : list) peak = mass(random) * 0.5;
        std::sort(list.begin(), list.end());
      }
      return set;
    };
    const auto spectrumLists = sortedLists(nSpe, nSpecPeak);
    const auto peptideLists = sortedLists(nPep, nPepPeak);
    std::vector<double> spectra;
    std::vector<double> peptides;
    for (const auto& list : spectrumLists) spectra.insert(spectra.end(), list.begin(), list.end());
    for (const auto& list : peptideLists) peptides.insert(peptides.end(), list.begin(), list.end());
    const std::vector<double> scores =
        runSdp(peptides, spectra, nPep, nSpe, nPepPeak, nSpecPeak, lfE, nSpe / kernels::kSdpBlockWidth, nSpe);
    for (int s = 0; s < nSpe; ++s) {
      double best = 0;
      for (const auto& peptide : peptideLists)
        best = std::max(best, host_scorer::sharedPeakCount(spectrumLists[s], peptide, lfE));
      ASSERT_EQ(scores[s], best) << "spectrum " << s << " with " << nSpecPeak << " x " << nPepPeak << " peaks";
    }
  }
}

}  // namespace
