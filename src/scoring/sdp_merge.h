#pragma once
// One SDP thread's work, callable from a kernel and from host code alike, so
// that a plain parallel loop over spectra can be timed against the launch of
// the same work.

#include "platform/host_device.h"
#include "scoring/shared_peak_merge.h"

namespace scoring {

// Shared-peak count of one peptide against one spectrum: the project's one
// merge, with the spectrum as its first list (a NaN on either side moves the
// spectrum on) and lfE as the window for every pair. Lists are read in stored
// order; nothing sorts or checks them.
SCORE_HOST_DEVICE inline double sdpPeptideCount(const double* peptide, const double* spectrum, int nPepPeak,
                                                int nSpecPeak, double lfE) {
  return scoring::sharedPeakMerge(spectrum, nSpecPeak, peptide, nPepPeak, scoring::FixedWindow{lfE});
}

// Best shared-peak count of one spectrum over all peptides.
SCORE_HOST_DEVICE inline double sdpBestCount(const double* plfPepDev, const double* spectrum, int nPep, int nPepPeak,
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

}  // namespace scoring
