/*
 * Runs one process of an MPI job from its start to its exit status. Each rank parses the command
 * line for itself, and refusals are settled before the search. search() then goes through the same
 * steps on each rank: rank 0 tries the output places, all ranks make a scorer and join the
 * distributed search, and rank 0 alone writes the outputs. Settings and input digests are handed
 * to the distributed search as JobFacts. A failed job comes back to runAsRank as JobFailed, whose
 * status becomes the exit status.
 */
#include "tools/score_search/rank_run.h"

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "distributed/distributed_search.h"
#include "distributed/job_agreement.h"
#include "distributed/rank_threads.h"
#include "gpu/kernels/backend_notice.h"
#include "platform/interrupt_guard.h"
#include "platform/memory_budget.h"
#include "tools/score_search/exit_status.h"
#include "tools/score_search/provenance.h"
#include "tools/score_search/run_steps.h"
#include "tools/score_search/search_command_line.h"
#include "tools/score_search/search_summary.h"

namespace score_search {
namespace {

using distributed::JobFact;
using distributed::MpiSession;
using distributed::RankSteps;

// Seventeen significant digits tell any two different finite doubles apart, so a difference
// between ranks cannot be rounded away: 0.1 becomes "0.10000000000000001".
std::string textOf(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

std::string textOf(const scoring::Tolerance& tolerance) {
  return textOf(tolerance.value) + (tolerance.unit == scoring::Tolerance::Unit::ppm ? " ppm" : " Da");
}

template <typename T>
std::string listOf(const std::vector<T>& values) {
  std::ostringstream text;
  for (const T& value : values) text << value << ' ';
  return text.str();
}

std::string specsOf(const std::vector<chemistry::ModificationSpec>& specs) {
  std::string text;
  for (const chemistry::ModificationSpec& spec : specs) text += spec.text() + ' ';
  return text;
}

// Every setting that changes what is computed, named as in the run's record.
// The outputs, --params, --write-params and --device-memory are rank 0's or
// a rank's own, and --rank-timeout changes no result.
std::string flagText(bool flag) { return flag ? "1" : "0"; }

// The values are texts, so a setting must be spelled the same way on each rank and differently for
// different values; the enzyme's kind and the decoy source go in as their enum numbers. A memory
// limit has no entry because refusedAsRanks turns it away before the search starts.
std::vector<JobFact> settingFacts(const SearchCommand& command) {
  const search::SearchSettings& s = command.settings;
  const chemistry::CleavageRule& enzyme = s.digestion.enzyme;
  const std::vector<std::pair<std::string, std::string>> named = {
      {"precursor_tolerance", s.precursorWindow
                                  ? textOf(s.precursorWindow->low) + " to " + textOf(s.precursorWindow->high) + " Da"
                                  : textOf(s.precursorTolerance)},
      {"fragment_tolerance", s.fragmentTolerance ? textOf(*s.fragmentTolerance) : "from each spectrum"},
      {"max_isotope_error", std::to_string(s.maxIsotopeError)},
      {"candidate_path", search::candidatePathName(s.candidatePath)},
      {"prefilter", std::to_string(s.prefilter)},
      {"enzyme", enzyme.name + " " + enzyme.cleaveAt + " " + enzyme.restrict + " " + flagText(enzyme.before) + " " +
                     std::to_string(static_cast<int>(enzyme.kind))},
      {"semi_specific", flagText(s.digestion.semiSpecific)},
      {"clip_n_term_met", flagText(s.digestion.clipNTermMet)},
      {"missed_cleavages", std::to_string(s.digestion.missedCleavages)},
      {"min_length", std::to_string(s.digestion.minLength)},
      {"max_length", std::to_string(s.digestion.maxLength)},
      {"min_mass", textOf(s.minPeptideMass)},
      {"max_mass", textOf(s.maxPeptideMass)},
      {"fixed_mods", specsOf(s.modifications.fixed())},
      {"variable_mods", specsOf(s.modifications.variable())},
      {"max_variable_mods", std::to_string(s.modifications.maxVariablePerPeptide)},
      {"max_fragment_charge", std::to_string(s.maxFragmentCharge)},
      {"top_peaks", std::to_string(s.topPeaks)},
      {"min_peaks", std::to_string(s.minPeaks)},
      {"top_k", std::to_string(s.topK)},
      {"charges_when_unknown", listOf(s.chargesWhenUnknown)},
      {"binning",
       s.binning ? textOf(s.binning->width) + " " + textOf(s.binning->offset) : "follows the fragment tolerance"},
      {"decoys", std::to_string(static_cast<int>(s.decoySource)) + " " + s.decoyPrefix},
      {"rescore", flagText(command.rescore)},
      {"allow_empty", flagText(command.allowEmpty)},
      {"device", command.device == ScoringDevice::gpu ? "gpu" : "host"},
      {"split", command.split == distributed::WorkSplit::index ? "index" : "spectra"},
  };
  std::vector<JobFact> facts;
  facts.reserve(named.size());
  for (const auto& [name, value] : named) facts.push_back({JobFact::Kind::setting, "settings", name, value});
  return facts;
}

// Hashed once per rank: SHA-256 keeps pace with reading even a large database.
JobFact fileFact(const char* part, const std::string& path) {
  // The size lookup throws when the file cannot be found, so no fact is made for it. Whether the
  // digest came from the cache is left out of the text, since that can differ between ranks that
  // read the same file.
  return {JobFact::Kind::file, part, path,
          std::to_string(std::filesystem::file_size(path)) + " bytes, sha256 " + sha256Of(path).hex};
}

// The order is fixed: settings, then the database, then the spectra as listed. Ranks with the same
// command therefore build lists that correspond entry by entry.
std::vector<JobFact> jobFacts(const SearchCommand& command) {
  std::vector<JobFact> facts = settingFacts(command);
  facts.push_back(fileFact("database", databaseFile(command)));
  for (const std::string& path : command.spectrumFiles) facts.push_back(fileFact("spectra", path));
  return facts;
}

// A target that is or will be a regular file is tried at once, so that an
// unwritable place fails before the search; the table itself is opened only
// once every rank is done, so that a job killed midway leaves nothing.
// Devices and pipes are left for then: opening one may be seen by a reader.
void tryOutputPlace(const std::string& path) {
  std::error_code error;
  // With an error code, a path that does not exist yet is reported as a status instead of an
  // exception, and goes on to the probe below.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return;
  // Constructing it is the whole test; no commit follows, so nothing is put in the target's place.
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
  // Four ranks of eight threads, split by index, read as "score-search: job: 4 ranks, split by
  // index, 8 threads per rank". The thread count is the calling rank's own.
  text << "score-search: job: " << session.size() << " rank" << (session.size() == 1 ? "" : "s") << ", split by "
       << (split == distributed::WorkSplit::index ? "index" : "spectra") << ", " << omp_get_max_threads() << " thread"
       << (omp_get_max_threads() == 1 ? "" : "s") << " per rank\n";
  return text.str();
}

int search(const MpiSession& session, const SearchCommand& command) {
  const bool first = session.rank() == 0;
  RankSteps steps(session, "score-search", failureOf);
  steps.run([&] {
    // The other ranks return inside the step instead of skipping it, so that all ranks go through
    // the same sequence of steps.
    if (!first) return;
    // Pointers, because a list of the optionals themselves would copy their strings; an output
    // that was not asked for is empty and passed over.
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
  // Opening the inputs and gathering the facts are passed as functions, so both happen inside the
  // distributed search, which has the steps at hand, and not before it. They refer to command,
  // which outlives the call.
  distributed::DistributedReport done = distributed::runDistributedSearch(
      session, steps, [&command] { return openInputs(command); }, [&command] { return jobFacts(command); },
      command.settings, command.split, *scorer.scorer, progress);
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

// What a command asks that only one process can do, or nothing.
const char* refusedAsRanks(const SearchCommand& command) {
  if (command.buildIndex) return "score-search index runs as one process, not as the ranks of a job";
  if (command.settings.memoryLimit != 0) {
    return "--memory-limit is for a search in one process; the ranks of a job hold the index whole (--split "
           "spectra) or in slices (--split index)";
  }
  return nullptr;
}

int runAsRank(int argc, char** argv) {
  // Before MPI starts its threads, so that they leave the signals to the guard's.
  platform::InterruptGuard interruptions("score-search");
  // An optional, so that construction can fail inside the try block while the session lives on to
  // the end of the function.
  std::optional<MpiSession> session;
  try {
    session.emplace(argc, argv, "score-search");
  } catch (const std::exception& error) {
    // Joined into one string, because std::cerr writes out each insertion at once and the pieces
    // of several ranks' lines could mix.
    std::cerr << "score-search: " + std::string(error.what()) + "\n" << std::flush;
    return exitFailed;
  }
  const bool first = session->rank() == 0;
  if (!first) interruptions.silence();
  const ParsedCommandLine parsed = parseCommandLine(argc, argv, true);
  if (parsed.parameterFile && first) {
    try {
      writeWholeFile(*parsed.parameterFile, parsed.parameterText);
    } catch (const std::exception& error) {
      std::cerr << "score-search: " + std::string(error.what()) + "\n" << std::flush;
      // The other ranks do not know of the failed write and go on towards the search; a plain
      // return here would leave them without rank 0, so the whole job is ended.
      session->abort(exitFailed);
    }
  }
  if (!parsed.command) {
    // Each rank parses for itself, but rank 0 alone prints, so that a help text or an error
    // appears once.
    if (first) {
      std::cout << parsed.standardOutput;
      if (!parsed.errorMessage.empty()) std::cerr << "score-search: " + parsed.errorMessage + "\n" << std::flush;
    }
    // mpirun may end the remaining ranks when one leaves with a status other than 0, and that
    // signal should not be told as an interrupt.
    if (parsed.exitStatus != exitDone) interruptions.silence();
    return parsed.exitStatus;
  }
  // The answer depends on the command alone, so ranks with the same command refuse together,
  // before any of them makes a scorer or opens an input.
  if (const char* refusal = refusedAsRanks(*parsed.command)) {
    if (first) std::cerr << "score-search: " << refusal << " (see --help)\n" << std::flush;
    interruptions.silence();
    return exitBadInput;
  }
  // Rounded to whole milliseconds: 1.5 seconds becomes 1500.
  session->setRankTimeout(std::chrono::milliseconds(std::llround(parsed.command->rankTimeoutSeconds * 1000.0)));
  const distributed::RankCpus cpus = distributed::cpusOfRank(*session);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
  if (std::getenv("OMP_NUM_THREADS") == nullptr) omp_set_num_threads(cpus.share);
  std::cerr << distributed::singleCoreWarning(*session, cpus) << std::flush;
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
