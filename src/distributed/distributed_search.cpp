/*
 * Runs one rank's side of a search in step with the other ranks: inputs are opened, the job is
 * agreed on, an index is built or loaded, then batches are searched in rounds until none is left.
 * RankSteps wraps the stages. A body that stays local ends in a vote that every rank joins, while
 * a body that exchanges data ends the job if it throws. In each round the results are packed into
 * bytes, gathered at rank 0 and added to the report there. Ranks must make these calls in the same
 * order, or one waits for an exchange the others have not entered.
 */
#include "distributed/distributed_search.h"

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <tuple>
#include <utility>

#include "distributed/byte_stream.h"
#include "distributed/rank_collectives.h"
#include "platform/fnv1a.h"
#include "platform/input_error.h"
#include "platform/stopwatch.h"
#include "search/index_file.h"
#include "search/slice_merge.h"

namespace distributed {
namespace {

using platform::Stopwatch;
using scoring::Match;
using search::PeptideRecord;
using search::SpectrumResult;

// A hash of what a rank read of a batch: ranks that read other spectra,
// even as many, disagree on it.
class Fingerprint {
 public:
  // Hashes the elements' raw bytes, so T must be a plain value type without padding, whose
  // contents could differ between ranks that read the same.
  template <typename T>
  void addValues(const std::vector<T>& values) {
    hash_.add({reinterpret_cast<const char*>(values.data()),
               values.size() * sizeof(T)});  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  }
  void add(const search::QueryBatch& batch) {
    // Queries and identities are parallel lists: entry k of both describes the same spectrum.
    for (std::size_t k = 0; k < batch.queries.size(); ++k) {
      const search::SpectrumIdentity& identity = batch.identities[k];
      hash_.add(identity.id);
      hash_.add(identity.scan);
      addValues(std::vector<double>{identity.precursorMz, identity.retentionTimeSeconds});
      addValues(batch.queries[k].charges);
      addValues(batch.queries[k].peaks.mz);
      addValues(batch.queries[k].peaks.intensity);
    }
  }
  [[nodiscard]] std::uint64_t value() const { return hash_.value(); }

