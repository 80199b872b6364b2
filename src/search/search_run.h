#pragma once
// A whole search: the database read and indexed, the spectra of every file
// streamed through in batches and searched on all cores, q-values last.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "msdata/spectrum.h"
#include "search/peptide_index.h"
#include "search/search_settings.h"
#include "search/spectrum_search.h"

namespace search {

// What the table needs of a spectrum once its peaks are gone.
struct SpectrumIdentity {
  std::size_t file = 0;  // into SearchReport::files
  std::string id;
  std::string scan;
  double precursorMz = 0.0;
  double retentionTimeSeconds = 0.0;
};

struct SearchedSpectrum {
  SpectrumIdentity identity;
  SpectrumResult result;
  std::vector<double> qValues;  // one per reported match
};

struct StageSeconds {
  double read = 0.0;
  double index = 0.0;
  double score = 0.0;
};

struct SearchReport {
  std::vector<std::string> files;
  PeptideIndex index;
  std::vector<SearchedSpectrum> spectra;  // every MS2 spectrum read, in file order
  std::size_t otherLevelsSkipped = 0;
  std::size_t tooFewPeaks = 0;
  std::size_t withoutPrecursor = 0;
  std::uint64_t candidatesScored = 0;
  std::map<std::string, std::size_t> fragmentTolerances;  // tolerance text to spectra searched with it
  StageSeconds seconds;
};

// Spectra searched so far; called between batches on the calling thread.
using SearchProgress = std::function<void(std::size_t)>;

inline constexpr std::size_t spectraPerBatch = 1024;

// Throws msdata::InputError for bad input.
SearchReport runSearch(const std::vector<std::string>& spectrumFiles, const std::string& fastaFile,
                       const SearchSettings& settings, const SearchProgress& progress);

// Matches at or below this q-value count as identified.
inline constexpr double reportedFalseDiscoveryRate = 0.01;
std::size_t targetsAtFalseDiscoveryRate(const SearchReport& report, double rate);

}  // namespace search
