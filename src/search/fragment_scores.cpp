#include "search/fragment_scores.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/shared_peak_merge.h"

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

// The project's one merge, with the window of the current ion. A dalton
// window is one value for all ions, so it takes the fixed form, which pays
// nothing per step; a ppm window is worked out for each ion as the tolerance
// defines it. Peaks and ions are finite and the tolerance is not negative, so
// "equal, or within the window" is "|peak - ion| within the window".
int sharedPeakCount(std::span<const double> peaks, std::span<const double> ions, const Tolerance& tolerance) {
  const int peakCount = static_cast<int>(peaks.size());
  const int ionCount = static_cast<int>(ions.size());
  if (tolerance.unit == Tolerance::Unit::dalton) {
    return peak_merge::sharedPeakMerge(peaks.data(), peakCount, ions.data(), ionCount,
                                       peak_merge::FixedWindow{tolerance.value});
  }
  return peak_merge::sharedPeakMerge(peaks.data(), peakCount, ions.data(), ionCount,
                                     [&tolerance](double ion) { return tolerance.halfWidth(ion); });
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
