#pragma once
// One SDP thread's work, callable from a kernel and from host code alike, so
// that a plain parallel loop over spectra can be timed against the launch of
// the same work.

#include <cuda_runtime.h>

namespace gpu {

// Shared-peak count of one peptide against one spectrum: a merge in which the
// list with the smaller current peak moves on, and both move on when the
// peaks lie within lfE (equal peaks always count). Lists are read in stored
// order; nothing sorts or checks them.
__host__ __device__ inline double sdpPeptideCount(const double* peptide, const double* spectrum, int nPepPeak,
                                                  int nSpecPeak, double lfE) {
  double count = 0.0;
  int i = 0;
  int j = 0;
  while (i < nPepPeak && j < nSpecPeak) {
    const double p = peptide[i];
    const double q = spectrum[j];
    if (q == p) {
      count += 1.0;
      ++i;
      ++j;
    } else if (q > p) {
      if (q - p <= lfE) {
        count += 1.0;
        ++i;
        ++j;
      } else {
        ++i;
      }
    } else {
      // q < p, or a NaN on either side: moving the spectrum on keeps every
      // thread finite and treats NaN as the host count does.
      if (p - q <= lfE) {
        count += 1.0;
        ++i;
        ++j;
      } else {
        ++j;
      }
    }
  }
  return count;
}

// Best shared-peak count of one spectrum over all peptides.
__host__ __device__ inline double sdpBestCount(const double* plfPepDev, const double* spectrum, int nPep,
                                               int nPepPeak, int nSpecPeak, double lfE) {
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
