// SDP_SPLIT against SDP on the host backend: the same scores, bit for bit, for every input in the table,
// whatever the number of parts, and nothing written outside the score and partial buffers.

#include <cuda_host/backend.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gpu/kernels/Score_kernel.h"
#include "ksdp_launch.h"

namespace {

using ksdp_test::sameScores;

constexpr double kUnwritten = -7.25;
constexpr int kGuardSlots = 64;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A device buffer with kGuardSlots slots of kUnwritten on either side of its contents, so that a write
// outside them shows when it is read back.
class GuardedArray {
 public:
  explicit GuardedArray(const std::vector<double>& contents) : size_(contents.size()) {
    std::vector<double> host(kGuardSlots, kUnwritten);
    host.insert(host.end(), contents.begin(), contents.end());
    host.insert(host.end(), kGuardSlots, kUnwritten);
    EXPECT_EQ(cudaMalloc(&base_, sizeof(double) * host.size()), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(base_, host.data(), sizeof(double) * host.size(), cudaMemcpyHostToDevice), cudaSuccess);
  }
  ~GuardedArray() { cudaFree(base_); }
  GuardedArray(const GuardedArray&) = delete;
  GuardedArray& operator=(const GuardedArray&) = delete;

  double* data() const { return base_ + kGuardSlots; }