 private:
  platform::Fnv1a hash_;
};

// The process's high-water mark, which does not fall when memory is freed.
std::uint64_t peakMemoryBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024U;  // Linux counts KiB
}

// Writes the fields bare, with nothing to tell them apart, so getRecord must read the same types
// in the same order. A field added or moved here must change there too.
void putRecord(ByteWriter& writer, const PeptideRecord& record) {
  writer.put(record.neutralMass);
  writer.put(record.sequence);
  writer.put(record.modifications);
  writer.put(record.decoy);
  writer.putString(record.residues);
  writer.putVector(record.proteins);
  writer.put(record.before);
  writer.put(record.after);
  writer.put(record.ends.proteinNTerm);
  writer.put(record.ends.proteinCTerm);
}

PeptideRecord getRecord(ByteReader& reader) {
  PeptideRecord record;
  record.neutralMass = reader.get<double>();
  record.sequence = reader.get<std::uint64_t>();
  record.modifications = reader.get<chemistry::ModificationMask>();
  record.decoy = reader.get<bool>();
  record.residues = reader.getString();
  record.proteins = reader.getVector<std::uint32_t>();
  record.before = reader.get<char>();
  record.after = reader.get<char>();
  record.ends.proteinNTerm = reader.get<bool>();
  record.ends.proteinCTerm = reader.get<bool>();
  return record;
}

// A batch's results as one rank sends them; with a slice of the index, each
// match carries its peptide.
std::vector<char> encodeResults(const std::vector<SpectrumResult>& results, const search::PeptideIndex* slice) {
  ByteWriter writer;
  // The count comes first so that the reader can size its list. A rank that had no batch in this
  // round sends just a count of 0.
  writer.put(results.size());
  for (const SpectrumResult& result : results) {
    writer.put(result.candidatesScored);
    writer.putVector(result.best);
    writer.putVector(result.scoreHistogram);
    // A match names its peptide by a number in the sender's index. When each rank holds the whole
    // index, rank 0 can look that number up itself; a number within a slice means nothing there,
    // so the records follow the histogram, in the order of `best`.
    if (slice == nullptr) continue;
    for (const scoring::Match& match : result.best) putRecord(writer, slice->record(match.peptide));
  }
  return writer.take();
}

// Reads the layout that encodeResults writes without a slice. Bytes that carry peptide records
// would be misread from the end of the first result on; mergeSlices reads those.
std::vector<SpectrumResult> decodeResults(const std::vector<char>& bytes) {
  ByteReader reader(bytes);
  std::vector<SpectrumResult> results(reader.get<std::size_t>());
  for (SpectrumResult& result : results) {
    result.candidatesScored = reader.get<std::uint64_t>();
    result.best = reader.getVector<scoring::Match>();
    result.scoreHistogram = reader.getVector<std::uint32_t>();
  }
  return results;
}

// Rank 0's merge of the slices' best lists for one batch.
std::vector<SpectrumResult> mergeSlices(const std::vector<std::vector<char>>& fromRanks, search::SliceMerger& merger) {
  std::vector<std::vector<search::SliceMatch>> candidates;
  std::vector<SpectrumResult> merged;
  for (const std::vector<char>& bytes : fromRanks) {
    ByteReader reader(bytes);
    const auto count = reader.get<std::size_t>();
    if (merged.empty()) {
      merged.resize(count);
      candidates.resize(count);
    }
    // Position k must be the same spectrum in each rank's bytes, since the lists are joined by
    // position alone.
    if (count != merged.size()) throw std::logic_error("the ranks sent results of different batches");
    for (std::size_t k = 0; k < count; ++k) {
      // Each slice holds other candidates, so their numbers add up: 120 scored on one rank and 80
      // on another make 200 for the spectrum.
      merged[k].candidatesScored += reader.get<std::uint64_t>();
      const std::size_t first = candidates[k].size();
      for (const scoring::Match& match : reader.getVector<scoring::Match>()) candidates[k].push_back({match, {}});
      search::addHistogram(merged[k].scoreHistogram, reader.getVector<std::uint32_t>());
      // The records come after the histogram, so the matches are stored first and completed here.
      // `first` skips those of earlier ranks: with 3 matches already held and 2 new ones, the
      // records go to places 3 and 4.
      for (std::size_t m = first; m < candidates[k].size(); ++m) candidates[k][m].peptide = getRecord(reader);
    }
  }
  // The choice waits until each rank's matches are in, as a later slice may hold a better one.
  for (std::size_t k = 0; k < merged.size(); ++k) merger.keepBest(candidates[k], merged[k]);
  return merged;
}

// Adds up six counts over the slices but takes the protein count from this rank's own slice,
// unsummed. The order of the list sent must match the positions read from `sums`. Every rank must
// call it, as the sum is an exchange.
search::IndexCounts summedCounts(const RankGroup& group, const search::IndexCounts& slice) {
  const std::vector<std::uint64_t> sums =
      sumAll(group, {slice.targetSequences, slice.decoySequences, slice.targetPeptides, slice.decoyPeptides,
                     slice.sequencesWithoutMass, slice.decoysEqualToTargets});
  search::IndexCounts whole;
  whole.proteins = slice.proteins;
  whole.targetSequences = sums[0];
  whole.decoySequences = sums[1];
  whole.targetPeptides = sums[2];
  whole.decoyPeptides = sums[3];
  whole.sequencesWithoutMass = sums[4];
  whole.decoysEqualToTargets = sums[5];
  return whole;
}

// Every rank sends its figures, but gatherAt returns an empty list away from rank 0, so only rank
// 0 gets entries, in rank order.
std::vector<RankFigures> gatherFigures(const RankGroup& group, const RankFigures& mine) {
  ByteWriter writer;
  writer.put(mine);
  std::vector<RankFigures> all;
  for (const std::vector<char>& bytes : gatherAt(group, 0, writer.take())) {
    ByteReader reader(bytes);
    all.push_back(reader.get<RankFigures>());
  }
  return all;
}

// One rank's part of the search, from the database to the last batch.
class RankSearch {
 public:
  RankSearch(const MpiSession& session, RankSteps& steps, const search::SearchSettings& settings, WorkSplit split,
             search::BatchScorer& scorer)
      : session_(session),
        steps_(steps),
        settings_(settings),
        split_(split),
        scorer_(scorer),
        merger_(search::rankedCapacity(settings)) {}

