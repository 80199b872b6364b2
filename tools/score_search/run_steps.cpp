#include "tools/score_search/run_steps.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "msdata/input_file.h"
#include "msdata/spectrum_reader.h"
#include "outputs/mzid_writer.h"
#include "outputs/pin_writer.h"
#include "outputs/protein_table.h"
#include "platform/input_error.h"
#include "search/result_table.h"
#include "tools/score_search/exit_status.h"
#include "tools/score_search/provenance.h"

namespace score_search {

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
  const device_search::DeviceBatchScorer* figures = device.get();
  return {std::move(device), figures};
}

search::SearchInputs openInputs(const SearchCommand& command) {
  search::SearchInputs inputs;
  inputs.spectra.reserve(command.spectrumFiles.size());
  for (const std::string& path : command.spectrumFiles) inputs.spectra.push_back({path, msdata::openSpectra(path)});
  inputs.proteins = {command.fastaFile, msdata::openTextFile(command.fastaFile)};
  return inputs;
}

// "\r" and erase-to-end rewrite the one line in place.
search::SearchProgress terminalProgress() {
  if (isatty(STDERR_FILENO) == 0) return {};
  return [](std::size_t searched) {
    std::fprintf(stderr, "\r\033[Kscore-search: %zu %s searched", searched, searched == 1 ? "spectrum" : "spectra");
  };
}

search::StageProgress terminalStageProgress() {
  if (isatty(STDERR_FILENO) == 0) return {};
  search::StageProgress stages;
  stages.readingDatabase = [] { std::fputs("\r\033[Kscore-search: reading the database", stderr); };
  // The time left follows the pace since the first report.
  struct Pace {
    std::chrono::steady_clock::time_point start;
    std::size_t startDone = 0;
    bool started = false;
  };
  stages.indexing.step = [](const char* step) {
    std::fprintf(stderr, "\r\033[Kscore-search: digest and index: %s", step);
  };
  stages.indexing.digesting = [pace = std::make_shared<Pace>()](std::size_t done, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (!pace->started) *pace = {now, done, true};
    const double seconds = std::chrono::duration<double>(now - pace->start).count();
    std::fprintf(stderr, "\r\033[Kscore-search: digest and index: %zu of %zu proteins", done, total);
    if (done > pace->startDone && seconds >= 0.5) {
      const double left = seconds / static_cast<double>(done - pace->startDone) * static_cast<double>(total - done);
      std::fprintf(stderr, ", about %.0f s left", left);
    }
  };
  return stages;
}

statistics::Assessment assessMatches(search::SearchReport& report, const SearchCommand& command) {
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
}

double CommandOutputs::write(const search::SearchReport& report, const statistics::Assessment& assessment,
                             const SearchCommand& command) {
  const auto start = std::chrono::steady_clock::now();
  if (mzid_) {
    outputs::writeMzIdentML(mzid_->stream(), report, command.settings,
                            {command.spectrumFiles, command.fastaFile, SCORE_VERSION});
  }
  if (pin_) outputs::writePin(pin_->stream(), report, command.settings);
  if (proteins_) outputs::writeProteinTable(proteins_->stream(), report);
  if (parameters_) std::fputs(command.parameterText.c_str(), parameters_->stream());
  if (table_) {
    search::writeResultTable(table_->stream(), report, command.settings);
  } else {
    search::writeResultTable(stdout, report, command.settings);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      throw std::runtime_error("cannot write the table to standard output");
    }
  }
  if (record_) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fputs(provenanceText(command, report, assessment, seconds).c_str(), record_->stream());
  }
  std::vector<platform::AtomicOutputFile*> files;
  for (std::optional<platform::AtomicOutputFile>* file : {&table_, &mzid_, &pin_, &proteins_, &parameters_, &record_}) {
    if (*file) files.push_back(&**file);
  }
  platform::AtomicOutputFile::commitAll(files);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace score_search
