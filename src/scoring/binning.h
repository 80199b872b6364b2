#pragma once
// The cross-correlation's bins, shared by the host search and the device kernels.

#include <climits>
#include <cmath>  // floor, in the global namespace as device code has it

#include "platform/host_device.h"

namespace scoring {

// bin = floor(m/z / width + 1 - offset).
struct Binning {
  double width = 0.0;
  double offset = 0.0;
};

// The bin of an m/z, or -1 when it has none. Never decreases as m/z grows,
// so ions in ascending order give their bins in ascending order.
SCORE_HOST_DEVICE inline int binOf(double mz, const Binning& binning) {
  const double position = floor(mz / binning.width + 1.0 - binning.offset);
  // Out of range (or NaN) is no bin, rather than an undefined conversion.
  if (!(position >= 0.0 && position < static_cast<double>(INT_MAX))) return -1;
  return static_cast<int>(position);
}

}  // namespace scoring
