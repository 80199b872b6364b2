/*
 * Runs a whole search: reads the proteins, gets an index, scores the spectra against it and
 * gathers everything in a SearchReport. A background thread starts reading spectra before the
 * index exists. With a saved index or one built whole, batches pass one at a time from
 * SpectrumBatches through BatchesAhead to the scorer and then addResults. When the plan asks for
 * several chunks, all batches are held in memory, scored against each chunk in turn and merged
 * before the same addResults. SpectrumBatches has no lock: one read runs at a time, and its
 * skipped count is taken only after the last one.
 */
#include "search/search_run.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "msdata/error_place.h"
#include "platform/input_error.h"
#include "platform/memory_budget.h"
#include "platform/stopwatch.h"
#include "search/index_chunks.h"
#include "search/index_file.h"
#include "search/slice_merge.h"

namespace search {
namespace {

using platform::Stopwatch;

// The file number is the source's position, which also indexes report.files, since sourceNames
// keeps the order of the sources.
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

// addResults records unsearchable spectra too, so a run whose spectra all have too few peaks or no
// precursor is not refused here.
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
  // Sized before the threads start, so no write can make the vector move its elements.
  std::vector<SpectrumResult> results(queries.size());
  forEachQuery(queries.size(), [&](std::size_t slot, SearchScratch& scratch) {
    results[slot] = searchSpectrum(queries[slot], index, settings, scratch);
  });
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
    // Called only for its check, and the plan is dropped: a database of nothing but decoys fails
    // here, with the file's name in the message, before time goes into an index.
    planDecoys(read, settings);
  } catch (const platform::InputError& error) {
    throw platform::InputError(proteins.name + ": " + error.what());
  }
  return read;
}

