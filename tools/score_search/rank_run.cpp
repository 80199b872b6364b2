#include "tools/score_search/rank_run.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "distributed/distributed_search.h"
#include "distributed/rank_threads.h"
#include "gpu/kernels/backend_notice.h"
#include "gpu/device_search/device_search.h"
#include "platform/memory_budget.h"
#include "tools/score_search/run_steps.h"
#include "tools/score_search/search_command_line.h"
#include "tools/score_search/search_summary.h"

namespace score_search {
namespace {

using distributed::MpiSession;
using distributed::RankSteps;

// A target that is or will be a regular file is tried at once, so that an
// unwritable place fails before the search; the table itself is opened only
// once every rank is done, so that a job killed midway leaves nothing.
// Devices and pipes are left for then: opening one may be seen by a reader.
void tryOutputPlace(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return;
  const platform::AtomicOutputFile probe(path);
}

std::string rankLines(const std::vector<distributed::RankFigures>& ranks) {
  std::ostringstream text;
  for (std::size_t r = 0; r < ranks.size(); ++r) {
    const distributed::RankFigures& f = ranks[r];
    char line[512];
    std::snprintf(line, sizeof line,
                  "score-search: rank %zu: read %.3f s, digest and index %.3f s, score %.3f s, exchange %.3f s; "
                  "index %s, peak memory %s\n",
                  r, f.readSeconds, f.indexSeconds, f.scoreSeconds, f.exchangeSeconds,
                  platform::describeBytes(static_cast<double>(f.indexBytes)).c_str(),
                  platform::describeBytes(static_cast<double>(f.peakMemoryBytes)).c_str());
    text << line;
  }
  return text.str();
}

std::string jobLine(const MpiSession& session, RankSplit split) {
  std::ostringstream text;
  text << "score-search: job: " << session.size() << " rank" << (session.size() == 1 ? "" : "s") << ", split by "
       << (split == RankSplit::index ? "index" : "spectra") << ", " << omp_get_max_threads() << " thread"
       << (omp_get_max_threads() == 1 ? "" : "s") << " per rank\n";
  return text.str();
}

int search(const MpiSession& session, const SearchCommand& command) {
  const bool first = session.rank() == 0;
  RankSteps steps(session, "score-search",
                  [](const std::exception_ptr& error) {
                    const Failure failure = failureOf(error);
                    return distributed::RankFailure{failure.status, failure.message};
                  });
  steps.run([&] {
    if (first && command.outputFile) tryOutputPlace(*command.outputFile);
  });
  if (first && command.device == ScoringDevice::gpu) kernels::announceDeviceBackend(std::cerr, "score-search");
  // Made in a step, so that a device that fails on one rank ends the job.
  std::unique_ptr<search::BatchScorer> scorer;
  const device_search::DeviceBatchScorer* device = nullptr;
  steps.run([&] {
    if (command.device == ScoringDevice::host) {
      scorer = std::make_unique<search::HostBatchScorer>();
      return;
    }
    auto deviceScorer = std::make_unique<device_search::DeviceBatchScorer>(command.deviceMemoryBytes, session.nodeRank());
    device = deviceScorer.get();
    scorer = std::move(deviceScorer);
  });
  const search::SearchProgress progress = first ? terminalProgress() : search::SearchProgress();
  const distributed::WorkSplit split =
      command.split == RankSplit::index ? distributed::WorkSplit::index : distributed::WorkSplit::spectra;
  const distributed::DistributedReport done = distributed::runDistributedSearch(
      session, steps, command.spectrumFiles, command.fastaFile, command.settings, split, *scorer, progress);
  if (progress) std::fputs("\n", stderr);
  steps.run([&] {
    if (!first) return;
    std::optional<platform::AtomicOutputFile> output;
    if (command.outputFile) output.emplace(*command.outputFile);
    const double writeSeconds = writeTable(done.report, command.settings, output);
    std::cerr << searchSummary(done.report, command.settings, writeSeconds,
                               device != nullptr ? &device->transfers() : nullptr)
              << jobLine(session, command.split) << rankLines(done.ranks);
  });
  return 0;
}

}  // namespace

int runAsRank(int argc, char** argv) {
  std::optional<MpiSession> session;
  try {
    session.emplace(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "score-search: " << error.what() << '\n';
    return failureStatus;
  }
  const bool first = session->rank() == 0;
  const ParsedCommandLine parsed = parseCommandLine(argc, argv, true);
  if (!parsed.command) {
    if (first) {
      std::cout << parsed.standardOutput;
      if (!parsed.errorMessage.empty()) std::cerr << "score-search: " << parsed.errorMessage << '\n';
    }
    return parsed.exitStatus;
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
  if (std::getenv("OMP_NUM_THREADS") == nullptr) omp_set_num_threads(distributed::threadsForRank(*session));
  try {
    return search(*session, *parsed.command);
  } catch (const distributed::JobFailed& failed) {
    return failed.status();
  }
}

}  // namespace score_search
