#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "distributed/work_split.h"
#include "search/search_settings.h"

namespace score_search {

// Where the candidates are scored: on the host processor, or by the search
// kernels (on a GPU, or emulated on the host backend).
enum class ScoringDevice { host, gpu };

struct SearchCommand {
  std::vector<std::string> commandLine;  // as given, the program's name first
  std::vector<std::string> spectrumFiles;
  std::string fastaFile;
  std::string indexFile;                  // --index: a saved index in place of the database
  bool buildIndex = false;                // `score-search index`: the index alone, saved to outputFile
  std::optional<std::string> outputFile;  // unset: standard output
  std::optional<std::string> mzidFile;    // mzIdentML 1.1
  std::optional<std::string> pinFile;     // Percolator input
  std::optional<std::string> proteinTableFile;
  // --write-params with a search: written with the other outputs.
  std::optional<std::string> parameterFile;
  std::string parameterText;
  bool rescore = true;      // semi-supervised rescoring of the matches
  bool quiet = false;       // no progress line and no summary: errors only
  bool allowEmpty = false;  // spectrum files without a spectrum are no error
  search::SearchSettings settings;
  ScoringDevice device = ScoringDevice::host;
  std::uint64_t deviceMemoryBytes = 0;  // 0: the device path's default budget
  distributed::WorkSplit split = distributed::WorkSplit::spectra;
  double rankTimeoutSeconds = 600.0;  // how long a rank may keep the others waiting at an exchange
};

// What parsing ended in: a command to run, or an exit with text already made.
struct ParsedCommandLine {
  std::optional<SearchCommand> command;
  int exitStatus = 0;
  std::string standardOutput;  // --help
  std::string errorMessage;    // one line, without the program's prefix
  // --write-params without a search: where the effective options go, and
  // their text; writing them is all there is to do.
  std::optional<std::string> parameterFile;
  std::string parameterText;
};

// The database a search reads: its saved index, or else its FASTA.
const std::string& databaseFile(const SearchCommand& command);

// Where the run's record goes: beside a table file, none beside a device or pipe.
std::optional<std::string> recordPath(const SearchCommand& command);

// `withRanks`: the build runs under MPI, and --split is an option.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, bool withRanks = false);

}  // namespace score_search
