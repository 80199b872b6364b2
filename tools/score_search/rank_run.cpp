#include "tools/score_search/rank_run.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "distributed/distributed_search.h"
#include "distributed/rank_threads.h"
#include "gpu/kernels/backend_notice.h"
#include "platform/interrupt_guard.h"
#include "platform/memory_budget.h"
#include "tools/score_search/exit_status.h"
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

std::string jobLine(const MpiSession& session, distributed::WorkSplit split) {
  std::ostringstream text;
  text << "score-search: job: " << session.size() << " rank" << (session.size() == 1 ? "" : "s") << ", split by "
       << (split == distributed::WorkSplit::index ? "index" : "spectra") << ", " << omp_get_max_threads() << " thread"
       << (omp_get_max_threads() == 1 ? "" : "s") << " per rank\n";
  return text.str();
}

int search(const MpiSession& session, const SearchCommand& command) {
  const bool first = session.rank() == 0;
  RankSteps steps(session, "score-search", failureOf);
  steps.run([&] {
    if (!first) return;
    for (const std::optional<std::string>* path : {&command.outputFile, &command.mzidFile, &command.pinFile,
                                                   &command.proteinTableFile, &command.parameterFile}) {
      if (*path) tryOutputPlace(**path);
    }
    if (const std::optional<std::string> record = recordPath(command)) tryOutputPlace(*record);
  });
  if (first && command.device == ScoringDevice::gpu) kernels::announceDeviceBackend(std::cerr, "score-search");
  // Made in a step, so that a device that fails on one rank ends the job.
  CommandScorer scorer;
  steps.run([&] { scorer = makeScorer(command, session.nodeRank()); });
  const search::SearchProgress progress = first ? terminalProgress() : search::SearchProgress();
  distributed::DistributedReport done = distributed::runDistributedSearch(
      session, steps, [&command] { return openInputs(command); }, command.settings, command.split, *scorer.scorer,
      progress);
  if (progress) std::fputs("\n", stderr);
  steps.run([&] {
    if (!first) return;
    CommandOutputs outputs(command);
    const statistics::Assessment assessment = assessMatches(done.report, command);
    const double writeSeconds = outputs.write(done.report, assessment, command);
    std::cerr << searchSummary(done.report, assessment, command.settings, writeSeconds,
                               scorer.device != nullptr ? &scorer.device->transfers() : nullptr)
              << jobLine(session, command.split) << rankLines(done.ranks);
  });
  return exitDone;
}

}  // namespace

int runAsRank(int argc, char** argv) {
  // Before MPI starts its threads, so that they leave the signals to the guard's.
  platform::InterruptGuard interruptions("score-search");
  std::optional<MpiSession> session;
  try {
    session.emplace(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "score-search: " << error.what() << '\n';
    return exitFailed;
  }
  const bool first = session->rank() == 0;
  if (!first) interruptions.silence();
  const ParsedCommandLine parsed = parseCommandLine(argc, argv, true);
  if (parsed.parameterFile && first) {
    try {
      writeWholeFile(*parsed.parameterFile, parsed.parameterText);
    } catch (const std::exception& error) {
      std::cerr << "score-search: " << error.what() << '\n';
      session->abort(exitFailed);
    }
  }
  if (!parsed.command) {
    if (first) {
      std::cout << parsed.standardOutput;
      if (!parsed.errorMessage.empty()) std::cerr << "score-search: " << parsed.errorMessage << '\n';
    }
    if (parsed.exitStatus != exitDone) interruptions.silence();
    return parsed.exitStatus;
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
  if (std::getenv("OMP_NUM_THREADS") == nullptr) omp_set_num_threads(distributed::threadsForRank(*session));
  // mpirun ends a failed job's ranks with SIGTERM while they leave MPI; the
  // failure has been told by then, so the guard only cleans up.
  try {
    const int status = search(*session, *parsed.command);
    if (status != exitDone) interruptions.silence();
    return status;
  } catch (const distributed::JobFailed& failed) {
    interruptions.silence();
    return failed.status();
  }
}

}  // namespace score_search
