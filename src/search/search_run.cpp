#include "search/search_run.h"

#include <omp.h>

#include <cmath>
#include <memory>
#include <utility>

#include "msdata/error_place.h"
#include "platform/input_error.h"
#include "platform/stopwatch.h"
#include "search/index_file.h"
#include "search/parallel_failure.h"

namespace search {
namespace {

using platform::Stopwatch;

SpectrumIdentity identityOf(const msdata::Spectrum& spectrum, std::size_t file) {
  return {file, spectrum.id, spectrum.scan, spectrum.precursorMz, spectrum.retentionTimeSeconds};
}

Query queryOf(const msdata::Spectrum& spectrum, const std::string& file, const SearchSettings& settings) {
  try {
    return prepareQuery(spectrum, settings);
  } catch (const platform::InputError& error) {
    throw msdata::errorInSpectrum(file, spectrum.id, error.what());
  }
}

}  // namespace

void refuseEmptyRun(const SearchReport& report) {
  if (!report.spectra.empty()) return;
  std::string files;
  for (const std::string& file : report.files) files += (files.empty() ? "" : ", ") + file;
  throw platform::InputError(files + ": no MS2 spectrum to search (--allow-empty accepts a run without any)");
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

std::vector<msdata::Protein> readProteins(ProteinSource proteins, const SearchSettings& settings) {
  std::vector<msdata::Protein> read = msdata::readFasta(*proteins.text, proteins.name);
  try {
    planDecoys(read, settings);
  } catch (const platform::InputError& error) {
    throw platform::InputError(proteins.name + ": " + error.what());
  }
  return read;
}

SpectrumBatches::SpectrumBatches(std::vector<SpectrumSource> spectra) : sources_(std::move(spectra)) {
  for (const SpectrumSource& source : sources_) {
    if (source.fileBytes == 0) {
      totalBytes_ = 0;
      break;
    }
    totalBytes_ += source.fileBytes;
  }
}

std::optional<double> SpectrumBatches::fractionRead() const {
  if (totalBytes_ == 0) return std::nullopt;
  std::uint64_t read = 0;
  for (std::size_t k = 0; k < source_; ++k) read += sources_[k].fileBytes;
  if (source_ < sources_.size() && sources_[source_].reader) {
    read += std::min(sources_[source_].fileBytes, sources_[source_].reader->fileBytesRead());
  }
  return static_cast<double>(read) / static_cast<double>(totalBytes_);
}

bool SpectrumBatches::next(const SearchSettings& settings, QueryBatch& batch) {
  batch.identities.clear();
  batch.queries.clear();
  msdata::Spectrum spectrum;
  while (source_ < sources_.size()) {
    msdata::SpectrumReader& reader = *sources_[source_].reader;
    while (batch.queries.size() < spectraPerBatch && reader.next(spectrum)) {
      batch.identities.push_back(identityOf(spectrum, source_));
      batch.queries.push_back(queryOf(spectrum, sources_[source_].name, settings));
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
      case SpectrumOutcome::searched:
        ++report.fragmentTolerances[query.fragmentTolerance.text()];
        if (query.defaultFragmentTolerance) ++report.defaultFragmentTolerances[query.fragmentTolerance.text()];
        break;
    }
    report.candidatesScored += results[k].candidatesScored;
    SpectrumResult& result = results[k];
    scoring::ExpectFit fit{.candidates = result.candidatesScored};
    if (!result.best.empty()) {
      fit = scoring::fitExpect(result.scoreHistogram, result.best.front().crossCorrelation, result.candidatesScored);
    }
    result.scoreHistogram = {};
    report.spectra.push_back({std::move(batch.identities[k]), std::move(result), fit, {}});
  }
}

PeptideIndex indexOf(SearchInputs& inputs, const SearchSettings& settings, const StageProgress& stages,
                     StageSeconds& seconds) {
  if (!inputs.indexFile.empty()) {
    if (stages.indexing.step) stages.indexing.step("reading the saved index");
    Stopwatch loading;
    PeptideIndex index = loadIndex(inputs.indexFile, settings);
    seconds.index += loading.seconds();
    return index;
  }
  // The proteins are needed only until the index holds their peptides.
  Stopwatch reading;
  if (stages.readingDatabase) stages.readingDatabase();
  const std::vector<msdata::Protein> proteins = readProteins(std::move(inputs.proteins), settings);
  seconds.read += reading.seconds();
  Stopwatch indexing;
  PeptideIndex index = PeptideIndex::build(proteins, settings, stages.indexing);
  seconds.index += indexing.seconds();
  return index;
}

SearchReport runSearch(SearchInputs inputs, const SearchSettings& settings, BatchScorer& scorer,
                       const SearchProgress& progress, const StageProgress& stages) {
  SearchReport report;
  report.files = sourceNames(inputs.spectra);
  Stopwatch readingFasta;
  SpectrumBatches batches(std::move(inputs.spectra));
  report.seconds.read += readingFasta.seconds();
  report.index = indexOf(inputs, settings, stages, report.seconds);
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
    if (progress) progress(report.spectra.size(), batches.fractionRead());
  }
  report.otherLevelsSkipped = batches.otherLevelsSkipped();
  return report;
}

}  // namespace search
