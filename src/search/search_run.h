#pragma once
// A whole search: the database read and indexed, the spectra of every
// source streamed through in batches and searched on all cores. What the
// matches are worth is the statistics' to say, on the finished report.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "msdata/fasta.h"
#include "msdata/spectrum.h"
#include "msdata/spectrum_reader.h"
#include "scoring/expect_fit.h"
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

// What the statistics make of a reported match. NaN where a level gives the
// match no value (a protein that lost to its decoy, say).
struct MatchStatistics {
  double expect = NAN;        // chance matches expected at this score or above
  bool expectFitted = false;  // false: too few candidates to fit, expect is their count
  double score = NAN;         // the discriminant that ranks matches and gives the q-values
  double qValue = 1.0;
  double peptideQ = NAN;
  double proteinQ = NAN;
};

struct SearchedSpectrum {
  SpectrumIdentity identity;
  SpectrumResult result;  // without its histogram, which the fit replaces
  scoring::ExpectFit expectFit;
  std::vector<MatchStatistics> statistics;  // one per reported match
};

// A protein of the picked-protein list: a target or a decoy, which won
// against its counterpart.
struct ProteinResult {
  std::string accession;  // a decoy's with its prefix
  bool decoy = false;
  std::size_t peptides = 0;  // distinct peptides assigned to it, razor ones included
  std::size_t spectra = 0;   // spectra whose best match is one of them
  double score = NAN;        // of its best peptide
  double qValue = 1.0;
};

struct StageSeconds {
  double read = 0.0;
  double index = 0.0;
  double score = 0.0;
  double statistics = 0.0;  // E-values, rescoring and q-values
  // The wall time of read, index and score together: reading overlaps the
  // other two, so it is less than their sum.
  double searching = 0.0;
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
  // Of those, the spectra that took it by default, their file naming no analyser.
  std::map<std::string, std::size_t> defaultFragmentTolerances;
  std::vector<ProteinResult> proteins;  // best first
  StageSeconds seconds;
  std::size_t indexChunks = 1;    // the index's chunks, built and searched one after another
  std::uint64_t memoryLimit = 0;  // that the chunks keep to, where there are more than one
};

// Spectra searched so far; called between batches on the calling thread.
// The spectra searched so far, and the share of the spectrum files' bytes
// read, when their sizes are known.
using SearchProgress = std::function<void(std::size_t searched, std::optional<double> fractionRead)>;

// What a run tells a progress line of its stages before the scoring.
struct StageProgress {
  std::function<void()> readingDatabase;
  IndexProgress indexing;
};

inline constexpr std::size_t spectraPerBatch = 1024;

// What scores a batch of queries: the host path, or the device path of
// src/gpu/device_search. Either gives one result per query, in order, and the same results.
class BatchScorer {
 public:
  BatchScorer() = default;
  BatchScorer(const BatchScorer&) = delete;
  BatchScorer& operator=(const BatchScorer&) = delete;
  BatchScorer(BatchScorer&&) = delete;
  BatchScorer& operator=(BatchScorer&&) = delete;
  virtual ~BatchScorer() = default;
  virtual std::vector<SpectrumResult> score(const std::vector<Query>& queries, const PeptideIndex& index,
                                            const SearchSettings& settings) = 0;
};

// Every query on all cores, one spectrum per task as threads come free.
class HostBatchScorer final : public BatchScorer {
 public:
  std::vector<SpectrumResult> score(const std::vector<Query>& queries, const PeptideIndex& index,
                                    const SearchSettings& settings) override;
};

// The spectra of one input, and the name the report gives them.
struct SpectrumSource {
  std::string name;
  std::unique_ptr<msdata::SpectrumReader> reader;
  std::uint64_t fileBytes = 0;  // the file's size, for how far the reading is; 0 when not known
};

// The protein database as text, and the name that messages give it.
struct ProteinSource {
  std::string name;
  std::unique_ptr<std::istream> text;
};

// What a search reads: the front end opens files (or anything else that
// gives records); the search only pulls from them.
struct SearchInputs {
  std::vector<SpectrumSource> spectra;
  ProteinSource proteins;
  std::string indexFile;  // a saved index, read in place of the proteins
};

// The index of the inputs: read from their saved index, or built from
// their proteins. Throws platform::InputError for bad input.
PeptideIndex indexOf(SearchInputs& inputs, const SearchSettings& settings, const StageProgress& stages,
                     StageSeconds& seconds);

// The names of the spectrum sources, in order: SearchReport::files.
std::vector<std::string> sourceNames(const std::vector<SpectrumSource>& spectra);

// Every protein of the source, which it reads up; throws platform::InputError
// for bad text, and for a database with nothing but decoys by the settings.
std::vector<msdata::Protein> readProteins(ProteinSource proteins, const SearchSettings& settings);

// A batch of one source's spectra, read and prepared.
struct QueryBatch {
  std::vector<SpectrumIdentity> identities;
  std::vector<Query> queries;
};

// Every spectrum of the sources in order, a batch at a time; a batch ends
// where its source does. Reading includes preparing each spectrum's peaks,
// so that only one spectrum as read is in memory at a time.
class SpectrumBatches {
 public:
  explicit SpectrumBatches(std::vector<SpectrumSource> spectra);
  // Replaces `batch` with the next one; false once every source is read.
  bool next(const SearchSettings& settings, QueryBatch& batch);
  [[nodiscard]] std::size_t otherLevelsSkipped() const { return otherLevelsSkipped_; }
  // The share of the sources' bytes read so far; nothing when a size is not known.
  [[nodiscard]] std::optional<double> fractionRead() const;

 private:
  std::vector<SpectrumSource> sources_;
  std::uint64_t totalBytes_ = 0;  // 0 when a source's size is not known
  std::size_t source_ = 0;
  std::size_t otherLevelsSkipped_ = 0;
};

// Appends the batch's spectra and their results (one per query) to the report.
void addResults(QueryBatch& batch, std::vector<SpectrumResult>& results, SearchReport& report);

// Throws platform::InputError when the report holds no spectrum: files that
// read as nothing are most often the wrong files.
void refuseEmptyRun(const SearchReport& report);

// Throws platform::InputError for bad input, and whatever the scorer throws.
SearchReport runSearch(SearchInputs inputs, const SearchSettings& settings, BatchScorer& scorer,
                       const SearchProgress& progress, const StageProgress& stages = {});

}  // namespace search