  // The contents; a changed guard slot fails the calling test.
  std::vector<double> download() const {
    std::vector<double> host(size_ + 2 * kGuardSlots);
    EXPECT_EQ(cudaMemcpy(host.data(), base_, sizeof(double) * host.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    const std::vector<double> untouched(kGuardSlots, kUnwritten);
    EXPECT_TRUE(sameScores({host.begin(), host.begin() + kGuardSlots}, untouched)) << "a write before the buffer";
    EXPECT_TRUE(sameScores({host.end() - kGuardSlots, host.end()}, untouched)) << "a write after the buffer";
    return {host.begin() + kGuardSlots, host.end() - kGuardSlots};
  }

 private:
  std::size_t size_;
  double* base_ = nullptr;
};

struct SdpInput {
  std::vector<double> peptides;  // nPep rows of nPepPeak masses
  std::vector<double> spectra;   // a row of nSpecPeak masses for every thread the grid starts
  int nPep;
  int nSpe;  // spectra scored by the caller's count; rows past it are padding
  int nPepPeak;
  int nSpecPeak;
  double lfE;
  unsigned blocks;  // of kernels::kSdpBlockWidth threads, along the spectra
};

int scoreSlots(const SdpInput& input) {
  return std::max(input.nSpe, static_cast<int>(input.blocks) * kernels::kSdpBlockWidth);
}

std::vector<double> runSdp(const SdpInput& input) {
  const GuardedArray peptides(input.peptides);
  const GuardedArray spectra(input.spectra);
  const GuardedArray scores(std::vector<double>(static_cast<std::size_t>(scoreSlots(input)), kUnwritten));
  kernels::launchSDP(dim3(input.blocks), dim3(kernels::kSdpBlockWidth), peptides.data(), spectra.data(), input.nPep,
                     input.nSpe, input.nPepPeak, input.nSpecPeak, input.lfE, scores.data());
  return scores.download();
}

// The partial buffer is exactly the 64 * grid.x * grid.y doubles the launch entry asks for, guarded.
std::vector<double> runSdpSplit(const SdpInput& input, unsigned parts) {
  const GuardedArray peptides(input.peptides);
  const GuardedArray spectra(input.spectra);
  const GuardedArray scores(std::vector<double>(static_cast<std::size_t>(scoreSlots(input)), kUnwritten));
  const std::size_t partialSlots = std::size_t{input.blocks} * kernels::kSdpBlockWidth * parts;
  const GuardedArray partials(std::vector<double>(partialSlots, kUnwritten));
  kernels::launchSDP_SPLIT(dim3(input.blocks, parts), dim3(kernels::kSdpBlockWidth), peptides.data(), spectra.data(),
                           input.nPep, input.nSpe, input.nPepPeak, input.nSpecPeak, input.lfE, partials.data(),
                           scores.data());
  partials.download();  // for its guard checks
  return scores.download();
}

// `lists` rows of `peaks` masses on a half-unit grid, so that pairs meet at distances 0, 0.5, 1, ...
std::vector<double> drawLists(std::mt19937& random, int lists, int peaks, bool sorted) {
  std::uniform_int_distribution<int> mass(0, 40);
  std::vector<double> masses;
  for (int list = 0; list < lists; ++list) {
    std::vector<double> row(static_cast<std::size_t>(peaks));
    for (double& peak : row) peak = mass(random) * 0.5;
    if (sorted) std::sort(row.begin(), row.end());
    masses.insert(masses.end(), row.begin(), row.end());
  }
  return masses;
}

// Every `stride`-th mass, from `offset`, replaced by `value`.
std::vector<double> withEvery(std::vector<double> masses, std::size_t offset, std::size_t stride, double value) {
  for (std::size_t n = offset; n < masses.size(); n += stride) masses[n] = value;
  return masses;
}

struct SplitCase {
  std::string name;
  int nPep;
  int nSpe;
  int nPepPeak;
  int nSpecPeak;
  double lfE;
  bool sorted;
  std::vector<unsigned> parts;        // each run against SDP; 0 stands for the runner's choice, sdpSplitParts(nPep)
  std::vector<double> nanOrInf = {};  // values written over every 5th peptide and 7th spectrum mass
  unsigned blocks = 0;                // 0: enough to cover nSpe
};

SdpInput inputOf(const SplitCase& c, std::mt19937& random) {
  const auto coveringBlocks = static_cast<unsigned>((c.nSpe + kernels::kSdpBlockWidth - 1) / kernels::kSdpBlockWidth);
  const unsigned blocks = c.blocks > 0 ? c.blocks : coveringBlocks;
  const int rows = std::max(c.nSpe, static_cast<int>(blocks) * kernels::kSdpBlockWidth);
  SdpInput input{.peptides = drawLists(random, std::max(c.nPep, 0), c.nPepPeak, c.sorted),
                 .spectra = drawLists(random, c.nSpe, c.nSpecPeak, c.sorted),
                 .nPep = c.nPep,
                 .nSpe = c.nSpe,
                 .nPepPeak = c.nPepPeak,
                 .nSpecPeak = c.nSpecPeak,
                 .lfE = c.lfE,
                 .blocks = blocks};
  for (std::size_t k = 0; k < c.nanOrInf.size(); ++k) {
    input.peptides = withEvery(input.peptides, k, 5, c.nanOrInf[k]);
    input.spectra = withEvery(input.spectra, k + 1, 7, c.nanOrInf[k]);
  }
  input.spectra.resize(static_cast<std::size_t>(rows) * c.nSpecPeak, 0.0);  // rows for the threads past nSpe
  return input;
}

TEST(SdpSplitKernel, MatchesSdpBitForBit) {
  const std::vector<SplitCase> cases = {
      {"sorted lists, 100 spectra across two blocks", 37, 100, 6, 16, 0.2, true, {0, 1, 2, 5, 36, 37}},
      {"unsorted lists", 41, 70, 8, 12, 0.5, false, {0, 3, 4, 7}},
      {"NaN and infinite peaks", 29, 65, 5, 9, 0.5, true, {0, 2, 3, 29}, {kNan, kInf, -kInf}},
      {"NaN tolerance: equal masses only", 23, 64, 6, 10, kNan, true, {0, 2, 5}},
      {"negative tolerance", 23, 64, 6, 10, -1.0, true, {0, 4}},
      {"infinite tolerance: every step a match", 23, 64, 6, 10, kInf, false, {0, 3}},
      {"negative infinite tolerance", 23, 64, 6, 10, -kInf, true, {0, 3}},
      {"no peptides", 0, 64, 4, 4, 0.2, true, {0, 1, 3}},
      {"a negative peptide count", -5, 64, 4, 4, 0.2, true, {0, 2}},
      {"the most negative peptide count", INT_MIN, 64, 4, 4, 0.2, true, {0, 2}},
      {"one peptide, more parts than peptides", 1, 64, 4, 6, 0.5, true, {0, 2, 9}},
      {"an odd peptide count in two parts", 7, 64, 4, 6, 0.5, true, {2, 3, 6}},
      {"a whole part of 64", 64, 64, 4, 8, 0.5, true, {0, 2}},
      {"one more than a part", 65, 64, 4, 8, 0.5, true, {0, 64, 65}},
      {"many parts", 1000, 64, 3, 8, 0.5, true, {0, 999, 1000, 1001}},
      {"no peptide peaks", 9, 64, 0, 5, 0.2, true, {0, 2}},
      {"no spectrum peaks", 9, 64, 5, 0, 0.2, true, {0, 2}},
      {"one spectrum", 50, 1, 4, 8, 0.5, true, {0, 7}},
      {"fewer blocks than spectra keep the fill", 20, 130, 4, 8, 0.5, true, {0, 3}, {}, 1},
      {"more blocks than spectra", 20, 3, 4, 8, 0.5, true, {0, 3}, {}, 3},
  };
  std::mt19937 random(2026);
  for (const SplitCase& c : cases) {
    const SdpInput input = inputOf(c, random);
    const std::vector<double> expected = runSdp(input);
    for (const unsigned requested : c.parts) {
      const unsigned parts = requested > 0 ? requested : static_cast<unsigned>(kernels::sdpSplitParts(c.nPep));
      SCOPED_TRACE(c.name + ", " + std::to_string(parts) + " parts");
      EXPECT_TRUE(sameScores(runSdpSplit(input, parts), expected));
    }
  }
}

// The table above holds SDP_SPLIT to SDP; this holds both to counts worked by hand, so that a case where
// both write nothing or the same wrong value cannot pass. Peptide k is (k, k + 1, ...); the spectrum is
// (10, 11, 12), so peptide 10 alone shares three peaks.
TEST(SdpSplitKernel, BestPeptideInAnyPart) {
  struct Row {
    int nPep;
    unsigned parts;
    double expected;
  };
  for (const Row row :
       {Row{11, 1, 3}, Row{11, 2, 3}, Row{11, 4, 3}, Row{11, 11, 3}, Row{10, 3, 2}, Row{9, 3, 1}, Row{8, 5, 0}}) {
    SCOPED_TRACE(std::to_string(row.nPep) + " peptides in " + std::to_string(row.parts) + " parts");
    std::vector<double> peptides;
    for (int k = 0; k < row.nPep; ++k) peptides.insert(peptides.end(), {1.0 * k, k + 1.0, k + 2.0});
    const SdpInput input{.peptides = peptides,
                         .spectra = ksdp_test::repeatRow({10, 11, 12}, kernels::kSdpBlockWidth),
                         .nPep = row.nPep,
                         .nSpe = kernels::kSdpBlockWidth,
                         .nPepPeak = 3,
                         .nSpecPeak = 3,
                         .lfE = 0.2,
                         .blocks = 1};
    const std::vector<double> expected(kernels::kSdpBlockWidth, row.expected);
    EXPECT_TRUE(sameScores(runSdp(input), expected));
    EXPECT_TRUE(sameScores(runSdpSplit(input, row.parts), expected));
  }
}

// A refused configuration launches neither kernel, so the score buffer keeps its fill.
TEST(SdpSplitKernel, ARefusedGridWritesNothing) {
  struct Grid {
    unsigned blocks;
    unsigned parts;
  };
  for (const Grid grid : {Grid{0, 2}, Grid{1, 0}, Grid{0, 0}}) {
    SCOPED_TRACE(std::to_string(grid.blocks) + " x " + std::to_string(grid.parts) + " blocks");
    const SdpInput input{.peptides = {1, 2, 3, 4},
                         .spectra = ksdp_test::repeatRow({1, 2}, kernels::kSdpBlockWidth),
                         .nPep = 2,
                         .nSpe = kernels::kSdpBlockWidth,
                         .nPepPeak = 2,
                         .nSpecPeak = 2,
                         .lfE = 0.2,
                         .blocks = grid.blocks};
    EXPECT_TRUE(sameScores(runSdpSplit(input, grid.parts), std::vector<double>(kernels::kSdpBlockWidth, kUnwritten)));
  }
}

TEST(SdpSplitKernel, PartsTheRunnerLaunches) {
  struct Row {
    int nPep;
    int parts;
  };
  for (const Row row :
       {Row{INT_MIN, 1}, Row{-1, 1}, Row{0, 1}, Row{1, 1}, Row{64, 1}, Row{65, 2}, Row{128, 2}, Row{4096, 64},
        Row{4097, 65}, Row{64 * 65535, 65535}, Row{64 * 65535 + 1, 65535}, Row{INT_MAX, 65535}}) {
    EXPECT_EQ(kernels::sdpSplitParts(row.nPep), row.parts) << row.nPep << " peptides";
  }
}

TEST(SdpSplitKernel, BothLaunchesAreRegisteredByName) {
  const std::vector<std::string> registered = cuda_host::registeredKernelNames();
  for (const char* name : {"SDP_SPLIT", "SDP_SPLIT_REDUCE"})
    EXPECT_NE(std::find(registered.begin(), registered.end(), name), registered.end()) << name;
}

}  // namespace
