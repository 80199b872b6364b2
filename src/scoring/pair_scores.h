#pragma once
// The scores of one spectrum against one candidate peptide, written once for
// the host search and the device kernels: the same operations in the same
// order, so both paths give the same bits.

#include <cmath>  // lgamma and log1p, in the global namespace as device code has them

#include "chemistry/fragment_mz.h"
#include "platform/host_device.h"
#include "scoring/binning.h"
#include "scoring/shared_peak_merge.h"
#include "scoring/tolerance.h"

namespace scoring {

// The highest fragment charge a search may ask for; it bounds a pair's ion series.
inline constexpr int maxFragmentChargeLimit = 10;

// A prepared spectrum as the scores read it: peaks in ascending m/z.
struct SpectrumPeaks {
  const double* mz = nullptr;
  const double* intensity = nullptr;
  int count = 0;
  Tolerance fragmentTolerance;
};

// The background-subtracted bins the cross-correlation sums.
struct CrossCorrelationBins {
  const double* values = nullptr;
  int count = 0;
  Binning binning;
};

// A candidate's fragment neutral masses (chemistry::fragmentNeutralMasses):
// `count` b and `count` y masses, each series ascending.
struct FragmentMasses {
  const double* b = nullptr;
  const double* y = nullptr;
  int count = 0;
};

// What the hyperscore is made of: for each theoretical ion, the most intense
// peak within the tolerance, if any, counts it as matched and adds its intensity.
struct HyperscoreTerms {
  int matchedB = 0;
  int matchedY = 0;
  double intensityB = 0.0;
  double intensityY = 0.0;
};

struct PairScores {
  int matchedPeaks = 0;
  double crossCorrelation = 0.0;
  double hyperscore = 0.0;
};

// The ppm window of each ion, as the tolerance defines it.
struct RelativeWindow {
  Tolerance tolerance;
  SCORE_HOST_DEVICE double operator()(double ion) const { return tolerance.halfWidth(ion); }
};

// Spectrum peaks and theoretical ions (both ascending) that the project's one
// greedy merge pairs. A dalton window is one value for all ions, so it takes
// the fixed form, which pays nothing per step. Peaks and ions are finite and
// the tolerance is not negative, so "equal, or within the window" is
// "|peak - ion| within the window".
SCORE_HOST_DEVICE inline int sharedPeakCount(const double* peaks, int peakCount, const double* ions, int ionCount,
                                             const Tolerance& tolerance) {
  if (tolerance.unit == Tolerance::Unit::dalton) {
    return scoring::sharedPeakMerge(peaks, peakCount, ions, ionCount, scoring::FixedWindow{tolerance.value});
  }
  return scoring::sharedPeakMerge(peaks, peakCount, ions, ionCount, RelativeWindow{tolerance});
}

// Ions of a pair: both series at every fragment charge.
SCORE_HOST_DEVICE inline int pairIonCount(const FragmentMasses& masses, int fragmentCharges) {
  return 2 * fragmentCharges * masses.count;
}

// Series s of 2 * fragmentCharges: b at charge s + 1 for s below
// fragmentCharges, then y at charges 1 up.
SCORE_HOST_DEVICE inline double seriesIon(const FragmentMasses& masses, int fragmentCharges, int s, int i) {
  return s < fragmentCharges ? chemistry::fragmentMz(masses.b[i], s + 1)
                             : chemistry::fragmentMz(masses.y[i], s - fragmentCharges + 1);
}

// Every ion in ascending m/z into `ions` (pairIonCount of them): a merge of
// the series, each ascending since every residue mass is positive. Equal ions
// are equal bits, so which series gives one first changes nothing.
SCORE_HOST_DEVICE inline void sortedIons(const FragmentMasses& masses, int fragmentCharges, double* ions) {
  int next[2 * maxFragmentChargeLimit] = {};
  double head[2 * maxFragmentChargeLimit] = {};
  const int seriesCount = 2 * fragmentCharges;
  if (masses.count <= 0) return;
  for (int s = 0; s < seriesCount; ++s) {
    next[s] = 0;
    head[s] = seriesIon(masses, fragmentCharges, s, 0);
  }
  const int total = pairIonCount(masses, fragmentCharges);
  for (int k = 0; k < total; ++k) {
    // Some series has ions left while k < total.
    int smallest = 0;
    while (next[smallest] >= masses.count) ++smallest;
    for (int s = smallest + 1; s < seriesCount; ++s) {
      if (next[s] < masses.count && head[s] < head[smallest]) smallest = s;
    }
    ions[k] = head[smallest];
    if (++next[smallest] < masses.count) head[smallest] = seriesIon(masses, fragmentCharges, smallest, next[smallest]);
  }
}

// First peak at or above `mz`.
SCORE_HOST_DEVICE inline int firstPeakFrom(const SpectrumPeaks& peaks, double mz) {
  int low = 0;
  int high = peaks.count;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (peaks.mz[middle] < mz) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Each ion looks up its own window: the series of several charges interleave
// in m/z, so one forward cursor would miss peaks. Ions go charge by charge,
// ascending within each, which fixes the order of the intensity sum.
SCORE_HOST_DEVICE inline void matchSeries(const SpectrumPeaks& peaks, const double* masses, int count,
                                          int fragmentCharges, int& matched, double& intensity) {
  for (int charge = 1; charge <= fragmentCharges; ++charge) {
    for (int i = 0; i < count; ++i) {
      const double ion = chemistry::fragmentMz(masses[i], charge);
      const double halfWidth = peaks.fragmentTolerance.halfWidth(ion);
      double best = 0.0;
      for (int p = firstPeakFrom(peaks, ion - halfWidth); p < peaks.count && peaks.mz[p] <= ion + halfWidth; ++p) {
        if (peaks.intensity[p] > best) best = peaks.intensity[p];
      }
      if (best > 0.0) {
        ++matched;
        intensity += best;
      }
    }
  }
}

SCORE_HOST_DEVICE inline HyperscoreTerms matchIons(const SpectrumPeaks& peaks, const FragmentMasses& masses,
                                                   int fragmentCharges) {
  HyperscoreTerms terms;
  matchSeries(peaks, masses.b, masses.count, fragmentCharges, terms.matchedB, terms.intensityB);
  matchSeries(peaks, masses.y, masses.count, fragmentCharges, terms.matchedY, terms.intensityY);
  return terms;
}

// ln(Nb!) + ln(Ny!) + ln(1 + sum of matched intensities): X!Tandem's
// hyperscore on its natural-log scale; 0 when nothing matches.
SCORE_HOST_DEVICE inline double hyperscore(const HyperscoreTerms& terms) {
  if (terms.matchedB + terms.matchedY == 0) return 0.0;
  return lgamma(terms.matchedB + 1.0) + lgamma(terms.matchedY + 1.0) + log1p(terms.intensityB + terms.intensityY);
}

// Comet's final scale, which brings scores to the customary range.
inline constexpr double crossCorrelationScale = 0.005;

// crossCorrelationScale times the sum of the bins over the distinct bins of
// the ions, which come in ascending m/z, so equal bins are neighbours and the
// sum runs in ascending bin order.
SCORE_HOST_DEVICE inline double crossCorrelation(const CrossCorrelationBins& bins, const double* sortedIons,
                                                 int ionCount) {
  double sum = 0.0;
  int previous = -1;
  for (int k = 0; k < ionCount; ++k) {
    const int bin = binOf(sortedIons[k], bins.binning);
    if (bin < 0 || bin >= bins.count || bin == previous) continue;
    sum += bins.values[bin];
    previous = bin;
  }
  return sum * crossCorrelationScale;
}

// A pair's cross-correlation, the ranking's first key and all the histogram
// needs; its ions are left sorted in `ionScratch` (pairIonCount doubles) for
// the other scores.
SCORE_HOST_DEVICE inline double pairCrossCorrelation(const CrossCorrelationBins& bins, const FragmentMasses& masses,
                                                     int fragmentCharges, double* ionScratch) {
  sortedIons(masses, fragmentCharges, ionScratch);
  return crossCorrelation(bins, ionScratch, pairIonCount(masses, fragmentCharges));
}

// The other scores, for a pair whose cross-correlation may keep it: from the
// ions pairCrossCorrelation sorted.
SCORE_HOST_DEVICE inline PairScores completePairScores(const SpectrumPeaks& peaks, const FragmentMasses& masses,
                                                       int fragmentCharges, const double* sortedPairIons,
                                                       double crossCorrelation) {
  PairScores scores;
  scores.crossCorrelation = crossCorrelation;
  scores.matchedPeaks = sharedPeakCount(peaks.mz, peaks.count, sortedPairIons, pairIonCount(masses, fragmentCharges),
                                        peaks.fragmentTolerance);
  scores.hyperscore = hyperscore(matchIons(peaks, masses, fragmentCharges));
  return scores;
}

}  // namespace scoring
