#pragma once
// The search of one spectrum: its candidates by precursor mass at each charge
// and isotope error, every score of each, and the best matches.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "msdata/spectrum.h"
#include "scoring/match_ranking.h"
#include "search/cross_correlation.h"
#include "search/peptide_index.h"
#include "search/search_settings.h"
#include "search/spectrum_preparation.h"

namespace search {

enum class SpectrumOutcome { searched, tooFewPeaks, noPrecursor };

// What the search keeps of a spectrum: its peaks prepared at once, so that no
// more than one spectrum as read is held at a time.
struct Query {
  double precursorMz = 0.0;
  std::vector<int> charges;  // to try, ascending
  scoring::Tolerance fragmentTolerance;
  bool defaultFragmentTolerance = false;  // none given and the file names no analyser
  PreparedSpectrum peaks;
  SpectrumOutcome outcome = SpectrumOutcome::searched;
};

// A chance candidate's cross-correlation by scoring::scoreHistogramBin, at
// the query's chargeSlot-th charge, with the ring of that charge's chance
// window that first holds it: ring 0 is the narrowest window, and each ring
// one step of the index's density wider.
struct ChanceScore {
  std::uint16_t chargeSlot = 0;
  std::uint16_t ring = 0;
  std::uint16_t bin = 0;
};

struct SpectrumResult {
  std::vector<scoring::Match> best;    // ranked; up to topK + 1, the last one kept for the delta of the k-th
  std::uint64_t candidatesScored = 0;  // in the precursor windows, whether the fragment index passed them or not
  // Every candidate's cross-correlation by scoring::scoreHistogramBin, for
  // the E-values; empty for a spectrum not searched. Counts add up across
  // slices of the index.
  std::vector<std::uint32_t> scoreHistogram;
  // Where the index's density is that of the parts built so far
  // (PeptideIndex::densityOfPartsSoFar): the chance scores beyond ring 0,
  // held out of the histogram, and for each charge the ring its window
  // reached. Such a part reaches at least as far as the whole index does,
  // and the last part reaches exactly as far, so the scores of rings beyond
  // a later part's reach are dropped and the rest belong in the histogram.
  std::vector<ChanceScore> chanceScores;
  std::vector<std::uint16_t> chanceReach;
};

// Reused by the fragment index's filter, one per thread.
struct CandidateScratch {
  std::vector<std::uint16_t> hits;
};

// Reused buffers of one thread.
struct SearchScratch {
  CandidateScratch candidates;
  std::vector<double> chanceWidths;
  std::vector<double> bMasses;
  std::vector<double> yMasses;
  std::vector<double> ions;
};

// One range of candidates of a spectrum: some of those of one precursor
// charge and isotope error, scored with fragments of charges 1 to
// fragmentCharges. A range of chance candidates only adds to the score
// histogram; one the fragment index passed is only ranked, since the
// histogram stands for chance and those were picked for their hits.
struct CandidateRange {
  int charge = 0;
  int isotopeError = 0;
  int fragmentCharges = 0;
  PeptideIndex::Range peptides;
  bool ranked = true;
  bool histogram = true;
  // The precursor's candidates this range stands for in the E-values' count.
  std::uint64_t precursorCandidates = 0;
};

scoring::Tolerance fragmentToleranceFor(const msdata::Spectrum& spectrum, const SearchSettings& settings);
scoring::Binning binningFor(const scoring::Tolerance& fragmentTolerance, const SearchSettings& settings);
// Charges the spectrum is tried at: those the file gives, else the settings'.
std::vector<int> chargesToTry(const msdata::Spectrum& spectrum, const SearchSettings& settings);
// Fragment charges 1 to this are scored for a precursor of `charge`.
int fragmentChargesFor(int charge, const SearchSettings& settings);
// Neutral mass z * (m/z - proton).
double neutralMass(double precursorMz, int charge);

// Throws platform::InputError, without the file and spectrum, for a
// precursor whose neutral mass at a charge tried is no finite number.
Query prepareQuery(const msdata::Spectrum& spectrum, const SearchSettings& settings);
// The candidates of a searched query, by ascending charge, then isotope
// error; then the chance candidates of each charge, below and above the
// precursor's, unless the index's density is of the parts so far
// (scoreChanceByRing scores those). Where the index holds fragments, a
// window of more than settings.prefilter candidates gives only its
// best-counted ones to be ranked, and an even sample of it to the histogram.
// `chosen`, where given, holds for each window that filteredWindows names,
// in its order, the positions that mostHits keeps of it, found elsewhere
// (by the device kernels).
using ChosenCandidates = std::span<const std::span<const std::size_t>>;
std::vector<CandidateRange> candidateRanges(const Query& query, const PeptideIndex& index,
                                            const SearchSettings& settings, CandidateScratch& scratch,
                                            ChosenCandidates chosen = {});
// A precursor window that the fragment index filters.
struct FilteredWindow {
  int charge = 0;
  int isotopeError = 0;
  int fragmentCharges = 0;
  PeptideIndex::Range peptides;
};
// The query's windows that candidateRanges filters, in its order.
std::vector<FilteredWindow> filteredWindows(const Query& query, const PeptideIndex& index,
                                            const SearchSettings& settings);
// The bins its cross-correlations read: up to the heaviest ion a candidate can have.
struct CrossCorrelationExtent {
  scoring::Binning binning;
  double maxMz = 0.0;
};
CrossCorrelationExtent crossCorrelationExtent(const Query& query, const SearchSettings& settings);
CrossCorrelationSpectrum crossCorrelationFor(const Query& query, const SearchSettings& settings);
// The best matches of each spectrum kept: topK and one more, for the delta of the k-th.
int rankedCapacity(const SearchSettings& settings);
// The chance candidates of a searched query, scored into the result's
// chanceScores and chanceReach, for an index whose density is of the parts
// built so far.
void scoreChanceByRing(const Query& query, const PeptideIndex& index, const SearchSettings& settings,
                       SearchScratch& scratch, SpectrumResult& result);
// Calls `visit(k, scratch)` for every query k below `count`, on all threads,
// each with scratch of its own; a failure is thrown again once all stop.
void forEachQuery(std::size_t count, const std::function<void(std::size_t, SearchScratch&)>& visit);
// A query whose outcome is not `searched` gets an empty result.
SpectrumResult searchSpectrum(const Query& query, const PeptideIndex& index, const SearchSettings& settings,
                              SearchScratch& scratch);

}  // namespace search
