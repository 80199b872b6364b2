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

// How many of `count` counters hold more than `threshold`.
SCORE_HOST_DEVICE inline std::uint64_t countAbove(const std::uint16_t* hits, std::uint64_t count,
                                                  std::uint16_t threshold) {
  std::uint64_t above = 0;
  for (std::uint64_t k = 0; k < count; ++k) above += hits[k] > threshold ? 1 : 0;
  return above;
}

// The lowest count still kept when the `keep` most counted of `count`
// counters are, and how many counters hold more than it.
struct KeptThreshold {
  std::uint16_t threshold = 1;
  std::uint64_t above = 0;
};

// The threshold is the largest t for which at least `keep` counters hold t
// or more, and never below 1, so that a counter with no hit is never kept.
// Found a byte at a time, so that it needs no histogram of every count; the
// bytes' counts give the number above it too, which saves a pass.
SCORE_HOST_DEVICE inline KeptThreshold keptThreshold(const std::uint16_t* hits, std::uint64_t count,
                                                     std::uint64_t keep) {
  std::uint64_t above = 0;  // counters above the high byte chosen
  unsigned high = 0;
  bool found = false;
  {
    std::uint64_t perByte[256] = {};
    for (std::uint64_t k = 0; k < count; ++k) ++perByte[hits[k] >> 8U];
    for (int b = 255; b >= 0 && !found; --b) {
      if (above + perByte[b] >= keep) {
        high = static_cast<unsigned>(b);
        found = true;
      } else {
        above += perByte[b];
      }
    }
  }
  if (!found) return {1, countAbove(hits, count, 1)};  // fewer counters than kept
  std::uint64_t perByte[256] = {};
  for (std::uint64_t k = 0; k < count; ++k) {
    if ((hits[k] >> 8U) == high) ++perByte[hits[k] & 0xFFU];
  }
  for (int b = 255; b >= 0; --b) {
    if (above + perByte[b] >= keep) {
      const unsigned threshold = (high << 8U) | static_cast<unsigned>(b);
      if (threshold >= 1) return {static_cast<std::uint16_t>(threshold), above};
      // Nought is raised to 1: those above 1 are those above nought but the ones at 1.
      return {1, above - perByte[1]};
    }
    above += perByte[b];
  }
  return {1, countAbove(hits, count, 1)};
}

// Into kept, ascending, the positions first + k of the `keep` counters with
// the most hits, ties to the lower position, none with no hit; returns how
// many there are.
SCORE_HOST_DEVICE inline std::uint64_t keepMostHits(const std::uint16_t* hits, std::uint64_t count, std::uint64_t first,
                                                    std::uint64_t keep, std::uint64_t* kept) {
  if (keep == 0 || count == 0) return 0;
  const KeptThreshold chosen = keptThreshold(hits, count, keep);
  const std::uint16_t threshold = chosen.threshold;
  std::uint64_t atThresholdLeft = keep - chosen.above;
  std::uint64_t size = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    if (hits[k] > threshold) {
      kept[size++] = first + k;
    } else if (hits[k] == threshold && atThresholdLeft > 0) {
      kept[size++] = first + k;
      --atThresholdLeft;
    }
  }
  return size;
}

}  // namespace scoring