  DistributedReport run(const InputOpener& openInputs, const JobDescription& describeJob,
                        const search::SearchProgress& progress) {
    readInputs(openInputs);
    // Before the index, the first work that depends on the settings and the split.
    steps_.agreeOnJob(describeJob);
    buildIndex();
    while (searchRound()) {
      // Rank 0 alone adds results to its report, so only its number of spectra grows.
      if (progress && session_.rank() == 0) progress(report_.spectra.size(), batches_->fractionRead());
    }
    return finish();
  }

 private:
  void readInputs(const InputOpener& openInputs) {
    Stopwatch reading;
    steps_.run([&] {
      search::SearchInputs inputs = openInputs();
      report_.files = search::sourceNames(inputs.spectra);
      batches_.emplace(std::move(inputs.spectra));
      indexFile_ = inputs.indexFile;
      // A saved index already holds the peptides, so the proteins are read only when there is
      // none.
      if (indexFile_.empty()) proteins_ = search::readProteins(std::move(inputs.proteins), settings_);
    });
    figures_.readSeconds += reading.seconds();
  }

  void buildIndex() {
    // The proteins are needed only until the index holds their peptides.
    const std::vector<msdata::Protein> proteins = std::move(proteins_);
    Stopwatch indexing;
    if (split_ == WorkSplit::index) {
      RankIndexPartners partners(session_.world());
      // Building a part and summing the counts both need the other ranks. A rank that threw and
      // went on to a vote would leave them waiting inside the body, hence runTogether.
      steps_.runTogether([&] {
        index_ = search::PeptideIndex::buildPart(proteins, settings_, partners);
        counts_ = summedCounts(session_.world(), index_.counts());
      });
    } else if (!indexFile_.empty()) {
      steps_.run([&] { index_ = search::loadIndex(indexFile_, settings_); });
      counts_ = index_.counts();
    } else {
      steps_.run([&] { index_ = search::PeptideIndex::build(proteins, settings_); });
      // This index is whole on every rank, so its counts are the totals already; summing them over
      // 4 ranks would give four times too many.
      counts_ = index_.counts();
    }
    figures_.indexSeconds = indexing.seconds();
    figures_.indexBytes = index_.memoryBytes();
  }

  // Split by spectra, a round is one batch for each rank; split by the
  // index, it is one batch for all of them. False once no rank read any;
  // the ranks must agree on what they read.
  bool searchRound() {
    // With 4 ranks and 10 batches split by spectra, the rounds read 4, 4 and 2 batches, and a last
    // one reads none and ends the loop. Split by the index, each round reads one.
    const std::size_t roundBatches = split_ == WorkSplit::spectra ? static_cast<std::size_t>(session_.size()) : 1;
    if (round_.size() < roundBatches) round_.resize(roundBatches);
    std::size_t read = 0;
    std::vector<SpectrumResult> mine;
    // Every rank reads the whole round, not just its own batch. This keeps the ranks at the same
    // place in the files, gives them fingerprints to compare, and leaves rank 0 with the spectra
    // that belong to the results it receives.
    steps_.runAgreeing(
        [&] {
          Stopwatch reading;
          Fingerprint fingerprint;
          while (read < roundBatches && batches_->next(settings_, round_[read])) fingerprint.add(round_[read++]);
          figures_.readSeconds += reading.seconds();
          const std::size_t myBatch = split_ == WorkSplit::spectra ? static_cast<std::size_t>(session_.rank()) : 0;
          // In a short round the ranks past the last batch score nothing. With 2 batches read,
          // ranks 2 and 3 keep `mine` empty but still join the vote and the gather.
          if (myBatch < read) {
            Stopwatch scoring;
            mine = scorer_.score(round_[myBatch].queries, index_, settings_);
            figures_.scoreSeconds += scoring.seconds();
          }
          return fingerprint.value();
        },
        "read other spectra than rank 0 did: every rank needs the same files");
    // The ranks have just agreed on what they read, so they stop in the same round and none is
    // left alone in the gather below.
    if (read == 0) return false;
    Stopwatch exchanging;
    steps_.runTogether([&] {
      const std::vector<char> sent = encodeResults(mine, split_ == WorkSplit::index ? &index_ : nullptr);
      const std::vector<std::vector<char>> received = gatherAt(session_.world(), 0, sent);
      if (session_.rank() == 0) addRound(received, read);
    });
    figures_.exchangeSeconds += exchanging.seconds();
    return true;
  }

