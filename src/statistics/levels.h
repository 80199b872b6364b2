#pragma once
// The peptide and protein levels of target-decoy competition, each with
// its own q-values, from the best match of every spectrum.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "search/search_run.h"

namespace statistics {

// The best match of one spectrum, as the levels see it. Modified forms of
// a sequence are distinct peptides.
struct PeptideHit {
  std::string peptide;
  bool decoy = false;
  double score = 0.0;
  std::vector<std::string> proteins;  // in database order; a decoy's with its prefix
};

// Each peptide's q-value, from its best-scoring spectrum.
std::map<std::string, double> peptideQValues(const std::vector<PeptideHit>& hits);

struct ProteinLevel {
  std::vector<search::ProteinResult> proteins;      // the picked ones, best first
  std::map<std::string, std::string> razorProtein;  // peptide to the protein it counts for
};

// Picked-protein FDR (Savitski et al., MCP 2015). A peptide shared by
// several proteins counts for the one with the most distinct peptides (its
// razor protein), the first in database order on a tie. A protein scores
// its best peptide's score; of a target and its decoy only the better is
// kept, the decoy on a tie; q-values run over the kept ones.
ProteinLevel pickedProteins(const std::vector<PeptideHit>& hits, std::string_view decoyPrefix);

}  // namespace statistics
