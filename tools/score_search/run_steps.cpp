/*
 * Supplies the steps that a run is put together from: opening inputs, choosing a scorer, reporting
 * progress, assessing matches and writing results. CommandOutputs is constructed before the search
 * and holds the output files until its write fills and commits them together. The report has to be
 * assessed before that write, which takes both the report and its assessment. Building an index is
 * a route of its own, from FASTA to saved file in one call. Steps report trouble by throwing, and
 * failureOf turns what was thrown into an exit status and a message.
 */
#include "tools/score_search/run_steps.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "msdata/input_file.h"
#include "msdata/spectrum_reader.h"
#include "outputs/mzid_writer.h"
#include "outputs/pin_writer.h"
#include "outputs/protein_table.h"
#include "platform/input_error.h"
#include "platform/memory_budget.h"
#include "platform/stopwatch.h"
#include "search/index_file.h"
#include "search/result_table.h"
#include "tools/score_search/exit_status.h"
#include "tools/score_search/provenance.h"

namespace score_search {

// Handlers are tried from the top, so the specific types must stay above std::exception:
// std::bad_alloc derives from it and would otherwise give its library text in place of "out of
// memory". `error` must hold an exception, since rethrowing a null pointer is undefined.
platform::Failure failureOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::InputError& input) {
    return {exitBadInput, input.what()};
  } catch (const std::bad_alloc&) {
    return {exitFailed, "out of memory"};
  } catch (const std::exception& other) {
    return {exitFailed, other.what()};
  } catch (...) {
    return {exitFailed, "unknown failure"};
  }
}

CommandScorer makeScorer(const SearchCommand& command, int rankOnNode) {
  if (command.device == ScoringDevice::host) return {std::make_unique<search::HostBatchScorer>(), nullptr};
  auto device = std::make_unique<device_search::DeviceBatchScorer>(command.deviceMemoryBytes, rankOnNode);
  device->refuseBudgetBelowOneSpectrum(command.settings);
  // Taken before the move, which leaves `device` null. The scorer itself does not move, so this
  // pointer stays valid for as long as the returned unique_ptr owns it.
  const device_search::DeviceBatchScorer* figures = device.get();
  return {std::move(device), figures};
}

std::string buildIndexFile(const SearchCommand& command) {
  const platform::Stopwatch total;
  // Created first, so that an unwritable place fails before the digest.
  platform::AtomicOutputFile out(*command.outputFile);
  search::SearchInputs inputs;
  inputs.proteins = {command.fastaFile, msdata::openTextFile(command.fastaFile)};
  search::StageSeconds seconds;
  const bool onTerminal = !command.quiet && isatty(STDERR_FILENO) != 0;
  const search::StageProgress stages = onTerminal ? terminalStageProgress() : search::StageProgress();
  const search::PeptideIndex index = search::indexOf(inputs, command.settings, stages, seconds);
  if (onTerminal) std::fputs("\r\033[Kscore-search: writing the index", stderr);
  const platform::Stopwatch writing;
  search::saveIndex(index, command.settings, out.stream());
  // Reached only when saveIndex has returned; an exception from it leaves the file uncommitted.
  out.commit();
  const double writeSeconds = writing.seconds();
  if (onTerminal) std::fputs("\r\033[K", stderr);
  // The index is already in place here, so failing to learn its size must not fail the run: the
  // error goes into `unknown` and the summary says "size unknown".
  std::error_code unknown;
  const std::uintmax_t bytes = std::filesystem::file_size(*command.outputFile, unknown);
  const search::IndexCounts& counts = index.counts();
  // The path goes in whole, however long; only the figures are formatted.
  char figures[160];
  // Four 20-digit counts and the 54 characters around them make 134, within the 160 bytes.
  std::snprintf(figures, sizeof figures, "%zu proteins: %zu target and %zu decoy peptides, %zu fragment ions",
                counts.proteins, counts.targetPeptides, counts.decoyPeptides, index.fragments().fragmentCount());
  char times[160];
  std::snprintf(times, sizeof times, "read %.3f s, digest and index %.3f s, write %.3f s, total %.3f s", seconds.read,
                seconds.index, writeSeconds, total.seconds());
  const std::string size = unknown ? "size unknown" : platform::describeBytes(static_cast<double>(bytes));
  return "score-search: index of " + std::string(figures) + "; " + *command.outputFile + " written (" + size +
         ")\nscore-search: time: " + times + "\n";
}

search::SearchInputs openInputs(const SearchCommand& command) {
  search::SearchInputs inputs;
  inputs.spectra.reserve(command.spectrumFiles.size());
  for (const std::string& path : command.spectrumFiles) {
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
    // A size that cannot be had goes in as 0 rather than stopping the run; a file that cannot be
    // opened is left to openSpectra to report.
    inputs.spectra.push_back({path, msdata::openSpectra(path), unknown ? 0 : static_cast<std::uint64_t>(bytes)});
  }
  if (command.indexFile.empty()) {
    inputs.proteins = {command.fastaFile, msdata::openTextFile(command.fastaFile)};
  } else {
    inputs.indexFile = command.indexFile;
  }
  return inputs;
}

namespace {

// The time left follows the pace since the first report.
struct Pace {
  std::chrono::steady_clock::time_point start;
  // What was already done at the first report, so that it does not count towards the pace.
  double startDone = 0.0;
  bool started = false;

