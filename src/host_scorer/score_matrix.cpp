/*
 * Fills the score matrix row by row with one sharedPeakCount call per pair, so its indices match
 * the positions in the two input sets.
 */
#include "host_scorer/score_matrix.h"

#include "host_scorer/shared_peak_count.h"

namespace host_scorer {

ScoreMatrix scoreAllPairs(const PeakListSet& spectra, const PeakListSet& peptides, double tolerance) {
  ScoreMatrix scores;
  scores.reserve(spectra.size());
  for (const PeakList& spectrum : spectra) {
    std::vector<double> row;
    row.reserve(peptides.size());
    for (const PeakList& peptide : peptides) row.push_back(sharedPeakCount(spectrum, peptide, tolerance));
    // Moving hands over the row's buffer without copying it.
    scores.push_back(std::move(row));
  }
  return scores;
}

}  // namespace host_scorer
