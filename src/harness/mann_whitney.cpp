#include "harness/mann_whitney.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace harness {
namespace {

// The exact path's limits: scipy's (the smaller sample at most 8) and ours
// (n1 n2 at most a million). Within them the number of arrangements,
// C(n1 + n2, min) <= C(125008, 8) < 4e35, fits a signed 128-bit integer.
constexpr std::size_t kExactMaxSmaller = 8;
constexpr std::size_t kExactMaxProduct = 1'000'000;

using Count = __int128;

// P(U >= u) under the null hypothesis for samples of sizes `smaller` and
// `larger` without ties. The number of arrangements with U = k is the
// coefficient of q^k in the Gaussian binomial coefficient
// [larger + smaller choose smaller]_q = prod_{i=1..smaller} (1 - q^(larger + i)) / (1 - q^i),
// built one factor at a time; after factor i the table holds
// [larger + i choose i]_q, whose coefficients are whole and non-negative.
double exactUpperTail(std::size_t smaller, std::size_t larger, std::size_t u) {
  const std::size_t degree = smaller * larger;
  std::vector<Count> counts(degree + 1, 0);
  counts[0] = 1;
  for (std::size_t i = 1; i <= smaller; ++i) {
    const std::size_t times = larger + i;  // multiply by 1 - q^times
    if (times <= degree) {
      for (std::size_t k = degree; k >= times; --k) counts[k] -= counts[k - times];
    }
    for (std::size_t k = i; k <= degree; ++k) counts[k] += counts[k - i];  // divide by 1 - q^i
  }
  Count total = 0;
  Count tail = 0;
  for (std::size_t k = 0; k <= degree; ++k) {
    total += counts[k];
    if (k >= u) tail += counts[k];
  }
  return static_cast<double>(static_cast<long double>(tail) / static_cast<long double>(total));
}

void checkSample(std::span<const double> sample, const char* which) {
  if (sample.empty()) {
    throw std::invalid_argument(std::string("the Mann-Whitney U test needs values in the ") + which + " sample");
  }
  for (const double value : sample) {
    if (!std::isfinite(value)) {
      throw std::invalid_argument(std::string("a value of the ") + which + " sample is not a finite number");
    }
  }
}

}  // namespace

MannWhitneyResult mannWhitneyU(std::span<const double> first, std::span<const double> second) {
  checkSample(first, "first");
  checkSample(second, "second");
  const std::size_t n1 = first.size();
  const std::size_t n2 = second.size();
  const std::size_t n = n1 + n2;

  // (value, from the first sample), pooled and sorted.
  std::vector<std::pair<double, bool>> pooled;
  pooled.reserve(n);
  for (const double value : first) pooled.emplace_back(value, true);
  for (const double value : second) pooled.emplace_back(value, false);
  std::sort(pooled.begin(), pooled.end());

  double firstRankSum = 0.0;
  double tieTerm = 0.0;  // sum of t^3 - t over the groups of t tied values
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    while (end < n && pooled[end].first == pooled[start].first) ++end;
    // Positions start..end-1 hold ranks start+1..end; each gets their mean.
    const double rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2.0;
    for (std::size_t i = start; i < end; ++i) {
      if (pooled[i].second) firstRankSum += rank;
    }
    const auto t = static_cast<double>(end - start);
    tieTerm += t * t * t - t;
    start = end;
  }

  const double pairs = static_cast<double>(n1) * static_cast<double>(n2);
  const double u1 = firstRankSum - static_cast<double>(n1) * static_cast<double>(n1 + 1) / 2.0;
  const double u2 = pairs - u1;
  const double larger = std::max(u1, u2);

  MannWhitneyResult result{.u = u1, .uSecond = u2, .pValue = 1.0, .exact = false};
  const std::size_t smallerSize = std::min(n1, n2);
  if (tieTerm == 0.0 && smallerSize <= kExactMaxSmaller && n1 * n2 <= kExactMaxProduct) {
    // Without ties U is whole, so the rounding only drops the sum's noise.
    const auto u = static_cast<std::size_t>(std::llround(larger));
    result.pValue = std::min(1.0, 2.0 * exactUpperTail(smallerSize, std::max(n1, n2), u));
    result.exact = true;
    return result;
  }
  const auto total = static_cast<double>(n);
  const double variance = pairs / 12.0 * ((total + 1.0) - tieTerm / (total * (total - 1.0)));
  if (variance <= 0.0) return result;  // every value the same: no evidence either way
  const double z = (larger - pairs / 2.0 - 0.5) / std::sqrt(variance);
  // 2 (1 - Phi(z)) = erfc(z / sqrt(2)).
  result.pValue = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
  return result;
}

double smallestExactPValue(std::size_t n1, std::size_t n2) {
  const std::size_t smaller = std::min(n1, n2);
  const std::size_t larger = std::max(n1, n2);
  double arrangements = 1.0;  // C(larger + smaller, smaller)
  for (std::size_t i = 1; i <= smaller; ++i) {
    arrangements = arrangements * static_cast<double>(larger + i) / static_cast<double>(i);
  }
  return std::min(1.0, 2.0 / arrangements);
}

}  // namespace harness