  // Seconds left at `done` of `total`, once there is half a second of pace to go by.
  std::optional<double> left(double done, double total) {
    const auto now = std::chrono::steady_clock::now();
    // The first call only sets the starting point: no time has passed since, so it gives no
    // estimate.
    if (!started) *this = {now, done, true};
    const double seconds = std::chrono::duration<double>(now - start).count();
    // Besides waiting for a steady pace, this keeps the division below from dividing by zero when
    // nothing has been added.
    if (done <= startDone || seconds < 0.5) return std::nullopt;
    // With 0.10 done at the first report and 0.30 ten seconds later, 10 / 0.20 * 0.70 gives 35
    // seconds left.
    return seconds / (done - startDone) * (total - done);
  }
};

void printLeft(std::optional<double> seconds) {
  if (seconds) std::fprintf(stderr, ", about %.0f s left", *seconds);
}

}  // namespace

// "\r" and erase-to-end rewrite the one line in place.
search::SearchProgress terminalProgress() {
  if (isatty(STDERR_FILENO) == 0) return {};
  // The pace sits behind a shared pointer so that the const lambda can change it and copies of the
  // callback keep one common start.
  return [pace = std::make_shared<Pace>()](std::size_t searched, std::optional<double> fractionRead) {
    std::fprintf(stderr, "\r\033[Kscore-search: %zu %s searched", searched, searched == 1 ? "spectrum" : "spectra");
    if (fractionRead) {
      std::fprintf(stderr, ", %.0f %% of the spectrum files read", *fractionRead * 100.0);
      printLeft(pace->left(*fractionRead, 1.0));
    }
  };
}

search::StageProgress terminalStageProgress() {
  if (isatty(STDERR_FILENO) == 0) return {};
  search::StageProgress stages;
  stages.readingDatabase = [] { std::fputs("\r\033[Kscore-search: reading the database", stderr); };
  stages.indexing.step = [](const char* step) {
    std::fprintf(stderr, "\r\033[Kscore-search: digest and index: %s", step);
  };
  stages.indexing.digesting = [pace = std::make_shared<Pace>()](std::size_t done, std::size_t total) {
    std::fprintf(stderr, "\r\033[Kscore-search: digest and index: %zu of %zu proteins", done, total);
    printLeft(pace->left(static_cast<double>(done), static_cast<double>(total)));
  };
  return stages;
}

statistics::Assessment assessMatches(search::SearchReport& report, const SearchCommand& command) {
  // Refused before the statistics are computed; --allow-empty skips this check.
  if (!command.allowEmpty) search::refuseEmptyRun(report);
  const auto start = std::chrono::steady_clock::now();
  statistics::AssessSettings settings;
  settings.rescore = command.rescore;
  statistics::Assessment assessment = statistics::assess(report, command.settings, settings);
  report.seconds.statistics = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return assessment;
}

void writeWholeFile(const std::string& path, const std::string& text) {
  platform::AtomicOutputFile file(path);
  // A short write throws before the commit, so the partial text does not become the file.
  if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
    throw std::runtime_error("cannot write " + path);
  }
  file.commit();
}

CommandOutputs::CommandOutputs(const SearchCommand& command) {
  const auto open = [](const std::optional<std::string>& path, std::optional<platform::AtomicOutputFile>& file) {
    if (path) file.emplace(*path);
  };
  open(command.outputFile, table_);
  open(recordPath(command), record_);
  open(command.mzidFile, mzid_);
  open(command.pinFile, pin_);
  open(command.proteinTableFile, proteins_);
  open(command.parameterFile, parameters_);
  // Exists exactly when the record does, which is what lets write dereference it under `if
  // (record_)`.
  if (record_) digests_.emplace(command);
}

double CommandOutputs::write(const search::SearchReport& report, const statistics::Assessment& assessment,
                             const SearchCommand& command) {
  const auto start = std::chrono::steady_clock::now();
  if (mzid_) {
    outputs::writeMzIdentML(mzid_->stream(), report, command.settings,
                            {command.spectrumFiles, databaseFile(command), SCORE_VERSION});
  }
  if (pin_) outputs::writePin(pin_->stream(), report, command.settings);
  if (proteins_) outputs::writeProteinTable(proteins_->stream(), report);
  if (parameters_) std::fputs(command.parameterText.c_str(), parameters_->stream());
  if (table_) {
    search::writeResultTable(table_->stream(), report, command.settings);
  } else {
    // Text sent to standard output cannot be taken back, but a failure here still throws before
    // any file is committed.
    search::writeResultTable(stdout, report, command.settings);
    // The flush brings out errors of text still in the buffer; ferror also catches one from an
    // earlier write to the stream.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      throw std::runtime_error("cannot write the table to standard output");
    }
  }
  if (record_) {
    // The record comes last so that this figure covers the other outputs. It leaves out the
    // record's own writing and the commit, which the returned seconds include.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fputs(provenanceText(command, report, assessment, seconds, *digests_).c_str(), record_->stream());
  }
  std::vector<platform::AtomicOutputFile*> files;
  for (std::optional<platform::AtomicOutputFile>* file : {&table_, &mzid_, &pin_, &proteins_, &parameters_, &record_}) {
    if (*file) files.push_back(&**file);
  }
  platform::AtomicOutputFile::commitAll(files);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace score_search
