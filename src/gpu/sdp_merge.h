#pragma once
// One SDP thread's work, callable from a kernel and from host code alike, so
// that a plain parallel loop over spectra can be timed against the launch of
// the same work.

#include <cuda_runtime.h>

#include "platform/shared_peak_merge.h"

namespace gpu {

// Shared-peak count of one peptide against one spectrum: the project's one
// merge, with the spectrum as its first list (a NaN on either side moves the
// spectrum on) and lfE as the window for every pair. Lists are read in stored
// order; nothing sorts or checks them.
__host__ __device__ inline double sdpPeptideCount(const double* peptide, const double* spectrum, int nPepPeak,
                                                  int nSpecPeak, double lfE) {
  return peak_merge::sharedPeakMerge(spectrum, nSpecPeak, peptide, nPepPeak, peak_merge::FixedWindow{lfE});
}

// Best shared-peak count of one spectrum over all peptides.
__host__ __device__ inline double sdpBestCount(const double* plfPepDev, const double* spectrum, int nPep, int nPepPeak,
                                               int nSpecPeak, double lfE) {
  double best = 0.0;
  for (int k = 0; k < nPep; ++k) {
    // A 32-bit product, as the kernels index: callers keep every element index below 2^31.
    const double* peptide = plfPepDev + k * nPepPeak;  // NOLINT(bugprone-implicit-widening-of-multiplication-result)
    const double count = sdpPeptideCount(peptide, spectrum, nPepPeak, nSpecPeak, lfE);
    if (count > best) best = count;
  }
  return best;
}

}  // namespace gpu
