#include "search/search_run.h"

#include <omp.h>

#include <cmath>
#include <memory>
#include <utility>

#include "platform/stopwatch.h"
#include "search/parallel_failure.h"
#include "search/target_decoy.h"

namespace search {
namespace {

using platform::Stopwatch;

SpectrumIdentity identityOf(const msdata::Spectrum& spectrum, std::size_t file) {
  return {file, spectrum.id, spectrum.scan, spectrum.precursorMz, spectrum.retentionTimeSeconds};
}

bool bestIsDecoy(const SearchReport& report, const SearchedSpectrum& spectrum) {
  const IndexedPeptide& peptide = report.index.peptides()[spectrum.result.best.front().peptide];
  return report.index.sequence(peptide.sequence).decoy;
}

}  // namespace

void assignQValues(SearchReport& report, std::size_t topK) {
  std::vector<double> scores;
  std::vector<bool> decoys;
  for (const SearchedSpectrum& spectrum : report.spectra) {
    if (spectrum.result.best.empty()) continue;
    scores.push_back(spectrum.result.best.front().crossCorrelation);
    decoys.push_back(bestIsDecoy(report, spectrum));
  }
  const QValues qValues(scores, decoys);
  for (SearchedSpectrum& spectrum : report.spectra) {
    const std::size_t reported = std::min(topK, spectrum.result.best.size());
    for (std::size_t rank = 0; rank < reported; ++rank) {
      spectrum.qValues.push_back(qValues.at(spectrum.result.best[rank].crossCorrelation));
    }
  }
}

// Each spectrum's result lands in its own slot, so the order of the threads
// changes nothing.
std::vector<SpectrumResult> HostBatchScorer::score(const std::vector<Query>& queries, const PeptideIndex& index,
                                                   const SearchSettings& settings) {
  std::vector<SpectrumResult> results(queries.size());
  const auto count = static_cast<std::int64_t>(queries.size());
  ParallelFailure failure;
#pragma omp parallel default(none) shared(queries, index, settings, results, count, failure)
  {
    SearchScratch scratch;
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < count; ++k) {
      const auto slot = static_cast<std::size_t>(k);
      failure.run([&] { results[slot] = searchSpectrum(queries[slot], index, settings, scratch); });
    }
  }
  failure.rethrow();
  return results;
}

std::vector<std::string> sourceNames(const std::vector<SpectrumSource>& spectra) {
  std::vector<std::string> names;
  names.reserve(spectra.size());
  for (const SpectrumSource& source : spectra) names.push_back(source.name);
  return names;
}

std::vector<msdata::Protein> readProteins(ProteinSource proteins) {
  return msdata::readFasta(*proteins.text, proteins.name);
}

SpectrumBatches::SpectrumBatches(std::vector<SpectrumSource> spectra) : sources_(std::move(spectra)) {}

bool SpectrumBatches::next(const SearchSettings& settings, QueryBatch& batch) {
  batch.identities.clear();
  batch.queries.clear();
  msdata::Spectrum spectrum;
  while (source_ < sources_.size()) {
    msdata::SpectrumReader& reader = *sources_[source_].reader;
    while (batch.queries.size() < spectraPerBatch && reader.next(spectrum)) {
      batch.identities.push_back(identityOf(spectrum, source_));
      batch.queries.push_back(prepareQuery(spectrum, settings));
    }
    if (batch.queries.size() == spectraPerBatch) return true;
    otherLevelsSkipped_ += reader.skippedOtherLevels();
    sources_[source_++].reader.reset();
    if (!batch.queries.empty()) return true;
  }
  return false;
}

void addResults(QueryBatch& batch, std::vector<SpectrumResult>& results, SearchReport& report) {
  for (std::size_t k = 0; k < batch.queries.size(); ++k) {
    const Query& query = batch.queries[k];
    switch (query.outcome) {
      case SpectrumOutcome::tooFewPeaks: ++report.tooFewPeaks; break;
      case SpectrumOutcome::noPrecursor: ++report.withoutPrecursor; break;
      case SpectrumOutcome::searched: ++report.fragmentTolerances[query.fragmentTolerance.text()]; break;
    }
    report.candidatesScored += results[k].candidatesScored;
    report.spectra.push_back({std::move(batch.identities[k]), std::move(results[k]), {}});
  }
}

SearchReport runSearch(SearchInputs inputs, const SearchSettings& settings, BatchScorer& scorer,
                       const SearchProgress& progress) {
  SearchReport report;
  report.files = sourceNames(inputs.spectra);
  Stopwatch readingFasta;
  SpectrumBatches batches(std::move(inputs.spectra));
  {
    // The proteins are needed only until the index holds their peptides.
    const std::vector<msdata::Protein> proteins = readProteins(std::move(inputs.proteins));
    report.seconds.read += readingFasta.seconds();
    Stopwatch indexing;
    report.index = PeptideIndex::build(proteins, settings);
    report.seconds.index = indexing.seconds();
  }
  QueryBatch batch;
  for (;;) {
    Stopwatch reading;
    const bool more = batches.next(settings, batch);
    report.seconds.read += reading.seconds();
    if (!more) break;
    Stopwatch scoring;
    std::vector<SpectrumResult> results = scorer.score(batch.queries, report.index, settings);
    addResults(batch, results, report);
    report.seconds.score += scoring.seconds();
    if (progress) progress(report.spectra.size());
  }
  report.otherLevelsSkipped = batches.otherLevelsSkipped();
  Stopwatch ranking;
  assignQValues(report, static_cast<std::size_t>(settings.topK));
  report.seconds.score += ranking.seconds();
  return report;
}

std::size_t targetsAtFalseDiscoveryRate(const SearchReport& report, double rate) {
  std::size_t targets = 0;
  for (const SearchedSpectrum& spectrum : report.spectra) {
    if (!spectrum.qValues.empty() && spectrum.qValues.front() <= rate && !bestIsDecoy(report, spectrum)) ++targets;
  }
  return targets;
}

}  // namespace search
