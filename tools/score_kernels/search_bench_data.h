#pragma once

#include <cstdint>
#include <vector>

#include "search/peptide_index.h"
#include "search/search_settings.h"
#include "search/spectrum_search.h"

namespace score_kernels {

struct SearchBenchSizes {
  int spectra = 0;
  int noisePeaks = 0;       // random peaks of each spectrum beside its ions
  int targetSequences = 0;  // distinct target peptides of the database
  std::uint32_t seed = 1;   // the same seed gives the same database and spectra
};

// What the search kernels' bench scores, made from a seed so that runs with
// one seed time the same work.
struct SearchBenchData {
  search::SearchSettings settings;  // the defaults
  search::PeptideIndex index;
  std::vector<search::Query> queries;
};

// A database of `targetSequences` proteins, each one tryptic piece of a stream
// of random residues of the 20 standard amino acids (so each digests into
// exactly itself), indexed with their modified forms and decoys; and
// `spectra` ion-trap spectra, each the singly charged b and y ions of a
// random indexed target plus `noisePeaks` random peaks, its precursor at
// charge 2. Throws InputError when memory cannot hold them.
SearchBenchData generateSearchBenchData(const SearchBenchSizes& sizes);

}  // namespace score_kernels
