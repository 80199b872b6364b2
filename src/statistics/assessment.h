#pragma once
// What a finished search's matches are worth: E-values, the score that
// ranks them (rescored or not), and q-values at the PSM, peptide and
// protein levels. Runs once on the whole report, after every spectrum.

#include <cstddef>
#include <vector>

#include "search/search_run.h"
#include "statistics/rescoring.h"

namespace statistics {

// The false discovery rates at which the summary counts identified targets.
inline constexpr double reportedFalseDiscoveryRates[] = {0.01, 0.05};

struct AssessSettings {
  bool rescore = true;
  RescoreSettings rescoring;
};

struct LevelCounts {
  std::vector<std::size_t> psms;  // targets at each of reportedFalseDiscoveryRates
  std::vector<std::size_t> peptides;
  std::vector<std::size_t> proteins;
};

struct Assessment {
  bool decoysSearched = true;  // false: no q-value at any level, and no rescoring
  bool rescoreAsked = false;
  RescoreOutcome rescoring;           // its scores moved into the report
  std::size_t spectraWithoutFit = 0;  // searched, with a candidate, and too few to fit an E-value
  LevelCounts counts;
};

// Without rescoring, or where it cannot learn, a match's score is
// -log10 of its E-value.
Assessment assess(search::SearchReport& report, const search::SearchSettings& settings, const AssessSettings& assess);

}  // namespace statistics
