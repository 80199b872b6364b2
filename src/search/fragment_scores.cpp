#include "search/fragment_scores.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace search {
namespace {

// Each ion looks up its own window: the series of several charges
// interleave in m/z, so one forward cursor would miss peaks.
void matchSeries(const PreparedSpectrum& spectrum, std::span<const double> ions, const Tolerance& tolerance,
                 int& matched, double& intensity) {
  const std::vector<double>& mz = spectrum.mz;
  for (const double ion : ions) {
    const double halfWidth = tolerance.halfWidth(ion);
    auto peak = std::lower_bound(mz.begin(), mz.end(), ion - halfWidth);
    double best = 0.0;
    for (; peak != mz.end() && *peak <= ion + halfWidth; ++peak) {
      best = std::max(best, spectrum.intensity[static_cast<std::size_t>(peak - mz.begin())]);
    }
    if (best > 0.0) {
      ++matched;
      intensity += best;
    }
  }
}

}  // namespace

int sharedPeakCount(std::span<const double> peaks, std::span<const double> ions, const Tolerance& tolerance) {
  int count = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < peaks.size() && j < ions.size()) {
    const double peak = peaks[i];
    const double ion = ions[j];
    if (std::abs(peak - ion) <= tolerance.halfWidth(ion)) {
      ++count;
      ++i;
      ++j;
    } else if (peak < ion) {
      ++i;
    } else {
      ++j;
    }
  }
  return count;
}

HyperscoreTerms matchIons(const PreparedSpectrum& spectrum, std::span<const double> bIons,
                          std::span<const double> yIons, const Tolerance& tolerance) {
  HyperscoreTerms terms;
  matchSeries(spectrum, bIons, tolerance, terms.matchedB, terms.intensityB);
  matchSeries(spectrum, yIons, tolerance, terms.matchedY, terms.intensityY);
  return terms;
}

double hyperscore(const HyperscoreTerms& terms) {
  if (terms.matchedB + terms.matchedY == 0) return 0.0;
  return std::lgamma(terms.matchedB + 1.0) + std::lgamma(terms.matchedY + 1.0) +
         std::log1p(terms.intensityB + terms.intensityY);
}

}  // namespace search
