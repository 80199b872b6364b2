#include "search/spectrum_search.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "chemistry/masses.h"
#include "msdata/value_checks.h"
#include "platform/input_error.h"
#include "scoring/pair_scores.h"
#include "scoring/score_histogram.h"
#include "search/parallel_failure.h"

namespace search {
namespace {

// The best `capacity` matches so far, ranked.
class RankedMatches {
 public:
  explicit RankedMatches(int capacity) : matches_(static_cast<std::size_t>(capacity)), capacity_(capacity) {}

  void offer(const scoring::Match& match) { scoring::offerRanked(matches_.data(), size_, capacity_, match); }
  [[nodiscard]] bool mayTake(double crossCorrelation) const {
    return scoring::mayEnterRanked(matches_.data(), size_, capacity_, crossCorrelation);
  }
  std::vector<scoring::Match> take() {
    matches_.resize(static_cast<std::size_t>(size_));
    return std::move(matches_);
  }

 private:
  std::vector<scoring::Match> matches_;
  int capacity_;
  int size_ = 0;
};

struct CandidateContext {
  const PeptideIndex& index;
  const SearchSettings& settings;
  scoring::SpectrumPeaks peaks;
  scoring::CrossCorrelationBins bins;
};

// A candidate's ions and its cross-correlation, which the histogram and the
// ranking's first key need; the other scores come after, for a match that
// may be kept. The device kernels call the same two functions on the same
// ions, so the scores are the device path's to the bit.
class CandidateScores {
 public:
  CandidateScores(const CandidateContext& context, std::size_t position, int fragmentCharges, SearchScratch& scratch)
      : context_(context), fragmentCharges_(fragmentCharges), scratch_(scratch) {
    const IndexedPeptide& peptide = context.index.peptides()[position];
    chemistry::fragmentNeutralMasses(context.index.residues(peptide.sequence), peptide.modifications,
                                     context.settings.modifications, context.index.ends(peptide.sequence),
                                     scratch.bMasses, scratch.yMasses);
    masses_ = {scratch.bMasses.data(), scratch.yMasses.data(), static_cast<int>(scratch.bMasses.size())};
    scratch.ions.resize(static_cast<std::size_t>(scoring::pairIonCount(masses_, fragmentCharges)));
    match_.peptide = position;
    match_.crossCorrelation =
        scoring::pairCrossCorrelation(context.bins, masses_, fragmentCharges, scratch.ions.data());
  }

  [[nodiscard]] double crossCorrelation() const { return match_.crossCorrelation; }
  scoring::Match complete() {
    const scoring::PairScores scores = scoring::completePairScores(context_.peaks, masses_, fragmentCharges_,
                                                                   scratch_.ions.data(), match_.crossCorrelation);
    match_.matchedPeaks = scores.matchedPeaks;
    match_.hyperscore = scores.hyperscore;
    return match_;
  }

