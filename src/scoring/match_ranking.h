#pragma once
// A candidate's match and the order of matches, written once for the host
// search and the device kernels, so both keep the same best matches.

#include <cstddef>

#include "platform/host_device.h"

namespace scoring {

struct Match {
  std::size_t peptide = 0;  // position in PeptideIndex::peptides()
  int charge = 0;
  int isotopeError = 0;
  int matchedPeaks = 0;
  double crossCorrelation = 0.0;
  double hyperscore = 0.0;
};

// Rank order: cross-correlation, then hyperscore, descending; then the
// peptide's place in the index, charge and isotope error, ascending. No two
// matches of a spectrum tie on all five, so the best k are the same whatever
// order the candidates are offered in.
SCORE_HOST_DEVICE inline bool ranksBefore(const Match& a, const Match& b) {
  if (a.crossCorrelation != b.crossCorrelation) return a.crossCorrelation > b.crossCorrelation;
  if (a.hyperscore != b.hyperscore) return a.hyperscore > b.hyperscore;
  if (a.peptide != b.peptide) return a.peptide < b.peptide;
  if (a.charge != b.charge) return a.charge < b.charge;
  return a.isotopeError < b.isotopeError;
}

// Whether a match of this cross-correlation could enter `ranked`, the best
// `size` of at most `capacity`: they rank first by it, and only an equal one
// needs the other scores to tell, so a lower one need not have them.
SCORE_HOST_DEVICE inline bool mayEnterRanked(const Match* ranked, int size, int capacity, double crossCorrelation) {
  return size < capacity || crossCorrelation >= ranked[size - 1].crossCorrelation;
}

// Offers a match to `ranked`, the best `size` so far in rank order, which
// keeps at most `capacity` (at least 1): it goes in after every match that
// ranks at least as high, and the last one falls out when the list is full.
SCORE_HOST_DEVICE inline void offerRanked(Match* ranked, int& size, int capacity, const Match& match) {
  if (size == capacity && !ranksBefore(match, ranked[size - 1])) return;
  int position = size < capacity ? size : capacity - 1;
  while (position > 0 && ranksBefore(match, ranked[position - 1])) {
    ranked[position] = ranked[position - 1];
    --position;
  }
  ranked[position] = match;
  if (size < capacity) ++size;
}

}  // namespace scoring
