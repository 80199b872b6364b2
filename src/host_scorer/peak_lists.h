#pragma once

#include <vector>

namespace host_scorer {

// The peak masses of one spectrum or peptide, ascending once generated.
using PeakList = std::vector<double>;

// Spectra or peptides, indexed by their number from 0.
using PeakListSet = std::vector<PeakList>;

}  // namespace host_scorer
