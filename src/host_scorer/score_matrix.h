#pragma once

#include <vector>

#include "host_scorer/peak_lists.h"

namespace host_scorer {

// Row i holds the shared-peak count of spectrum i against every peptide, in peptide order.
using ScoreMatrix = std::vector<std::vector<double>>;

// Every spectrum against every peptide; storage is reserved at its final size
// up front, so no row and no table of rows is reallocated while it fills.
ScoreMatrix scoreAllPairs(const PeakListSet& spectra, const PeakListSet& peptides, double tolerance);

}  // namespace host_scorer
