#pragma once
// The histogram of a spectrum's candidate cross-correlations, from which its
// E-values come; filled by the host search and the device kernels alike.

#include <cstdint>

#include "platform/host_device.h"

namespace scoring {

inline constexpr int scoreHistogramBins = 320;
inline constexpr double scoreHistogramBinWidth = 0.05;

// Scores at or below 0 share the first bin, and scores past the last bin's
// lower edge the last, so every candidate is counted.
SCORE_HOST_DEVICE inline int scoreHistogramBin(double crossCorrelation) {
  if (!(crossCorrelation > 0.0)) return 0;
  const double bin = crossCorrelation / scoreHistogramBinWidth;
  return bin >= scoreHistogramBins - 1 ? scoreHistogramBins - 1 : static_cast<int>(bin);
}

}  // namespace scoring
