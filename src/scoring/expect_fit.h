#pragma once
// E-values per spectrum, as SEQUEST-class engines compute them: the tail of
// the spectrum's own candidate scores, as a histogram, falls about linearly
// on a log scale of its survival counts, and that line, extrapolated to a
// match's score, is how many chance candidates would score as high.

#include <cstdint>
#include <vector>

namespace scoring {

// Fewer candidates than this (the best one left out) make no fit.
inline constexpr std::uint64_t minimumCandidatesForExpect = 30;

struct ExpectFit {
  bool fitted = false;
  double intercept = 0.0;        // log10 of the histogram's count at score 0
  double slope = 0.0;            // per unit of score; negative when fitted
  std::uint64_t scored = 0;      // in the histogram, the best one left out
  std::uint64_t candidates = 0;  // of the precursor, whose chance is asked
};

// `histogram` counts every score, the best candidate's included, by
// scoreHistogramBin: the precursor's `candidates`, and any chance ones
// scored to fill it. The fit leaves out `bestScore`, since it is the one
// whose chance is asked.
ExpectFit fitExpect(const std::vector<std::uint32_t>& histogram, double bestScore, std::uint64_t candidates);

// Of the precursor's candidates, how many are expected to score `score` or
// more by chance: the fitted share of the histogram at or above it, times
// their number, and at most that number; without a fit, that number.
double expectAt(const ExpectFit& fit, double score);

}  // namespace scoring