SpectrumBatches::SpectrumBatches(std::vector<SpectrumSource> spectra) : sources_(std::move(spectra)) {
  for (const SpectrumSource& source : sources_) {
    // One source of unknown size makes the whole total unknown: sizes 100, 0 and 50 give 0, and
    // fractionRead() then returns nothing rather than a wrong share.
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
  // Finished sources count in full and the current one by what its reader has consumed, capped at
  // its size. With sizes 100 and 300 and 150 bytes read of the second, the result is 250 / 400 =
  // 0.625.
  for (std::size_t k = 0; k < source_; ++k) read += sources_[k].fileBytes;
  if (source_ < sources_.size() && sources_[source_].reader) {
    read += std::min(sources_[source_].fileBytes, sources_[source_].reader->fileBytesRead());
  }
  return static_cast<double>(read) / static_cast<double>(totalBytes_);
}

// Fills a batch from one source only, so a file's last batch may be short and no batch mixes
// files. A source without spectra is passed over instead of giving an empty batch, and false means
// that all sources are read.
bool SpectrumBatches::next(const SearchSettings& settings, QueryBatch& batch) {
  batch.identities.clear();
  batch.queries.clear();
  msdata::Spectrum spectrum;
  while (source_ < sources_.size()) {
    msdata::SpectrumReader& reader = *sources_[source_].reader;
    // The size is tested first, because reader.next() consumes a spectrum that a full batch would
    // then lose.
    while (batch.queries.size() < spectraPerBatch && reader.next(spectrum)) {
      batch.identities.push_back(identityOf(spectrum, source_));
      batch.queries.push_back(queryOf(spectrum, sources_[source_].name, settings));
    }
    // A full batch returns with the reader still open. If the source held exactly that many
    // spectra, the next call finds none left, closes it and goes on to the next source.
    if (batch.queries.size() == spectraPerBatch) return true;
    // The count has to be taken before the reset below, which destroys the reader.
    otherLevelsSkipped_ += reader.skippedOtherLevels();
    sources_[source_++].reader.reset();
    if (!batch.queries.empty()) return true;
  }
  return false;
}

// Takes the results in the order of the batch's queries, one for each, and moves identities and
// results out, so neither can be used afterwards. Every query adds an entry to report.spectra,
// whatever its outcome.
void addResults(QueryBatch& batch, std::vector<SpectrumResult>& results, SearchReport& report) {
  for (std::size_t k = 0; k < batch.queries.size(); ++k) {
    const Query& query = batch.queries[k];
    switch (query.outcome) {
      case SpectrumOutcome::tooFewPeaks: ++report.tooFewPeaks; break;
      case SpectrumOutcome::noPrecursor: ++report.withoutPrecursor; break;
      case SpectrumOutcome::searched:
        ++report.fragmentTolerances[query.fragmentTolerance.text()];
        // A default tolerance is counted in both maps, so these counts are a subset of those
        // above.
        if (query.defaultFragmentTolerance) ++report.defaultFragmentTolerances[query.fragmentTolerance.text()];
        break;
    }
    report.candidatesScored += results[k].candidatesScored;
    SpectrumResult& result = results[k];
    // Without a match there is no top score to fit, and the fit carries only the candidate count.
    // Otherwise best must already be in rank order, since its front is taken as the top score.
    scoring::ExpectFit fit{.candidates = result.candidatesScored};
    if (!result.best.empty()) {
      fit = scoring::fitExpect(result.scoreHistogram, result.best.front().crossCorrelation, result.candidatesScored);
    }
    // Only the fit needs the histogram, so it is emptied before the result moves into the report.
    result.scoreHistogram = {};
    report.spectra.push_back({std::move(batch.identities[k]), std::move(result), fit, {}});
  }
}

namespace {

// The spectra are read one batch ahead on a thread of their own, so that
// reading, which is one thread's work, runs while the index is built and
// the batch before is scored. The batches keep their order; a reading error
// comes out of next() where reading in turn would have thrown it.
class BatchesAhead {
 public:
  BatchesAhead(SpectrumBatches& batches, const SearchSettings& settings) : batches_(batches), settings_(settings) {
    start();
  }

  // The next batch into `batch`; false once every source is read.
  bool next(QueryBatch& batch) {
    // get() leaves the future invalid and only start() renews it, so after the last batch or a
    // rethrown reading error further calls return false instead of waiting.
    if (!pending_.valid()) return false;
    Ahead ahead = pending_.get();
    readSeconds_ += ahead.seconds;
    fractionRead_ = ahead.fractionRead;
    if (!ahead.more) return false;
    batch = std::move(ahead.batch);
    // Started only once the previous read has been collected, so two reads never use batches_ at
    // the same time.
    start();
    return true;
  }
  // The reading thread's time, which overlaps the other stages.
  [[nodiscard]] double readSeconds() const { return readSeconds_; }
  // The share read as of the batch last handed out. It is a copy made by the reading thread,
  // because batches_ may be in use by the next read.
  [[nodiscard]] std::optional<double> fractionRead() const { return fractionRead_; }

 private:
  struct Ahead {
    QueryBatch batch;
    bool more = false;
    double seconds = 0.0;
    std::optional<double> fractionRead;
  };

  void start() {
    // The task holds this, so the object must stay in place while a read is running.
    pending_ = std::async(std::launch::async, [this] {
      Ahead ahead;
      Stopwatch reading;
      ahead.more = batches_.next(settings_, ahead.batch);
      ahead.seconds = reading.seconds();
      ahead.fractionRead = batches_.fractionRead();
      return ahead;
    });
  }

  SpectrumBatches& batches_;
  const SearchSettings& settings_;
  // A future of std::async waits for its read when it goes, so no read
  // outlives the batches it reads.
  std::future<Ahead> pending_;
  double readSeconds_ = 0.0;
  std::optional<double> fractionRead_;
};

std::vector<msdata::Protein> readDatabase(SearchInputs& inputs, const SearchSettings& settings,
                                          const StageProgress& stages, StageSeconds& seconds) {
  Stopwatch reading;
  if (stages.readingDatabase) stages.readingDatabase();
  // Moves the protein source out of the inputs, so the database can be read only once for each
  // SearchInputs.
  std::vector<msdata::Protein> proteins = readProteins(std::move(inputs.proteins), settings);
  seconds.read += reading.seconds();
  return proteins;
}

// A chunk's steps, told with its number.
IndexProgress chunkProgress(const IndexProgress& progress, std::size_t chunk, std::size_t chunks, const char* round,
                            std::string& said) {
  IndexProgress told = progress;
  if (progress.step) {
    // The callback takes a plain pointer, so the text is kept in the caller's string and holds
    // until the next step overwrites it. Both progress and said are captured by reference and must
    // outlive the returned object. Chunk 1 of 5 in round "building" is told as "building chunk 2
    // of 5: " and the step.
    told.step = [&progress, &said, chunk, chunks, round](const char* step) {
      said = std::string(round) + " chunk " + std::to_string(chunk + 1) + " of " + std::to_string(chunks) + ": " + step;
      progress.step(said.c_str());
    };
  }
  return told;
}

// What the chunks found for one spectrum so far: only the best matches are
// kept between chunks, and the chance scores within the last chunk's reach.
struct ChunkedSpectrum {
  std::uint64_t candidatesScored = 0;
  std::vector<std::uint32_t> histogram;
  std::vector<SliceMatch> best;
  // Kept apart from the histogram because a later chunk with a shorter reach may still drop some
  // of them, and a summed bin could not tell which.
  std::vector<ChanceScore> chance;
};

void addChunk(const std::vector<SpectrumResult>& results, const PeptideIndex& chunk, std::size_t capacity,
              std::vector<ChunkedSpectrum>& merged) {
  for (std::size_t k = 0; k < results.size(); ++k) {
    ChunkedSpectrum& spectrum = merged[k];
    const SpectrumResult& result = results[k];
    spectrum.candidatesScored += result.candidatesScored;
    addHistogram(spectrum.histogram, result.scoreHistogram);
    // A match's peptide is a position in this chunk's index, which is gone before the next chunk
    // is built, so the peptide's record is copied out now.
    for (const scoring::Match& match : result.best) spectrum.best.push_back({match, chunk.record(match.peptide)});
    std::sort(spectrum.best.begin(), spectrum.best.end(), ranksBeforeAcrossSlices);
    // Cutting after each chunk loses nothing: a match outranked by capacity others already cannot
    // return. With capacity 2, A and B kept and C ranking between them, the list A, C, B becomes
    // A, C.
    if (spectrum.best.size() > capacity) spectrum.best.resize(capacity);
    const std::vector<std::uint16_t>& reach = result.chanceReach;
    // Earlier scores are trimmed to this chunk's reach, the limit itself included. With reach {5,
    // 3}, slot 1 keeps ring 3 and drops ring 4, and slot 2 is dropped whole.
    std::erase_if(spectrum.chance, [&reach](const ChanceScore& score) {
      return score.chargeSlot >= reach.size() || score.ring > reach[score.chargeSlot];
    });
    spectrum.chance.insert(spectrum.chance.end(), result.chanceScores.begin(), result.chanceScores.end());
  }
}

// After the last chunk, whose reach is the whole index's.
void addChanceScores(const std::vector<ChanceScore>& chance, std::vector<std::uint32_t>& histogram) {
  // at() throws on a bin beyond the histogram instead of writing past its end.
  for (const ChanceScore& score : chance) ++histogram.at(score.bin);
}

void addCounts(const IndexCounts& chunk, IndexCounts& whole) {
  // Set, not added: each chunk is built from the same full protein list, so 1000 proteins in 4
  // chunks stay 1000.
  whole.proteins = chunk.proteins;
  whole.targetSequences += chunk.targetSequences;
  whole.decoySequences += chunk.decoySequences;
  whole.targetPeptides += chunk.targetPeptides;
  whole.decoyPeptides += chunk.decoyPeptides;
  whole.sequencesWithoutMass += chunk.sequencesWithoutMass;
  whole.decoysEqualToTargets += chunk.decoysEqualToTargets;
}

// Every spectrum is read first, while the first chunk is built, since each
// chunk searches them all. The best matches merge in the whole index's
// order, and each chunk's chance window reaches at least as far as the
// whole index's, so the table is the one a whole index gives.
void searchInChunks(BatchesAhead& batches, const std::vector<msdata::Protein>& proteins, const ChunkPlan& plan,
                    const SearchSettings& settings, BatchScorer& scorer, const SearchProgress& progress,
                    const StageProgress& stages, SearchReport& report) {
  const std::size_t chunks = plan.chunks;
  // This task alone uses the batches until reading.get() returns, so neither next() nor
  // readSeconds() may be called before that.
  std::future<std::vector<QueryBatch>> reading = std::async(std::launch::async, [&batches] {
    std::vector<QueryBatch> all;
    for (QueryBatch batch; batches.next(batch);) all.push_back(std::move(batch));
    return all;
  });
  std::string said;
  SequentialPartners partners(chunks);
  std::vector<QueryBatch> read;
  SliceMerger merger(rankedCapacity(settings));
  std::vector<std::vector<ChunkedSpectrum>> merged;
  IndexCounts counts;
  DecoyPlan decoys;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    // The previous chunk's index is local to the loop body and so already destroyed here, before
    // the next build needs memory.
    platform::returnFreedMemory();
    partners.startPart(chunk);
    Stopwatch building;
    const PeptideIndex index = PeptideIndex::buildPart(proteins, settings, partners,
                                                       chunkProgress(stages.indexing, chunk, chunks, "building", said));
    report.seconds.index += building.seconds();
    // The queries are first needed here. A reading error also surfaces here, after the first chunk
    // is built. From now on merged[b][k] belongs to read[b].queries[k].
    if (chunk == 0) {
      read = reading.get();
      report.seconds.read += batches.readSeconds();
      merged.resize(read.size());
      for (std::size_t b = 0; b < read.size(); ++b) merged[b].resize(read[b].queries.size());
    }
    addCounts(index.counts(), counts);
    decoys = index.decoys();
    Stopwatch scoring;
    std::size_t searched = 0;
    for (std::size_t b = 0; b < read.size(); ++b) {
      addChunk(scorer.score(read[b].queries, index, settings), index, merger.capacity(), merged[b]);
      searched += read[b].queries.size();
      const double share = static_cast<double>(b + 1) / static_cast<double>(read.size());
      // The spectrum count starts again with each chunk, while the fraction covers all of them:
      // after batch 2 of 5 in chunk 2 of 4 it is (1 + 0.4) / 4 = 0.35.
      if (progress) progress(searched, (static_cast<double>(chunk) + share) / static_cast<double>(chunks));
    }
    report.seconds.score += scoring.seconds();
  }
  for (std::size_t b = 0; b < read.size(); ++b) {
    std::vector<SpectrumResult> results(read[b].queries.size());
    for (std::size_t k = 0; k < results.size(); ++k) {
      results[k].candidatesScored = merged[b][k].candidatesScored;
      results[k].scoreHistogram = std::move(merged[b][k].histogram);
      // The chance scores must be in the histogram before addResults fits the expect values to it.
      addChanceScores(merged[b][k].chance, results[k].scoreHistogram);
      merger.keepBest(merged[b][k].best, results[k]);
    }
    addResults(read[b], results, report);
  }
  std::vector<std::string> accessions;
  accessions.reserve(proteins.size());
  // In database order, because the peptide records name their proteins by position in that list.
  for (const msdata::Protein& protein : proteins) accessions.push_back(protein.accession);
  report.index = merger.reportIndex(report.spectra, std::move(accessions), counts, std::move(decoys));
  report.indexChunks = chunks;
  report.memoryLimit = plan.memoryLimit;
}

PeptideIndex builtIndex(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings,
                        const StageProgress& stages, StageSeconds& seconds) {
  Stopwatch indexing;
  PeptideIndex index = PeptideIndex::build(proteins, settings, stages.indexing);
  seconds.index += indexing.seconds();
  return index;
}

}  // namespace

