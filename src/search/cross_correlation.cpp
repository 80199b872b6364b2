#include "search/cross_correlation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace search {
namespace {

// Square-rooted intensities, the most intense per bin.
std::vector<double> binnedIntensities(const PreparedSpectrum& spectrum, const CrossCorrelationSpectrum& bins,
                                      std::size_t binCount) {
  std::vector<double> binned(binCount, 0.0);
  for (std::size_t k = 0; k < spectrum.mz.size(); ++k) {
    const int bin = bins.bin(spectrum.mz[k]);
    if (bin < 0 || static_cast<std::size_t>(bin) >= binCount) continue;
    binned[static_cast<std::size_t>(bin)] =
        std::max(binned[static_cast<std::size_t>(bin)], std::sqrt(spectrum.intensity[k]));
  }
  return binned;
}

// Each of the windows over the occupied bins scaled to the window maximum,
// after the grass below a fraction of the highest peak is dropped.
void normaliseWindows(std::vector<double>& binned) {
  std::size_t lastOccupied = 0;
  double highest = 0.0;
  for (std::size_t b = 0; b < binned.size(); ++b) {
    if (binned[b] > 0.0) lastOccupied = b;
    highest = std::max(highest, binned[b]);
  }
  const double grass = crossCorrelationGrassFraction * highest;
  const std::size_t width = lastOccupied / crossCorrelationWindows + 1;
  for (std::size_t start = 0; start <= lastOccupied; start += width) {
    const std::size_t end = std::min(start + width, binned.size());
    double windowHighest = 0.0;
    for (std::size_t b = start; b < end; ++b) windowHighest = std::max(windowHighest, binned[b]);
    for (std::size_t b = start; b < end; ++b) {
      binned[b] = binned[b] > grass ? binned[b] * (crossCorrelationWindowMaximum / windowHighest) : 0.0;
    }
  }
}

// y[b] = x[b] - (sum of x over b-75..b+75 without b) / 150, with a running
// window sum so the cost is linear in the bins.
std::vector<double> subtractBackground(const std::vector<double>& x) {
  const auto count = static_cast<std::ptrdiff_t>(x.size());
  const std::ptrdiff_t offset = crossCorrelationBackgroundOffset;
  std::vector<double> prefix(x.size() + 1, 0.0);
  for (std::size_t b = 0; b < x.size(); ++b) prefix[b + 1] = prefix[b] + x[b];
  std::vector<double> y(x.size());
  for (std::ptrdiff_t b = 0; b < count; ++b) {
    const std::ptrdiff_t low = std::max<std::ptrdiff_t>(0, b - offset);
    const std::ptrdiff_t high = std::min(count, b + offset + 1);
    const auto ub = static_cast<std::size_t>(b);
    const double neighbours = prefix[static_cast<std::size_t>(high)] - prefix[static_cast<std::size_t>(low)] - x[ub];
    y[ub] = x[ub] - neighbours / (2.0 * static_cast<double>(offset));
  }
  return y;
}

}  // namespace

CrossCorrelationSpectrum::CrossCorrelationSpectrum(const PreparedSpectrum& spectrum, const scoring::Binning& binning,
                                                   double maxMz)
    : binning_(binning) {
  std::vector<double> binned = binnedIntensities(spectrum, *this, static_cast<std::size_t>(binCount(binning, maxMz)));
  normaliseWindows(binned);
  values_ = subtractBackground(binned);
}

int CrossCorrelationSpectrum::binCount(const scoring::Binning& binning, double maxMz) {
  return std::max(scoring::binOf(maxMz, binning), 0) + 1;
}

}  // namespace search
