#pragma once
// What a run was, beside its table: the program and its revision, the
// command and the settings it came to, each input with its size and SHA-256,
// and the summary's figures, so that a table can be traced and repeated.

#include <string>

#include "search/search_run.h"
#include "statistics/assessment.h"
#include "tools/score_search/search_command_line.h"

namespace score_search {

// The record as JSON text, ending in a newline. Throws platform::InputError
// when an input can no longer be read for its hash.
std::string provenanceText(const SearchCommand& command, const search::SearchReport& report,
                           const statistics::Assessment& assessment, double writeSeconds);

// The lowercase hex SHA-256 of the file's bytes.
std::string sha256OfFile(const std::string& path);

}  // namespace score_search