  void addRound(const std::vector<std::vector<char>>& received, std::size_t read) {
    if (split_ == WorkSplit::index) {
      std::vector<SpectrumResult> results = mergeSlices(received, merger_);
      search::addResults(round_[0], results, report_);
      return;
    }
    // Rank r scored batch r, so going through the ranks in order adds the spectra in the order
    // they were read. Ranks from `read` on sent empty lists, which are left out.
    for (std::size_t batch = 0; batch < read; ++batch) {
      std::vector<SpectrumResult> results = decodeResults(received[batch]);
      search::addResults(round_[batch], results, report_);
    }
  }

  DistributedReport finish() {
    DistributedReport done;
    figures_.peakMemoryBytes = peakMemoryBytes();
    Stopwatch ranking;
    if (session_.rank() == 0) {
      // The other ranks go straight on to the gather below, so a failure here cannot be put to a
      // vote and must end the job.
      steps_.runTogether([&] {
        if (split_ == WorkSplit::index) {
          report_.index = merger_.reportIndex(report_.spectra, index_.accessionList(), counts_, index_.decoys());
        } else {
          // The index is moved, not copied, so index_ must not be used after this; its size was
          // noted in buildIndex.
          report_.index = std::move(index_);
        }
        report_.otherLevelsSkipped = batches_->otherLevelsSkipped();
      });
    }
    const double rankingSeconds = ranking.seconds();
    // An exchange, so every rank must reach it, though only rank 0 gets the figures back.
    done.ranks = gatherFigures(session_.world(), figures_);
    // Exchange and ranking count as scoring: 10 s of scoring, 1 s of exchange and 1 s of ranking
    // are reported as 12 s.
    report_.seconds = {figures_.readSeconds, figures_.indexSeconds,
                       figures_.scoreSeconds + figures_.exchangeSeconds + rankingSeconds};
    // A rank reads, indexes and scores in turn.
    report_.seconds.searching = report_.seconds.read + report_.seconds.index + report_.seconds.score;
    if (session_.rank() == 0) done.report = std::move(report_);
    return done;
  }

  // The references are not owned; the session, steps, settings and scorer must outlive this
  // object.
  const MpiSession& session_;
  RankSteps& steps_;
  const search::SearchSettings& settings_;
  WorkSplit split_;
  search::BatchScorer& scorer_;
  // Empty until readInputs has opened the spectra, so nothing may read a batch before that.
  std::optional<search::SpectrumBatches> batches_;
  std::vector<msdata::Protein> proteins_;
  std::string indexFile_;  // a saved index, read in place of the proteins
  search::PeptideIndex index_;
  // Counts for the whole index, even where index_ is only a slice.
  search::IndexCounts counts_;
  // The batches of the current round, kept until addRound has joined them with their results, then
  // overwritten by the next round.
  std::vector<search::QueryBatch> round_;
  search::SliceMerger merger_;
  search::SearchReport report_;
  RankFigures figures_;
};

}  // namespace

