#pragma once
// The shared-peak merges as they stood before the project had one merge,
// copied literally: the baselines that the product's scoring is timed
// against, so a change of the product's merge cannot move its own yardstick.

namespace bench {

// The host run's count, as its three cases read.
inline double threeCaseHostCount(const double* a, int lengthA, const double* b, int lengthB, double tolerance) {
  int count = 0;
  int i = 0;
  int j = 0;
  while (i < lengthA && j < lengthB) {
    const double x = a[i];
    const double y = b[j];
    if (x > y) {
      if (!(x - y <= tolerance)) {
        ++j;
        continue;
      }
    } else if (x != y) {
      if (!(y - x <= tolerance)) {
        ++i;
        continue;
      }
    }
    ++count;
    ++i;
    ++j;
  }
  return count;
}

// One SDP thread's count of one peptide, as its three cases read.
inline double threeCaseSdpCount(const double* peptide, const double* spectrum, int nPepPeak, int nSpecPeak,
                                double lfE) {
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

// One SDP thread's work: the best count of one spectrum over all peptides.
inline double threeCaseSdpBest(const double* peptides, const double* spectrum, int nPep, int nPepPeak, int nSpecPeak,
                               double lfE) {
  double best = 0.0;
  for (int k = 0; k < nPep; ++k) {
    const double count =
        threeCaseSdpCount(peptides + static_cast<long>(k) * nPepPeak, spectrum, nPepPeak, nSpecPeak, lfE);
    if (count > best) best = count;
  }
  return best;
}

}  // namespace bench
