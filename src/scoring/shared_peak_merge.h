#pragma once
// The one shared-peak merge of the project: the console's host run, the SDP
// kernel and the real-data search all count through sharedPeakMerge. It is
// plain header code so that nvcc, the host backend's compile of the kernels
// and the g++-only libraries (host scorer, search) can all inline it without
// any of them linking another.

#include "platform/host_device.h"

// The host builds may scan runs with SIMD (SCORE_SIMD_MERGE, set by CMake for
// the host backend only); nvcc always compiles the scalar scans. The two forms
// live in differently named inline namespaces, so a translation unit built
// without the flag can never link against the other form's code.
#if defined(SCORE_SIMD_MERGE) && !defined(__CUDACC__)
#define SCORE_MERGE_SIMD_RUNS 1
#include <experimental/simd>
#endif

namespace scoring {
#if defined(SCORE_MERGE_SIMD_RUNS)
inline namespace simd_runs {
#else
inline namespace scalar_runs {
#endif

// The same tolerance for every pair: a plain value, so that the fixed-window
// merge pays nothing per step for the policy.
struct FixedWindow {
  double tolerance;
  SCORE_HOST_DEVICE double operator()(double /*secondPeak*/) const { return tolerance; }
};

// Whether the first list's peak x must move on against y: it lies below y by
// more than the window. A NaN on either side fails both comparisons, so NaN
// moves the first list on. !(x >= y) is "x < y, or a NaN".
SCORE_HOST_DEVICE inline bool firstMovesOn(double x, double y, double window) {
  return !(x >= y) && !(y - x <= window);
}

// Whether the second list's peak y must move on against x: x lies above it by more than the window.
SCORE_HOST_DEVICE inline bool secondMovesOn(double x, double y, double window) { return x > y && !(x - y <= window); }

// First index from i on whose peak stops the first list's run against y (or
// firstLength): each peak is tested exactly as firstMovesOn tests it, a
// vector of them at a time where SIMD is on.
SCORE_HOST_DEVICE inline int endOfFirstRun(const double* first, int i, int firstLength, double y, double w) {
#if defined(SCORE_MERGE_SIMD_RUNS)
  namespace stdx = std::experimental;
  using Lanes = stdx::native_simd<double>;
  constexpr int kLanes = static_cast<int>(Lanes::size());
  const Lanes ys(y);
  const Lanes ws(w);
  for (; kLanes <= firstLength - i; i += kLanes) {
    const Lanes xs(first + i, stdx::element_aligned);
    const auto stops = xs >= ys || ys - xs <= ws;
    if (stdx::any_of(stops)) return i + stdx::find_first_set(stops);
  }
#endif
  while (i < firstLength && firstMovesOn(first[i], y, w)) ++i;
  return i;
}

// First index from j on whose peak stops the second list's run against x (or
// secondLength). A window that changes with the peak is worked out peak by peak.
template <class Window>
SCORE_HOST_DEVICE inline int endOfSecondRun(const double* second, int j, int secondLength, double x, Window window) {
  while (j < secondLength && secondMovesOn(x, second[j], window(second[j]))) ++j;
  return j;
}

// With one window for all peaks, the scan can take a vector of them at a time.
SCORE_HOST_DEVICE inline int endOfSecondRun(const double* second, int j, int secondLength, double x,
                                            FixedWindow window) {
  const double w = window.tolerance;
#if defined(SCORE_MERGE_SIMD_RUNS)
  namespace stdx = std::experimental;
  using Lanes = stdx::native_simd<double>;
  constexpr int kLanes = static_cast<int>(Lanes::size());
  const Lanes xs(x);
  const Lanes ws(w);
  for (; kLanes <= secondLength - j; j += kLanes) {
    const Lanes ys(second + j, stdx::element_aligned);
    const auto stops = !(xs > ys) || xs - ys <= ws;
    if (stdx::any_of(stops)) return j + stdx::find_first_set(stops);
  }
#endif
  while (j < secondLength && secondMovesOn(x, second[j], w)) ++j;
  return j;
}

// Whether x and y match: neither list moves on.
SCORE_HOST_DEVICE inline bool peaksMatch(double x, double y, double window) {
  return !firstMovesOn(x, y, window) && !secondMovesOn(x, y, window);
}

// How many pairs match one after the other from (i, j), where the pair at
// (i, j) is known to match: a match moves both lists on, so pair k of the
// run is (i + k, j + k). Equal runs are long in lists with many repeated
// peaks (the host run's lists start with dozens of zeros).
template <class Window>
SCORE_HOST_DEVICE inline int lengthOfMatchRun(const double* first, int i, int firstLength, const double* second, int j,
                                              int secondLength, Window window) {
  int k = 1;
  while (i + k < firstLength && j + k < secondLength &&
         peaksMatch(first[i + k], second[j + k], window(second[j + k]))) {
    ++k;
  }
  return k;
}

// With one window for all pairs, a vector of pairs is tested at a time.
SCORE_HOST_DEVICE inline int lengthOfMatchRun(const double* first, int i, int firstLength, const double* second, int j,
                                              int secondLength, FixedWindow window) {
  const double w = window.tolerance;
  int k = 1;
#if defined(SCORE_MERGE_SIMD_RUNS)
  namespace stdx = std::experimental;
  using Lanes = stdx::native_simd<double>;
  constexpr int kLanes = static_cast<int>(Lanes::size());
  const Lanes ws(w);
  // Lengths are compared by difference, so no index sum can pass INT_MAX.
  for (; kLanes <= firstLength - i - k && kLanes <= secondLength - j - k; k += kLanes) {
    const Lanes xs(first + i + k, stdx::element_aligned);
    const Lanes ys(second + j + k, stdx::element_aligned);
    // The negation of peaksMatch, lane by lane: one list or the other moves on.
    const auto ends = (!(xs >= ys) && !(ys - xs <= ws)) || (xs > ys && !(xs - ys <= ws));
    if (stdx::any_of(ends)) return k + stdx::find_first_set(ends);
  }
#endif
  while (i + k < firstLength && j + k < secondLength && peaksMatch(first[i + k], second[j + k], w)) ++k;
  return k;
}

// Number of pairs that a greedy merge of `first` and `second` matches: the
// current peaks match when equal or at most window(second peak) apart, and
// both move on; otherwise the smaller one moves on (the first, on a NaN).
// Lists are read in stored order; nothing sorts or checks them, and every
// input gives the count of the three-case merge step by step, because each
// state takes exactly the step that merge would take. The runs (one list
// moving on while the other's peak and window stay in registers, then a
// stretch of matches) only regroup those steps so the common cases loop
// tightly, and vector-wide where SIMD is on.
template <class Window>
SCORE_HOST_DEVICE inline int sharedPeakMerge(const double* first, int firstLength, const double* second,
                                             int secondLength, Window window) {
  if (firstLength <= 0 || secondLength <= 0) return 0;
  int count = 0;
  int i = 0;
  int j = 0;
  double x = first[0];
  double y = second[0];
  double w = window(y);
  for (;;) {
    // The current peak is tested on its own, so a run that ends at once costs
    // one comparison rather than a vector scan.
    if (firstMovesOn(x, y, w)) {
      i = endOfFirstRun(first, i + 1, firstLength, y, w);
      if (i == firstLength) return count;
      x = first[i];
    }
    if (secondMovesOn(x, y, w)) {
      j = endOfSecondRun(second, j + 1, secondLength, x, window);
      if (j == secondLength) return count;
      y = second[j];
      w = window(y);
      // y grew past x's window from below, or landed within it: the first list may have to move again.
      continue;
    }
    const int matched = lengthOfMatchRun(first, i, firstLength, second, j, secondLength, window);
    count += matched;
    i += matched;
    j += matched;
    if (i == firstLength || j == secondLength) return count;
    x = first[i];
    y = second[j];
    w = window(y);
  }
}

#if defined(SCORE_MERGE_SIMD_RUNS)
}  // namespace simd_runs
#else
}  // namespace scalar_runs
#endif
}  // namespace scoring