PeptideIndex indexOf(SearchInputs& inputs, const SearchSettings& settings, const StageProgress& stages,
                     StageSeconds& seconds) {
  // A saved index takes precedence, and the protein source is then left unread.
  if (!inputs.indexFile.empty()) {
    if (stages.indexing.step) stages.indexing.step("reading the saved index");
    Stopwatch loading;
    PeptideIndex index = loadIndex(inputs.indexFile, settings);
    seconds.index += loading.seconds();
    return index;
  }
  // The proteins are needed only until the index holds their peptides.
  return builtIndex(readDatabase(inputs, settings, stages, seconds), settings, stages, seconds);
}

SearchReport runSearch(SearchInputs inputs, const SearchSettings& settings, BatchScorer& scorer,
                       const SearchProgress& progress, const StageProgress& stages) {
  SearchReport report;
  // The names are copied before the sources are moved into the batches below.
  report.files = sourceNames(inputs.spectra);
  const Stopwatch searching;
  Stopwatch readingFasta;
  SpectrumBatches batches(std::move(inputs.spectra));
  report.seconds.read += readingFasta.seconds();
  {
    // Reading starts here, ahead of the database and the index. The block ends this object, and
    // with it any pending read, before the skipped count is taken from batches.
    BatchesAhead ahead(batches, settings);
    if (inputs.indexFile.empty()) {
      // Lives only in this branch, so the proteins are freed before the scoring loop begins.
      const std::vector<msdata::Protein> proteins = readDatabase(inputs, settings, stages, report.seconds);
      const ChunkPlan plan = planChunks(proteins, settings);
      if (plan.chunks > 1) {
        searchInChunks(ahead, proteins, plan, settings, scorer, progress, stages, report);
        // Every source has been read to its end by now, so the count is final although the reader
        // object still exists.
        report.otherLevelsSkipped = batches.otherLevelsSkipped();
        report.seconds.searching = searching.seconds();
        return report;
      }
      report.index = builtIndex(proteins, settings, stages, report.seconds);
    } else {
      report.index = indexOf(inputs, settings, stages, report.seconds);
    }
    for (QueryBatch batch; ahead.next(batch);) {
      Stopwatch scoring;
      std::vector<SpectrumResult> results = scorer.score(batch.queries, report.index, settings);
      addResults(batch, results, report);
      report.seconds.score += scoring.seconds();
      if (progress) progress(report.spectra.size(), ahead.fractionRead());
    }
    // This time overlaps indexing and scoring, so the stages can add up to more than the elapsed
    // time.
    report.seconds.read += ahead.readSeconds();
  }
  report.otherLevelsSkipped = batches.otherLevelsSkipped();
  report.seconds.searching = searching.seconds();
  return report;
}

}  // namespace search
