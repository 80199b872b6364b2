// score-search: real spectra against a protein database, scored on the host
// processor or by the search kernels; under mpirun, as the ranks of one job.
#include <cstdio>
#include <iostream>

#include "gpu/kernels/backend_notice.h"
#include "platform/interrupt_guard.h"
#include "search/search_run.h"
#include "tools/score_search/exit_status.h"
#include "tools/score_search/run_steps.h"
#include "tools/score_search/search_command_line.h"
#include "tools/score_search/search_summary.h"
#ifdef SCORE_WITH_MPI
#include "distributed/mpi_session.h"
#include "tools/score_search/rank_run.h"
#endif

namespace {

#ifdef SCORE_WITH_MPI
// Handed to parseCommandLine by runPlain; a rank of a job passes true itself.
constexpr bool builtWithMpi = true;
#else
constexpr bool builtWithMpi = false;
#endif

void fail(const std::string& message) { std::cerr << "score-search: " << message << '\n'; }

int runSearch(const score_search::SearchCommand& command) {
  // Created first, so that an unwritable place fails before the search runs.
  score_search::CommandOutputs outputs(command);
  if (command.device == score_search::ScoringDevice::gpu) kernels::announceDeviceBackend(std::cerr, "score-search");
  // Must stay alive until the summary, which reads the device's transfers through it; the device
  // pointer is null when there is none.
  const score_search::CommandScorer scorer = score_search::makeScorer(command);
  // A quiet command leaves both empty, and the tests of progress below then keep the status lines
  // off too.
  const search::SearchProgress progress = command.quiet ? search::SearchProgress() : score_search::terminalProgress();
  const search::StageProgress stages = command.quiet ? search::StageProgress() : score_search::terminalStageProgress();
  search::SearchReport report =
      search::runSearch(score_search::openInputs(command), command.settings, *scorer.scorer, progress, stages);
  if (progress) std::fputs("\n", stderr);
  const statistics::Assessment assessment = score_search::assessMatches(report, command);
  // No newline here: the carriage return and the erase code after the write clear this text, and
  // the summary starts in its place.
  if (progress) std::fputs("score-search: writing the outputs", stderr);
  const double writeSeconds = outputs.write(report, assessment, command);
  if (progress) std::fputs("\r\033[K", stderr);
  if (command.quiet) return score_search::exitDone;
  std::cerr << score_search::searchSummary(report, assessment, command.settings, writeSeconds,
                                           scorer.device != nullptr ? &scorer.device->transfers() : nullptr);
  return score_search::exitDone;
}

int runPlain(int argc, char** argv) {
  // First, before the threads of OpenMP and the device runtime start.
  const platform::InterruptGuard interruptions("score-search");
  const score_search::ParsedCommandLine parsed = score_search::parseCommandLine(argc, argv, builtWithMpi);
  // Done before the command is looked at, so the file is written even when the parse leaves no
  // command to run. A failed write returns 1, whatever the parse came to.
  if (parsed.parameterFile) {
    try {
      score_search::writeWholeFile(*parsed.parameterFile, parsed.parameterText);
    } catch (const std::exception& error) {
      fail(error.what());
      return score_search::exitFailed;
    }
  }
  // Without a command there is nothing to run: the parser's text goes to standard output, its
  // error to standard error, and its own status is returned.
  if (!parsed.command) {
    std::cout << parsed.standardOutput;
    if (!parsed.errorMessage.empty()) fail(parsed.errorMessage);
    return parsed.exitStatus;
  }
  try {
    if (parsed.command->buildIndex) {
      const std::string summary = score_search::buildIndexFile(*parsed.command);
      if (!parsed.command->quiet) std::cerr << summary;
      return score_search::exitDone;
    }
    return runSearch(*parsed.command);
  } catch (...) {
    // failureOf turns whatever the index build or the search threw into one message and one exit
    // status.
    const platform::Failure failure = score_search::failureOf(std::current_exception());
    fail(failure.message);
    return failure.status;
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SCORE_WITH_MPI
  // Asked before anything else, because a rank sets up its interrupt guard and MPI in runAsRank's
  // own order; a build without MPI has only the plain run.
  if (distributed::launchedAsRank()) return score_search::runAsRank(argc, argv);
#endif
  return runPlain(argc, argv);
}
