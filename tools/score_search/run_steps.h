#pragma once
// What the plain run and the ranks of an MPI job share: the statuses and
// messages of failures, the scorer and the inputs a command names, progress
// on a terminal, and writing the table.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "gpu/device_search/device_search.h"
#include "platform/atomic_output_file.h"
#include "platform/failure.h"
#include "search/search_run.h"
#include "search/search_settings.h"
#include "statistics/assessment.h"
#include "tools/score_search/provenance.h"
#include "tools/score_search/search_command_line.h"

namespace score_search {

// The status and message of a failed run, from the exception it threw.
platform::Failure failureOf(const std::exception_ptr& error);

// The scorer a command asks for; `device` is the same scorer when it is the
// device path, for the summary's figures.
struct CommandScorer {
  std::unique_ptr<search::BatchScorer> scorer;
  const device_search::DeviceBatchScorer* device = nullptr;
};
// `rankOnNode` picks among a node's GPUs. Throws kernels::DeviceError.
CommandScorer makeScorer(const SearchCommand& command, int rankOnNode = 0);

// The command's spectrum files and database, opened in that order, so that a
// wrong name fails before anything is read. Throws platform::InputError.
search::SearchInputs openInputs(const SearchCommand& command);

// A line on the terminal that each batch rewrites; nothing when standard
// error is a file, so logs stay clean.
search::SearchProgress terminalProgress();
// The same for the stages before it: reading the database, and digesting
// it with the proteins done and an estimate of the time left.
search::StageProgress terminalStageProgress();

// The E-values, scores and q-values of the finished report, its time in the
// report's stages.
statistics::Assessment assessMatches(search::SearchReport& report, const SearchCommand& command);

// `score-search index`: the command's database indexed with its settings
// and saved to its --out, written whole or not at all; returns the summary
// to print. Throws as a search's steps do.
std::string buildIndexFile(const SearchCommand& command);

// `text` as the file's whole content, written whole or not at all. Throws
// std::runtime_error when it cannot be.
void writeWholeFile(const std::string& path, const std::string& text);

// Every file the command names, created at once so that an unwritable
// place fails before the search. Each is written whole before any is
// committed, and all are committed at once, so that a failed write or an
// interruption leaves every target as it was.
class CommandOutputs {
 public:
  // Throws std::runtime_error when one cannot be created.
  explicit CommandOutputs(const SearchCommand& command);
  // The table (to standard output when there is no --out), every other
  // output, and beside a table file its run's record (FILE.json); returns
  // the seconds it took. Throws std::runtime_error when a write fails.
  double write(const search::SearchReport& report, const statistics::Assessment& assessment,
               const SearchCommand& command);

 private:
  std::optional<platform::AtomicOutputFile> table_;
  std::optional<platform::AtomicOutputFile> record_;
  std::optional<platform::AtomicOutputFile> mzid_;
  std::optional<platform::AtomicOutputFile> pin_;
  std::optional<platform::AtomicOutputFile> proteins_;
  std::optional<platform::AtomicOutputFile> parameters_;  // --write-params
  std::optional<InputDigests> digests_;                   // for the record
};

}  // namespace score_search
