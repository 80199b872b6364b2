#pragma once
// The two-sided Mann-Whitney U test (Wilcoxon rank-sum test) of two
// independent samples, as scipy.stats.mannwhitneyu(x, y,
// alternative="two-sided") computes it with its default method "auto", which
// is what Google Benchmark's compare tool calls:
//
// - Ranks: both samples pooled and sorted; tied values get the mean of the
//   ranks they span. U of the first sample is its rank sum minus
//   n1 (n1 + 1) / 2, which is the number of pairs (a, b), a from the first
//   sample and b from the second, with a > b, plus half the pairs with
//   a == b. U of the second sample is n1 n2 - U.
// - Exact p-value when there are no ties and the smaller sample has at most
//   8 values (scipy's rule): the null distribution of U, every assignment of
//   the n1 + n2 ranks equally likely, counted exactly (the coefficients of the
//   Gaussian binomial coefficient [n1 + n2 choose n1] in q), and
//   p = 2 P(U >= max(U1, U2)), at most 1. One bound of ours beside scipy's:
//   only while n1 n2 <= 1,000,000, which keeps the counts within 128-bit
//   integers and the table small; above it the normal approximation is used.
// - Otherwise the normal approximation: mean n1 n2 / 2, variance
//   n1 n2 / 12 ((n + 1) - sum(t^3 - t) / (n (n - 1))) with n = n1 + n2 and t
//   the size of each group of tied values (the tie correction), continuity
//   correction 1/2: z = (max(U1, U2) - n1 n2 / 2 - 1/2) / sigma and
//   p = 2 (1 - Phi(z)), at most 1. When every value is the same (sigma 0),
//   p = 1.

#include <cstddef>
#include <span>

namespace harness {

struct MannWhitneyResult {
  double u;        // U of the first sample
  double uSecond;  // U of the second sample, n1 n2 - u
  double pValue;   // two-sided
  bool exact;      // from the exact null distribution, else the normal approximation
};

// Throws std::invalid_argument when a sample is empty or holds a value that
// is not finite.
MannWhitneyResult mannWhitneyU(std::span<const double> first, std::span<const double> second);

// The smallest two-sided p-value the exact test can give for samples of
// these sizes, 2 / C(n1 + n2, n1), at most 1: at or above the significance
// level, no outcome of samples this small can be significant.
double smallestExactPValue(std::size_t n1, std::size_t n2);

}  // namespace harness