 private:
  const CandidateContext& context_;
  int fragmentCharges_;
  SearchScratch& scratch_;
  scoring::FragmentMasses masses_{};
  scoring::Match match_;
};

}  // namespace

scoring::Tolerance fragmentToleranceFor(const msdata::Spectrum& spectrum, const SearchSettings& settings) {
  if (settings.fragmentTolerance) return *settings.fragmentTolerance;
  return spectrum.analyzer == msdata::Analyzer::fourierTransform ? fourierTransformFragmentTolerance
                                                                 : ionTrapFragmentTolerance;
}

scoring::Binning binningFor(const scoring::Tolerance& fragmentTolerance, const SearchSettings& settings) {
  if (settings.binning) return *settings.binning;
  const bool highResolution =
      fragmentTolerance.unit == scoring::Tolerance::Unit::ppm || fragmentTolerance.value < highResolutionToleranceLimit;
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

int fragmentChargesFor(int charge, const SearchSettings& settings) {
  return std::min(std::max(1, charge - 1), settings.maxFragmentCharge);
}

double neutralMass(double precursorMz, int charge) { return charge * (precursorMz - chemistry::protonMass); }

namespace {

// A precursor so heavy that its mass or its window is no finite number
// would take every candidate of the index.
void refuseUnboundedMass(double precursorMz, const std::vector<int>& charges, const SearchSettings& settings) {
  for (const int charge : charges) {
    const double mass = neutralMass(precursorMz, charge);
    const MassRange range = candidateMasses(mass, settings);
    if (!std::isfinite(range.high + maxChanceWindow) || !std::isfinite(range.low - maxChanceWindow)) {
      throw platform::InputError("precursor m/z " + msdata::numberText(precursorMz) + " at charge " +
                                 std::to_string(charge) + " gives no finite neutral mass");
    }
  }
}

}  // namespace

Query prepareQuery(const msdata::Spectrum& spectrum, const SearchSettings& settings) {
  Query query;
  query.precursorMz = spectrum.precursorMz;
  query.fragmentTolerance = fragmentToleranceFor(spectrum, settings);
  query.defaultFragmentTolerance = !settings.fragmentTolerance && spectrum.analyzer == msdata::Analyzer::unknown;
  query.charges = chargesToTry(spectrum, settings);
  if (!(std::isfinite(spectrum.precursorMz) && spectrum.precursorMz > chemistry::protonMass) || query.charges.empty()) {
    query.outcome = SpectrumOutcome::noPrecursor;
    return query;
  }
  refuseUnboundedMass(spectrum.precursorMz, query.charges, settings);
  query.peaks = prepareSpectrum(spectrum, settings.topPeaks);
  if (static_cast<int>(query.peaks.mz.size()) < settings.minPeaks) {
    query.outcome = SpectrumOutcome::tooFewPeaks;
    query.peaks = {};
  }
  return query;
}

namespace {

// The narrowest window, in steps of the index's density, about the masses
// the precursor's candidates are taken from, and outside them, that holds
// the chance candidates wanted, as the whole index counts them, so that
// every part of a sliced index takes the same window. It is centred on the
// middle of those masses, so that it reaches as far beyond them on either
// side: isotope errors and a delta-mass window take them lopsided, and a
// window centred on the precursor's mass then began with thousands of
// chance candidates on one side. Without either, the middle is the mass.
struct ChanceWindow {
  double middle = 0.0;
  double excludedLow = 0.0;
  double excludedHigh = 0.0;
  double halfWidth = 0.0;
};

// `onRing(halfWidth)` is told each ring's half-width, narrowest first; the
// last is the window's.
template <typename OnRing>
ChanceWindow chanceWindowOf(double mass, std::uint64_t wanted, const PeptideIndex& index,
                            const SearchSettings& settings, const OnRing& onRing) {
  const MassRange taken = candidateMasses(mass, settings);
  ChanceWindow chance;
  chance.excludedLow = taken.low - settings.maxIsotopeError * chemistry::isotopeSpacing - 1.0;
  chance.excludedHigh = taken.high + 1.0;
  const bool symmetric = settings.maxIsotopeError == 0 && !settings.precursorWindow;
  chance.middle = symmetric ? mass : 0.5 * (chance.excludedLow + chance.excludedHigh);
  const double middle = chance.middle;
  const std::uint64_t excluded = index.wholeIndexPeptidesNear(chance.excludedLow, chance.excludedHigh);
  const double step = PeptideIndex::massDensityStep;
  double window = std::max(middle - chance.excludedLow, chance.excludedHigh - middle) + step;
  onRing(std::min(window, maxChanceWindow));
  while (window < maxChanceWindow &&
         index.wholeIndexPeptidesNear(middle - window, middle + window) < wanted + excluded) {
    window += step;
    onRing(std::min(window, maxChanceWindow));
  }
  chance.halfWidth = std::min(window, maxChanceWindow);
  return chance;
}

// The chance window's positions below the precursor's masses and above them.
std::pair<PeptideIndex::Range, PeptideIndex::Range> chancePositions(const ChanceWindow& chance,
                                                                    const PeptideIndex& index) {
  const auto between = [&index](double low, double high) {
    return low < high ? index.candidates(low, high) : PeptideIndex::Range{};
  };
  return {between(chance.middle - chance.halfWidth, std::nextafter(chance.excludedLow, -INFINITY)),
          between(std::nextafter(chance.excludedHigh, INFINITY), chance.middle + chance.halfWidth)};
}

// Each charge's share of the chance candidates.
std::uint64_t chanceCandidatesPerCharge(const Query& query) {
  const auto charges = static_cast<std::uint64_t>(query.charges.size());
  return (chanceCandidatesPerSpectrum + charges - 1) / charges;
}

void addChanceRanges(double mass, int charge, int fragmentCharges, std::uint64_t wanted, const PeptideIndex& index,
                     const SearchSettings& settings, std::vector<CandidateRange>& ranges) {
  const ChanceWindow chance = chanceWindowOf(mass, wanted, index, settings, [](double /*halfWidth*/) {});
  const auto [below, above] = chancePositions(chance, index);
  for (const PeptideIndex::Range& peptides : {below, above}) {
    if (peptides.count > 0) ranges.push_back({charge, 0, fragmentCharges, peptides, false, true, 0});
  }
}

// A window the fragment index filters: its best-counted candidates, in runs
// of consecutive positions, ranked; an even sample of `sampleSize` of all of
// them for the histogram, the first carrying the window's count.
void addFilteredWindow(const FilteredWindow& window, std::span<const std::size_t> kept, std::uint64_t sampleSize,
                       std::vector<CandidateRange>& ranges) {
  const PeptideIndex::Range& peptides = window.peptides;
  const std::uint64_t samples = std::min<std::uint64_t>(std::max<std::uint64_t>(sampleSize, 1), peptides.count);
  for (std::uint64_t k = 0; k < samples; ++k) {
    const std::size_t position =
        peptides.first + static_cast<std::size_t>((2 * k + 1) * peptides.count / (2 * samples));
    ranges.push_back({window.charge,
                      window.isotopeError,
                      window.fragmentCharges,
                      {position, 1},
                      false,
                      true,
                      k == 0 ? peptides.count : 0});
  }
  for (std::size_t k = 0; k < kept.size();) {
    std::size_t run = 1;
    while (k + run < kept.size() && kept[k + run] == kept[k] + run) ++run;
    ranges.push_back({window.charge, window.isotopeError, window.fragmentCharges, {kept[k], run}, true, false, 0});
    k += run;
  }
}

// Every precursor window of the query, by ascending charge, then isotope
// error, and whether the fragment index filters it.
template <typename Visit>
void forEachWindow(const Query& query, const PeptideIndex& index, const SearchSettings& settings, const Visit& visit) {
  for (const int charge : query.charges) {
    const int fragmentCharges = fragmentChargesFor(charge, settings);
    for (int isotopeError = 0; isotopeError <= settings.maxIsotopeError; ++isotopeError) {
      const double mass = neutralMass(query.precursorMz, charge) - isotopeError * chemistry::isotopeSpacing;
      const MassRange taken = candidateMasses(mass, settings);
      const FilteredWindow window{charge, isotopeError, fragmentCharges, index.candidates(taken.low, taken.high)};
      visit(window, !index.fragments().empty() && window.peptides.count > static_cast<std::size_t>(settings.prefilter));
    }
  }
}

}  // namespace

std::vector<FilteredWindow> filteredWindows(const Query& query, const PeptideIndex& index,
                                            const SearchSettings& settings) {
  std::vector<FilteredWindow> windows;
  forEachWindow(query, index, settings, [&](const FilteredWindow& window, bool filtered) {
    if (filtered) windows.push_back(window);
  });
  return windows;
}

std::vector<CandidateRange> candidateRanges(const Query& query, const PeptideIndex& index,
                                            const SearchSettings& settings, CandidateScratch& scratch,
                                            ChosenCandidates chosen) {
  std::vector<CandidateRange> ranges;
  const auto windows =
      static_cast<std::uint64_t>(query.charges.size()) * static_cast<std::uint64_t>(settings.maxIsotopeError + 1);
  const std::uint64_t sampleSize = (chanceCandidatesPerSpectrum + windows - 1) / windows;
  std::size_t filtered = 0;
  forEachWindow(query, index, settings, [&](const FilteredWindow& window, bool filter) {
    const PeptideIndex::Range& peptides = window.peptides;
    if (!filter) {
      ranges.push_back(
          {window.charge, window.isotopeError, window.fragmentCharges, peptides, true, true, peptides.count});
      return;
    }
    std::vector<std::size_t> counted;
    std::span<const std::size_t> kept;
    if (chosen.empty()) {
      index.fragments().countHits(query.peaks, query.fragmentTolerance, window.fragmentCharges, peptides.first,
                                  peptides.count, scratch.hits);
      counted = mostHits(scratch.hits, peptides.first, static_cast<std::size_t>(settings.prefilter));
      kept = counted;
    } else {
      kept = chosen[filtered];
    }
    ++filtered;
    addFilteredWindow(window, kept, sampleSize, ranges);
  });
  if (index.densityOfPartsSoFar()) return ranges;
  const std::uint64_t wanted = chanceCandidatesPerCharge(query);
  for (const int charge : query.charges) {
    const int fragmentCharges = fragmentChargesFor(charge, settings);
    addChanceRanges(neutralMass(query.precursorMz, charge), charge, fragmentCharges, wanted, index, settings, ranges);
  }
  return ranges;
}

// Singly charged b and y ions stay below the peptide's mass plus a proton,
// and no candidate is heavier than the index's limit.
CrossCorrelationExtent crossCorrelationExtent(const Query& query, const SearchSettings& settings) {
  const double highestIon =
      std::min(neutralMass(query.precursorMz, query.charges.back()), settings.maxPeptideMass) + chemistry::protonMass;
  return {binningFor(query.fragmentTolerance, settings), highestIon};
}

CrossCorrelationSpectrum crossCorrelationFor(const Query& query, const SearchSettings& settings) {
  const CrossCorrelationExtent extent = crossCorrelationExtent(query, settings);
  return {query.peaks, extent.binning, extent.maxMz};
}

int rankedCapacity(const SearchSettings& settings) { return settings.topK + 1; }

namespace {

static_assert(maxChanceWindow / PeptideIndex::massDensityStep < UINT16_MAX, "a ring is kept in 16 bits");
static_assert(scoring::scoreHistogramBins <= UINT16_MAX, "a bin is kept in 16 bits");

// Each chance candidate with the first ring that holds it: below the
// precursor's masses, the first whose window starts at or below the
// candidate; above them, the first whose window ends at or above it. The
// windows' bounds are worked out as chancePositions works them out, so a
// ring holds a candidate exactly where that ring's window would.
void scoreChanceByRing(const Query& query, const CandidateContext& context, SearchScratch& scratch,
                       SpectrumResult& result) {
  const std::uint64_t wanted = chanceCandidatesPerCharge(query);
  if (result.scoreHistogram.empty()) result.scoreHistogram.assign(scoring::scoreHistogramBins, 0);
  std::vector<double>& halfWidths = scratch.chanceWidths;
  for (std::size_t slot = 0; slot < query.charges.size(); ++slot) {
    const int charge = query.charges[slot];
    halfWidths.clear();
    const ChanceWindow chance =
        chanceWindowOf(neutralMass(query.precursorMz, charge), wanted, context.index, context.settings,
                       [&](double halfWidth) { halfWidths.push_back(halfWidth); });
    result.chanceReach.push_back(static_cast<std::uint16_t>(halfWidths.size() - 1));
    const int fragmentCharges = fragmentChargesFor(charge, context.settings);
    const double middle = chance.middle;
    const auto score = [&](const PeptideIndex::Range& peptides, bool below) {
      const std::size_t end = peptides.first + peptides.count;
      for (std::size_t position = peptides.first; position < end; ++position) {
        context.index.prefetchAhead(position, end);
        const CandidateScores scores(context, position, fragmentCharges, scratch);
        const double mass = context.index.peptides()[position].neutralMass;
        const auto outside = std::partition_point(halfWidths.begin(), halfWidths.end(), [&](double halfWidth) {
          return below ? mass < middle - halfWidth : mass > middle + halfWidth;
        });
        const auto bin = static_cast<std::uint16_t>(scoring::scoreHistogramBin(scores.crossCorrelation()));
        const auto ring = static_cast<std::uint16_t>(outside - halfWidths.begin());
        // Every window holds the narrowest: in a large database, that is most of them.
        if (ring == 0) {
          ++result.scoreHistogram[bin];
        } else {
          result.chanceScores.push_back({static_cast<std::uint16_t>(slot), ring, bin});
        }
      }
    };
    const auto [belowPositions, abovePositions] = chancePositions(chance, context.index);
    score(belowPositions, true);
    score(abovePositions, false);
  }
}

}  // namespace

void scoreChanceByRing(const Query& query, const PeptideIndex& index, const SearchSettings& settings,
                       SearchScratch& scratch, SpectrumResult& result) {
  if (query.outcome != SpectrumOutcome::searched) return;
  const CrossCorrelationSpectrum binned = crossCorrelationFor(query, settings);
  const scoring::SpectrumPeaks peaks{query.peaks.mz.data(), query.peaks.intensity.data(),
                                     static_cast<int>(query.peaks.mz.size()), query.fragmentTolerance};
  scoreChanceByRing(query, CandidateContext{index, settings, peaks, binned.bins()}, scratch, result);
}

void forEachQuery(std::size_t count, const std::function<void(std::size_t, SearchScratch&)>& visit) {
  const auto queries = static_cast<std::int64_t>(count);
  ParallelFailure failure;
#pragma omp parallel default(none) shared(queries, visit, failure)
  {
    SearchScratch scratch;
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < queries; ++k) {
      failure.run([&] { visit(static_cast<std::size_t>(k), scratch); });
    }
  }
  failure.rethrow();
}

SpectrumResult searchSpectrum(const Query& query, const PeptideIndex& index, const SearchSettings& settings,
                              SearchScratch& scratch) {
  SpectrumResult result;
  if (query.outcome != SpectrumOutcome::searched) return result;
  const CrossCorrelationSpectrum binned = crossCorrelationFor(query, settings);
  const scoring::SpectrumPeaks peaks{query.peaks.mz.data(), query.peaks.intensity.data(),
                                     static_cast<int>(query.peaks.mz.size()), query.fragmentTolerance};
  const CandidateContext context{index, settings, peaks, binned.bins()};
  RankedMatches ranked(rankedCapacity(settings));
  result.scoreHistogram.assign(scoring::scoreHistogramBins, 0);
  for (const CandidateRange& range : candidateRanges(query, index, settings, scratch.candidates)) {
    const PeptideIndex::Range& peptides = range.peptides;
    const std::size_t end = peptides.first + peptides.count;
    for (std::size_t position = peptides.first; position < end; ++position) {
      index.prefetchAhead(position, end);
      CandidateScores scores(context, position, range.fragmentCharges, scratch);
      if (range.histogram) {
        ++result.scoreHistogram[static_cast<std::size_t>(scoring::scoreHistogramBin(scores.crossCorrelation()))];
      }
      if (!range.ranked || !ranked.mayTake(scores.crossCorrelation())) continue;
      scoring::Match match = scores.complete();
      match.charge = range.charge;
      match.isotopeError = range.isotopeError;
      ranked.offer(match);
    }
    result.candidatesScored += range.precursorCandidates;
  }
  if (index.densityOfPartsSoFar()) scoreChanceByRing(query, context, scratch, result);
  result.best = ranked.take();
  return result;
}

}  // namespace search
