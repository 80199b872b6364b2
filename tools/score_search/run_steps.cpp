#include "tools/score_search/run_steps.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>

#include "msdata/input_error.h"
#include "search/result_table.h"

namespace score_search {

Failure failureOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const msdata::InputError& input) {
    return {inputErrorStatus, input.what()};
  } catch (const std::bad_alloc&) {
    return {failureStatus, "out of memory"};
  } catch (const std::exception& other) {
    return {failureStatus, other.what()};
  } catch (...) {
    return {failureStatus, "unknown failure"};
  }
}

search::SearchProgress terminalProgress() {
  if (isatty(STDERR_FILENO) == 0) return {};
  return [](std::size_t searched) { std::fprintf(stderr, "\rscore-search: %zu spectra searched", searched); };
}

double writeTable(const search::SearchReport& report, const search::SearchSettings& settings,
                  std::optional<platform::AtomicOutputFile>& output) {
  const auto start = std::chrono::steady_clock::now();
  if (output) {
    search::writeResultTable(output->stream(), report, settings);
    output->commit();
  } else {
    search::writeResultTable(stdout, report, settings);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      throw std::runtime_error("cannot write the table to standard output");
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace score_search
