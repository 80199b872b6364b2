#include "search/spectrum_search.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "chemistry/masses.h"
#include "search/cross_correlation.h"
#include "search/fragment_scores.h"

namespace search {
namespace {

// The best `capacity` matches so far, ranked.
class RankedMatches {
 public:
  explicit RankedMatches(std::size_t capacity) : capacity_(capacity) { matches_.reserve(capacity + 1); }

  void offer(const Match& match) {
    if (matches_.size() == capacity_ && !ranksBefore(match, matches_.back())) return;
    matches_.insert(std::upper_bound(matches_.begin(), matches_.end(), match, ranksBefore), match);
    if (matches_.size() > capacity_) matches_.pop_back();
  }
  std::vector<Match> take() { return std::move(matches_); }

 private:
  std::size_t capacity_;
  std::vector<Match> matches_;
};

struct CandidateContext {
  const PeptideIndex& index;
  const SearchSettings& settings;
  const PreparedSpectrum& prepared;
  const CrossCorrelationSpectrum& crossCorrelation;
  const Tolerance& fragmentTolerance;
};

Match scoreCandidate(const CandidateContext& context, std::size_t position, int fragmentCharges,
                     SearchScratch& scratch) {
  const IndexedPeptide& peptide = context.index.peptides()[position];
  const std::string_view residues = context.index.residues(peptide.sequence);
  scratch.bIons.clear();
  scratch.yIons.clear();
  for (int charge = 1; charge <= fragmentCharges; ++charge) {
    chemistry::appendFragmentIons(residues, peptide.modifications, context.settings.modifications, charge,
                                  scratch.bIons, scratch.yIons);
  }
  scratch.allIons.assign(scratch.bIons.begin(), scratch.bIons.end());
  scratch.allIons.insert(scratch.allIons.end(), scratch.yIons.begin(), scratch.yIons.end());
  std::sort(scratch.allIons.begin(), scratch.allIons.end());

  Match match;
  match.peptide = position;
  match.matchedPeaks = sharedPeakCount(context.prepared.mz, scratch.allIons, context.fragmentTolerance);
  match.hyperscore =
      hyperscore(matchIons(context.prepared, scratch.bIons, scratch.yIons, context.fragmentTolerance));
  match.crossCorrelation = context.crossCorrelation.score(scratch.allIons, scratch.bins);
  return match;
}

}  // namespace

bool ranksBefore(const Match& a, const Match& b) {
  return std::tuple(-a.crossCorrelation, -a.hyperscore, a.peptide, a.charge, a.isotopeError) <
         std::tuple(-b.crossCorrelation, -b.hyperscore, b.peptide, b.charge, b.isotopeError);
}

Tolerance fragmentToleranceFor(const msdata::Spectrum& spectrum, const SearchSettings& settings) {
  if (settings.fragmentTolerance) return *settings.fragmentTolerance;
  return spectrum.analyzer == msdata::Analyzer::fourierTransform ? fourierTransformFragmentTolerance
                                                                 : ionTrapFragmentTolerance;
}

Binning binningFor(const Tolerance& fragmentTolerance, const SearchSettings& settings) {
  if (settings.binning) return *settings.binning;
  const bool highResolution =
      fragmentTolerance.unit == Tolerance::Unit::ppm || fragmentTolerance.value < highResolutionToleranceLimit;
  return highResolution ? highResolutionBinning : lowResolutionBinning;
}

std::vector<int> chargesToTry(const msdata::Spectrum& spectrum, const SearchSettings& settings) {
  std::vector<int> charges;
  for (const int charge : spectrum.charges) {
    if (charge > 0) charges.push_back(charge);
  }
  if (charges.empty()) charges = settings.chargesWhenUnknown;
  std::sort(charges.begin(), charges.end());
  charges.erase(std::unique(charges.begin(), charges.end()), charges.end());
  return charges;
}

double neutralMass(double precursorMz, int charge) { return charge * (precursorMz - chemistry::protonMass); }

Query prepareQuery(const msdata::Spectrum& spectrum, const SearchSettings& settings) {
  Query query;
  query.precursorMz = spectrum.precursorMz;
  query.fragmentTolerance = fragmentToleranceFor(spectrum, settings);
  query.charges = chargesToTry(spectrum, settings);
  if (!(std::isfinite(spectrum.precursorMz) && spectrum.precursorMz > chemistry::protonMass) ||
      query.charges.empty()) {
    query.outcome = SpectrumOutcome::noPrecursor;
    return query;
  }
  query.peaks = prepareSpectrum(spectrum, settings.topPeaks);
  if (static_cast<int>(query.peaks.mz.size()) < settings.minPeaks) {
    query.outcome = SpectrumOutcome::tooFewPeaks;
    query.peaks = {};
  }
  return query;
}

SpectrumResult searchSpectrum(const Query& query, const PeptideIndex& index, const SearchSettings& settings,
                              SearchScratch& scratch) {
  SpectrumResult result;
  if (query.outcome != SpectrumOutcome::searched) return result;
  // Singly charged b and y ions stay below the peptide's mass plus a proton,
  // and no candidate is heavier than the index's limit.
  const double highestIon =
      std::min(neutralMass(query.precursorMz, query.charges.back()), settings.maxPeptideMass) + chemistry::protonMass;
  const CrossCorrelationSpectrum crossCorrelation(query.peaks, binningFor(query.fragmentTolerance, settings),
                                                  highestIon);
  const CandidateContext context{index, settings, query.peaks, crossCorrelation, query.fragmentTolerance};
  RankedMatches ranked(static_cast<std::size_t>(settings.topK) + 1);
  for (const int charge : query.charges) {
    const int fragmentCharges = std::min(std::max(1, charge - 1), settings.maxFragmentCharge);
    for (int isotopeError = 0; isotopeError <= settings.maxIsotopeError; ++isotopeError) {
      const double mass = neutralMass(query.precursorMz, charge) - isotopeError * chemistry::isotopeSpacing;
      const double halfWidth = settings.precursorTolerance.halfWidth(mass);
      const PeptideIndex::Range range = index.candidates(mass - halfWidth, mass + halfWidth);
      for (std::size_t position = range.first; position < range.first + range.count; ++position) {
        Match match = scoreCandidate(context, position, fragmentCharges, scratch);
        match.charge = charge;
        match.isotopeError = isotopeError;
        ranked.offer(match);
      }
      result.candidatesScored += range.count;
    }
  }
  result.best = ranked.take();
  return result;
}

}  // namespace search
