// score-search: real spectra against a protein database, scored on the host
// processor or by the search kernels.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "gpu/backend_notice.h"
#include "gpu/device_search.h"
#include "msdata/input_error.h"
#include "platform/atomic_output_file.h"
#include "search/result_table.h"
#include "search/search_run.h"
#include "tools/score_search/search_command_line.h"
#include "tools/score_search/search_summary.h"

namespace {

constexpr int inputErrorStatus = 2;
constexpr int failureStatus = 1;

void fail(const std::string& message) { std::cerr << "score-search: " << message << '\n'; }

// A line on the terminal that each batch rewrites; nothing when standard
// error is a file, so logs stay clean.
search::SearchProgress terminalProgress() {
  if (isatty(STDERR_FILENO) == 0) return {};
  return [](std::size_t searched) { std::fprintf(stderr, "\rscore-search: %zu spectra searched", searched); };
}

void writeStandardOutput(const search::SearchReport& report, const search::SearchSettings& settings) {
  search::writeResultTable(stdout, report, settings);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    throw std::runtime_error("cannot write the table to standard output");
  }
}

int runSearch(const score_search::SearchCommand& command) {
  // Created first, so that an unwritable place fails before the search runs.
  std::optional<platform::AtomicOutputFile> output;
  if (command.outputFile) output.emplace(*command.outputFile);
  std::unique_ptr<search::BatchScorer> scorer;
  const gpu::DeviceBatchScorer* device = nullptr;
  if (command.device == score_search::ScoringDevice::gpu) {
    gpu::announceDeviceBackend(std::cerr, "score-search");
    auto deviceScorer = std::make_unique<gpu::DeviceBatchScorer>(command.deviceMemoryBytes);
    device = deviceScorer.get();
    scorer = std::move(deviceScorer);
  } else {
    scorer = std::make_unique<search::HostBatchScorer>();
  }
  const search::SearchProgress progress = terminalProgress();
  const search::SearchReport report =
      search::runSearch(command.spectrumFiles, command.fastaFile, command.settings, *scorer, progress);
  if (progress) std::fputs("\n", stderr);
  const auto writeStart = std::chrono::steady_clock::now();
  if (output) {
    search::writeResultTable(output->stream(), report, command.settings);
    output->commit();
  } else {
    writeStandardOutput(report, command.settings);
  }
  const double writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - writeStart).count();
  std::cerr << score_search::searchSummary(report, command.settings, writeSeconds,
                                           device != nullptr ? &device->transfers() : nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const score_search::ParsedCommandLine parsed = score_search::parseCommandLine(argc, argv);
  if (!parsed.command) {
    std::cout << parsed.standardOutput;
    if (!parsed.errorMessage.empty()) fail(parsed.errorMessage);
    return parsed.exitStatus;
  }
  try {
    return runSearch(*parsed.command);
  } catch (const msdata::InputError& error) {
    fail(error.what());
    return inputErrorStatus;
  } catch (const std::bad_alloc&) {
    fail("out of memory");
    return failureStatus;
  } catch (const std::exception& error) {
    fail(error.what());
    return failureStatus;
  }
}
