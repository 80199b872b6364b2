#pragma once
// What rescoring and the Percolator input know of a match: its scores and
// the properties of its peptide and precursor, one row per reported match.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "search/search_run.h"

namespace statistics {

enum Feature : std::size_t {
  crossCorrelation,
  deltaNext,  // to the next match of the spectrum, 0 for the last
  deltaCn,    // deltaNext over the cross-correlation, 0 where that is not positive
  hyperscore,
  matchedPeaks,
  matchedFraction,  // matched peaks over the ions the peptide has at its fragment charges
  logExpect,        // log10 of the E-value
  absolutePpmError,
  isotopeError,
  chargeOne,
  chargeTwo,
  chargeThree,
  chargeFourOrMore,
  peptideLength,
  missedCleavages,
  logCandidates,    // log10 of the candidates scored, plus one
  proteinPeptides,  // log2 of one plus the other target peptides best-matched to its protein
  featureCount
};

// Column names, as the Percolator input gives them.
extern const std::array<std::string_view, featureCount> featureNames;

using FeatureRow = std::array<double, featureCount>;

// Where a row came from.
struct MatchPlace {
  std::size_t spectrum = 0;  // in SearchReport::spectra
  std::size_t rank = 0;      // 0 for the best
};

struct FeatureTable {
  std::vector<MatchPlace> places;
  std::vector<FeatureRow> rows;
  std::vector<bool> decoy;
};

// Every reported match: the first topK of each spectrum's best, in report order.
FeatureTable featureTable(const search::SearchReport& report, const search::SearchSettings& settings);

}  // namespace statistics