RankSteps::RankSteps(const MpiSession& session, std::string program, FailureOf failureOf)
    : session_(session), program_(std::move(program)), failureOf_(std::move(failureOf)) {}

// Builds the line first and writes it in one piece, so that lines of several ranks are less likely
// to mix.
void RankSteps::tell(const std::string& message) const {
  std::ostringstream line;
  line << program_ << ": rank " << session_.rank() << ": " << message << '\n';
  std::cerr << line.str() << std::flush;
}

// Each rank offers the same value, 0, so the values cannot disagree and the null message is never
// used.
void RankSteps::run(const std::function<void()>& body) {
  runAgreeing(
      [&body] {
        body();
        return std::uint64_t{0};
      },
      nullptr);
}

void RankSteps::runAgreeing(const std::function<std::uint64_t()>& body, const char* disagreement) {
  platform::Failure failure{0, {}};
  std::uint64_t value = 0;
  try {
    value = body();
  } catch (...) {
    // The exception is held back rather than passed on, because this rank must still join the vote
    // in settle, where the others wait for it.
    failure = failureOf_(std::current_exception());
  }
  settle(failure, value, disagreement);
}

// Where several ranks fail at once, the first of them tells why.
void RankSteps::settle(const platform::Failure& failure, std::uint64_t value, const char* disagreement) {
  const Agreement agreement = agree(session_.world(), failure.status, value);
  // Failures are looked at before values: a failed rank offers 0 in place of a real value, which
  // would otherwise pass for a disagreement.
  if (agreement.failedRank >= 0) {
    if (agreement.failedRank == session_.rank()) tell(failure.message);
    throw JobFailed(agreement.status, agreement.failedRank);
  }
  if (agreement.valuesAgree) return;
  // Every rank sees the same valuesAgree, so all of them go on to the second vote. With values 7,
  // 7 and 9, only rank 2 differs and brings a failure status; the vote tells the others that
  // status and that rank.
  const bool differs = agreement.firstValue != value;
  const platform::Failure mismatch =
      differs ? failureOf_(std::make_exception_ptr(platform::InputError(disagreement))) : platform::Failure{0, {}};
  const Agreement differing = agree(session_.world(), mismatch.status);
  if (differing.failedRank < 0) return;  // cannot happen: some rank differs from rank 0
  if (differs && session_.rank() == differing.failedRank) tell(mismatch.message);
  throw JobFailed(differing.status, differing.failedRank);
}

void RankSteps::agreeOnJob(const JobDescription& describe) {
  std::vector<JobFact> facts;
  // Describing the job may fail on one rank, so it is a step of its own, settled before the
  // descriptions are gathered.
  run([&] { facts = describe(); });
  const std::string disagreement = disagreementWith(session_, facts);
  // Only rank 0 receives a text; the others get an empty one and vote 0. The vote is how they
  // learn that the job ends and with what status.
  const int status =
      disagreement.empty() ? 0 : failureOf_(std::make_exception_ptr(platform::InputError(disagreement))).status;
  const Agreement agreement = agree(session_.world(), status);
  if (agreement.failedRank < 0) return;
  // The text already names the program and ends its line, so it does not go through tell.
  if (session_.rank() == 0) std::cerr << disagreement << std::flush;
  throw JobFailed(agreement.status, agreement.failedRank);
}

void RankSteps::runTogether(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    const platform::Failure failure = failureOf_(std::current_exception());
    tell(failure.message);
    // Does not return, so the caller goes on only when the body succeeded.
    MpiSession::abort(failure.status);
  }
}

DistributedReport runDistributedSearch(const MpiSession& session, RankSteps& steps, const InputOpener& openInputs,
                                       const JobDescription& describeJob, const search::SearchSettings& settings,
                                       WorkSplit split, search::BatchScorer& scorer,
                                       const search::SearchProgress& progress) {
  return RankSearch(session, steps, settings, split, scorer).run(openInputs, describeJob, progress);
}

}  // namespace distributed
