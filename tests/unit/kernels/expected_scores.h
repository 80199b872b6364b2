#pragma once
// The kernel score written out from its definition, for expected values: a mass sum M, a decay sum K of
// exp(-0.9 * w) terms, and (M * pow(K, 0.5)) / (nPeak - 1), each operation in the stated order.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ksdp_test {

// w converted to double, times the double nearest -0.9, then exp.
inline double decayTerm(int windowCount) { return std::exp(static_cast<double>(windowCount) * -0.9); }

// Terms added from 0.0 in the order of the window positions.
inline double decaySumOf(const std::vector<int>& windowCounts) {
  double sum = 0.0;
  for (int count : windowCounts) sum += decayTerm(count);
  return sum;
}

// The product first, then one division.
inline double kernelScore(double massSum, double decaySum, int nPeak) {
  return (massSum * std::pow(decaySum, 0.5)) / static_cast<double>(nPeak - 1);
}

// Masses added from 0.0 in ascending position.
inline double sumInOrder(const std::vector<double>& masses) {
  double sum = 0.0;
  for (double mass : masses) sum += mass;
  return sum;
}

// The outcome of one peptide's peak walk as worked out by hand: ionTag[k] is '1' when peptide peak k found a
// spectrum peak in its window, matched[n] is '1' when spectrum peak n lay in some window.
struct WalkFlags {
  std::string ionTag;
  std::string matched;
};

inline int unmatchedCount(const std::string& ionTag) {
  return static_cast<int>(std::count(ionTag.begin(), ionTag.end(), '0'));
}

inline double matchedMassSum(const std::vector<double>& spectrum, const std::string& matched) {
  double sum = 0.0;
  for (std::size_t n = 0; n < spectrum.size(); ++n) {
    if (matched[n] == '1') sum += spectrum[n];
  }
  return sum;
}

// KSDP_2's count at window position t, as sets: all unmatched peptide peaks, plus the unmatched ones among
// the positions 3 .. min(t + 2, nPeak - 2) that have entered, less those among 0 .. t - 3 that have left.
inline int slidingWindowCount(const std::string& ionTag, int t) {
  const int nPeak = static_cast<int>(ionTag.size());
  auto unmatchedIn = [&](int first, int last) {
    int count = 0;
    for (int q = first; q <= last; ++q) count += ionTag[q] == '0' ? 1 : 0;
    return count;
  };
  return unmatchedCount(ionTag) + unmatchedIn(3, std::min(t + 2, nPeak - 2)) - unmatchedIn(0, t - 3);
}

// Positions 0 .. nPeak - 2, or position 0 alone for fewer than three peaks.
inline std::vector<int> slidingWindowCounts(const std::string& ionTag) {
  const int positions = std::max(static_cast<int>(ionTag.size()) - 1, 1);
  std::vector<int> counts;
  for (int t = 0; t < positions; ++t) counts.push_back(slidingWindowCount(ionTag, t));
  return counts;
}

// KSDP_B: the single term of the unmatched count.
inline double ksdpBScore(const std::vector<double>& spectrum, const WalkFlags& flags) {
  return kernelScore(matchedMassSum(spectrum, flags.matched), decayTerm(unmatchedCount(flags.ionTag)),
                     static_cast<int>(spectrum.size()));
}

// KSDP_2: one term per window position.
inline double ksdp2Score(const std::vector<double>& spectrum, const WalkFlags& flags) {
  return kernelScore(matchedMassSum(spectrum, flags.matched), decaySumOf(slidingWindowCounts(flags.ionTag)),
                     static_cast<int>(spectrum.size()));
}

}  // namespace ksdp_test
