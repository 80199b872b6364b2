#pragma once
// Runs one KSDP-family launch on flat host arrays and compares scores bit for bit.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gpu/kernels/Score_kernel.h"

namespace ksdp_test {

// What the score buffer holds before every launch, so that what no thread wrote shows.
inline constexpr double kUnwritten = -7.25;

struct KsdpInput {
  std::vector<double> peptides = {};  // nPep rows of nPeak masses
  std::vector<double> spectra = {};   // a row of nPeak masses for every spectrum a started thread scores
  int nPep = 1;
  int nPeak = 0;
  int scoreRows = 32;                      // spectrum rows of the score matrix
  unsigned blocks = 1;                     // of kernels::kKsdpBlockWidth threads
  std::optional<int> nSpe = std::nullopt;  // handed to the kernel as it is; scoreRows when not given
  int nIronType = 0;
};

// Uploads both peak arrays, fills the score buffer with kUnwritten, launches and returns the score matrix
// (scoreRows rows of nPep, empty when nPep <= 0). Guard slots on either side of the matrix catch writes
// outside it and fail the calling test.
std::vector<double> runKsdp(kernels::KsdpLaunch launch, const KsdpInput& input);

// Element by element the same bits, so -0.0 differs from 0.0; any NaN matches any NaN, because which NaN an
// invalid operation yields is the hardware's choice.
::testing::AssertionResult sameScores(const std::vector<double>& actual, const std::vector<double>& expected);

// `count` copies of `row`, back to back.
std::vector<double> repeatRow(const std::vector<double>& row, int count);

}  // namespace ksdp_test
