#pragma once
// What the plain run and the ranks of an MPI job share: the statuses and
// messages of failures, progress on a terminal, and writing the table.

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "platform/atomic_output_file.h"
#include "search/search_run.h"
#include "search/search_settings.h"

namespace score_search {

inline constexpr int inputErrorStatus = 2;
inline constexpr int failureStatus = 1;

struct Failure {
  int status = failureStatus;
  std::string message;
};
// The status and message of a failed run, from the exception it threw.
Failure failureOf(const std::exception_ptr& error);

// A line on the terminal that each batch rewrites; nothing when standard
// error is a file, so logs stay clean.
search::SearchProgress terminalProgress();

// Writes the table to `output`, or to standard output when there is none;
// returns the seconds it took. Throws std::runtime_error when a write fails.
double writeTable(const search::SearchReport& report, const search::SearchSettings& settings,
                  std::optional<platform::AtomicOutputFile>& output);

}  // namespace score_search
