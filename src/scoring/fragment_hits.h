#pragma once
// The fragment-ion index's count of hits in one bucket, written once for
// the host search and the device kernels, so both count the same hits.

#include <cstdint>

#include "chemistry/masses.h"
#include "platform/host_device.h"
#include "scoring/tolerance.h"

namespace scoring {

// Stored m/z are floats; the windows widen by more than their rounding, so
// that the filter never misses an ion by it.
inline constexpr double fragmentRoundingMargin = 1e-6;

// One bucket of the index: `size` singly charged m/z values ascending, and
// the peptide of each, numbered from the bucket's first, `firstPeptide`.
struct FragmentBucket {
  const float* mz = nullptr;
  const std::uint16_t* peptideInBucket = nullptr;
  std::uint64_t size = 0;
  std::uint64_t firstPeptide = 0;
};

// The first of the bucket's ions at `from` or later not below `value`.
SCORE_HOST_DEVICE inline std::uint64_t firstIonNotBelow(const FragmentBucket& bucket, std::uint64_t from,
                                                        double value) {
  std::uint64_t count = bucket.size - from;
  while (count > 0) {
    const std::uint64_t half = count / 2;
    if (static_cast<double>(bucket.mz[from + half]) < value) {
      from += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return from;
}

// Into hits[position - first], for the peptides at positions first to
// first + count - 1 that the bucket holds: their ions of charges 1 to
// fragmentCharges within the tolerance of a peak, once per peak, up to the
// counter's limit. A peak at m/z carries a fragment of charge z whose
// singly charged m/z is z * m/z - (z - 1) * proton. Peaks ascend in m/z.
SCORE_HOST_DEVICE inline void countBucketHits(const FragmentBucket& bucket, const double* peakMz, int peakCount,
                                              const Tolerance& tolerance, int fragmentCharges, std::uint64_t first,
                                              std::uint64_t count, std::uint16_t* hits) {
  for (int charge = 1; charge <= fragmentCharges; ++charge) {
    const double z = charge;
    std::uint64_t cursor = 0;
    for (int p = 0; p < peakCount; ++p) {
      const double mz = peakMz[p];
      const double halfWidth = tolerance.halfWidth(mz) * (1.0 + fragmentRoundingMargin) + mz * fragmentRoundingMargin;
      const double low = z * (mz - halfWidth) - (z - 1.0) * chemistry::protonMass;
      const double high = z * (mz + halfWidth) - (z - 1.0) * chemistry::protonMass;
      cursor = firstIonNotBelow(bucket, cursor, low);
      for (std::uint64_t ion = cursor; ion < bucket.size && static_cast<double>(bucket.mz[ion]) <= high; ++ion) {
        // Unsigned: a peptide before `first` wraps past count.
        const std::uint64_t k = bucket.firstPeptide + bucket.peptideInBucket[ion] - first;
        if (k >= count) continue;
        if (hits[k] != UINT16_MAX) ++hits[k];
      }
    }
  }
}

}  // namespace scoring
