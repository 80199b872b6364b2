#pragma once
// The search of one spectrum: its candidates by precursor mass at each charge
// and isotope error, every score of each, and the best matches.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "msdata/spectrum.h"
#include "search/peptide_index.h"
#include "search/search_settings.h"
#include "search/spectrum_preparation.h"

namespace search {

struct Match {
  std::size_t peptide = 0;  // position in PeptideIndex::peptides()
  int charge = 0;
  int isotopeError = 0;
  int matchedPeaks = 0;
  double crossCorrelation = 0.0;
  double hyperscore = 0.0;
};

// Rank order: cross-correlation, then hyperscore, descending; then the
// peptide's place in the index, charge and isotope error, ascending, so that
// ties always fall the same way.
bool ranksBefore(const Match& a, const Match& b);

enum class SpectrumOutcome { searched, tooFewPeaks, noPrecursor };

// What the search keeps of a spectrum: its peaks prepared at once, so that no
// more than one spectrum as read is held at a time.
struct Query {
  double precursorMz = 0.0;
  std::vector<int> charges;  // to try, ascending
  Tolerance fragmentTolerance;
  PreparedSpectrum peaks;
  SpectrumOutcome outcome = SpectrumOutcome::searched;
};

struct SpectrumResult {
  std::vector<Match> best;  // ranked; up to topK + 1, the last one kept for the delta of the k-th
  std::uint64_t candidatesScored = 0;
};

// Reused buffers of one thread.
struct SearchScratch {
  std::vector<double> bIons;
  std::vector<double> yIons;
  std::vector<double> allIons;
  std::vector<int> bins;
};

Tolerance fragmentToleranceFor(const msdata::Spectrum& spectrum, const SearchSettings& settings);
Binning binningFor(const Tolerance& fragmentTolerance, const SearchSettings& settings);
// Charges the spectrum is tried at: those the file gives, else the settings'.
std::vector<int> chargesToTry(const msdata::Spectrum& spectrum, const SearchSettings& settings);
// Neutral mass z * (m/z - proton).
double neutralMass(double precursorMz, int charge);

Query prepareQuery(const msdata::Spectrum& spectrum, const SearchSettings& settings);
// A query whose outcome is not `searched` gets an empty result.
SpectrumResult searchSpectrum(const Query& query, const PeptideIndex& index, const SearchSettings& settings,
                              SearchScratch& scratch);

}  // namespace search
