/*
 * Reduces a spectrum to its strongest peaks by sorting peak numbers, not the peaks, so that each
 * m/z stays with its intensity.
 */
#include "search/spectrum_preparation.h"

#include <algorithm>
#include <cstddef>

namespace search {

PreparedSpectrum prepareSpectrum(const msdata::Spectrum& spectrum, int topPeaks) {
  std::vector<std::size_t> order;
  order.reserve(spectrum.mz.size());
  for (std::size_t k = 0; k < spectrum.mz.size(); ++k) {
    if (spectrum.intensity[k] > 0.0) order.push_back(k);
  }
  const auto most = [&spectrum](std::size_t a, std::size_t b) {
    if (spectrum.intensity[a] != spectrum.intensity[b]) return spectrum.intensity[a] > spectrum.intensity[b];
    // The peak number settles full ties, so the choice of peaks does not hang on the sort.
    return spectrum.mz[a] != spectrum.mz[b] ? spectrum.mz[a] < spectrum.mz[b] : a < b;
  };
  // A negative topPeaks counts as 0 and keeps nothing.
  const std::size_t kept = std::min(order.size(), static_cast<std::size_t>(std::max(topPeaks, 0)));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(), most);
  order.resize(kept);
  std::sort(order.begin(), order.end(), [&spectrum](std::size_t a, std::size_t b) {
    return spectrum.mz[a] != spectrum.mz[b] ? spectrum.mz[a] < spectrum.mz[b] : a < b;
  });

  PreparedSpectrum prepared;
  double highest = 0.0;
  for (const std::size_t k : order) highest = std::max(highest, spectrum.intensity[k]);
  for (const std::size_t k : order) {
    prepared.mz.push_back(spectrum.mz[k]);
    // Kept intensities 50 and 200 become 25 and 100. The divisor is above zero, as only positive
    // intensities got into the order.
    prepared.intensity.push_back(spectrum.intensity[k] / highest * basePeakIntensity);
  }
  return prepared;
}

}  // namespace search
