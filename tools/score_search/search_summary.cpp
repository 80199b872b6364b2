/*
 * Builds the text that reports a finished search, one prefixed line per fact, from the counts and
 * times that the search, the statistics and the writing have already gathered. The only entry
 * point walks the report in the order of the work: spectra, database, tolerances, candidates,
 * identifications, rescoring and time, with the device's lines last. Helpers phrase the parts that
 * depend on a case, and one shared formatter gives each line its prefix and line end. Nothing is
 * printed or kept here: the caller receives a single string.
 */
#include "tools/score_search/search_summary.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/memory_budget.h"
#include "statistics/features.h"

namespace score_search {
namespace {

// The text is cut at 511 characters, but the line end is added after formatting, so even a cut
// line stays a line of its own. The values reach a C variadic function, so strings must be passed
// as c_str() and each type must match its conversion.
std::string line(const char* format, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string("score-search: ") + buffer + "\n";
}

// "1%" for 0.01.
std::string shortPercent(double rate) {
  // %g drops trailing zeros, so 0.01 gives "1%" and 0.001 gives "0.1%".
  char text[32];
  std::snprintf(text, sizeof text, "%g%%", rate * 100.0);
  return text;
}

// A stage too short to register gives a rate of 0 instead of a division by zero.
double perSecond(std::size_t count, double seconds) {
  return seconds > 0.0 ? static_cast<double>(count) / seconds : 0.0;
}

std::string mebibytes(std::uint64_t bytes) { return platform::describeBytes(static_cast<double>(bytes)); }

// Where the fragment-ion index's hits were counted, when it was searched.
std::string hitsLine(const device_search::DeviceTransfers& device) {
  // Tested first, so counting on the host is reported whatever the window count says.
  if (device.hitsOnHost) {
    return line("device: the fragment-ion index takes more than half the budget: its hits were counted on the host");
  }
  // The empty string adds no line, since the caller appends the result as it is.
  if (device.hitWindows == 0) return "";
  return line(
      "device: the fragment hits of %zu precursor windows counted, and their best kept, in %zu launch%s of "
      "SEARCH_HITS and SEARCH_KEEP",
      device.hitWindows, device.hitLaunches, device.hitLaunches == 1 ? "" : "es");
}

// Starts with a comma because it continues the upload's parenthesis in the device line; with
// nothing read in place it vanishes.
std::string readInPlace(const device_search::DeviceTransfers& device) {
  if (device.bytesReadInPlace == 0) return "";
  return ", " + mebibytes(device.bytesReadInPlace) + " read in place";
}

// The device's share of the score stage; the rest is the host's: binning,
// layout, allocation and merging the slices' best matches.
std::string deviceLine(const device_search::DeviceTransfers& device, double scoreSeconds) {
  // With 0.3 s of upload, 1.2 s of kernels and 0.1 s of download in a score stage of 2.0 s, the
  // host's share is 0.4 s. The clamp below keeps that share from being printed as negative when
  // the device times add up to more than the stage.
  const double deviceSeconds = device.uploadSeconds + device.kernelSeconds + device.downloadSeconds;
  return line(
             "device: budget %s, %zu spectrum group%s, %zu index slice%s; upload %.3f s (%s%s), kernels %.3f s, "
             "download %.3f s (%s), host work of the score stage %.3f s",
             mebibytes(device.memoryBudget).c_str(), device.spectrumGroups, device.spectrumGroups == 1 ? "" : "s",
             device.peptideSlices, device.peptideSlices == 1 ? "" : "s", device.uploadSeconds,
             mebibytes(device.bytesToDevice).c_str(), readInPlace(device).c_str(), device.kernelSeconds,
             device.downloadSeconds, mebibytes(device.bytesFromDevice).c_str(),
             std::max(0.0, scoreSeconds - deviceSeconds)) +
         hitsLine(device);
}

// counts[k] belongs to the k-th reported rate, so the vector may not be longer than that list.
// With 120 and 150 at rates of 0.01 and 0.05 the text ends " at 1% FDR: 120; at 5% FDR: 150".
std::string countsLine(const char* what, const std::vector<std::size_t>& counts) {
  std::string text = what;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    text += (k == 0 ? " at " : "; at ") + shortPercent(statistics::reportedFalseDiscoveryRates[k]) +
            " FDR: " + std::to_string(counts[k]);
  }
  // The text holds percent signs of its own, so it goes in as a value and not as the format.
  return line("%s", text.c_str());
}

std::string decoysText(const search::DecoyPlan& decoys) {
  const std::string records = std::to_string(decoys.databaseRecords) + " record" +
                              (decoys.databaseRecords == 1 ? "" : "s") + " of the database with the prefix " +
                              decoys.databasePrefix;
  switch (decoys.origin) {
    case search::DecoyOrigin::database: return "decoys: the database's own, " + records + "; none generated";
    case search::DecoyOrigin::generated: {
      std::string text = "decoys: reversed targets, accessions prefixed " + decoys.prefix;
      return decoys.databaseRecords > 0 ? text + "; " + records + " left out" : text;
    }
    // Leaves the switch for the return below, which still mentions database records that were left
    // out.
    case search::DecoyOrigin::none: break;
  }
  return decoys.databaseRecords > 0 ? "decoys: none; " + records + " left out" : "decoys: none";
}

// The order of the tests matters: a search without decoys is reported as such even if rescoring
// was asked for, and the model's figures are read only once something was learned.
std::string rescoringText(const statistics::Assessment& assessment) {
  if (!assessment.decoysSearched) return "rescoring: none without decoys; matches ranked by E-value";
  if (!assessment.rescoreAsked) return "rescoring: off; matches ranked by E-value";
  const statistics::RescoreOutcome& outcome = assessment.rescoring;
  if (!outcome.learned) {
    return "rescoring: too few targets to learn from in every fold; matches ranked by E-value";
  }
  std::string text = "rescoring: a linear model over " + std::to_string(statistics::featureCount) + " features in " +
                     std::to_string(outcome.folds) + " folds, trained on targets at " +
                     shortPercent(outcome.trainingRate) + " FDR";
  if (outcome.foldsOnStartingFeature > 0) {
    text += " (" + std::to_string(outcome.foldsOnStartingFeature) + " fold" +
            (outcome.foldsOnStartingFeature == 1 ? "" : "s") + " kept the single feature it started from)";
  }
  return text;
}

}  // namespace

std::string searchSummary(const search::SearchReport& report, const statistics::Assessment& assessment,
                          const search::SearchSettings& settings, double writeSeconds,
                          const device_search::DeviceTransfers* device) {
  const std::size_t read = report.spectra.size();
  // Unsigned arithmetic: it holds as long as no spectrum is counted in both groups. 100 read, 3
  // with too few peaks and 2 without a precursor leave 95.
  const std::size_t searched = read - report.tooFewPeaks - report.withoutPrecursor;
  const search::IndexCounts& counts = report.index.counts();
  std::string text;
  text += line(
      "spectra: %zu read from %zu file%s (%zu of other MS levels skipped), %zu searched, %zu with fewer "
      "than %d peaks, %zu without a precursor",
      read, report.files.size(), report.files.size() == 1 ? "" : "s", report.otherLevelsSkipped, searched,
      report.tooFewPeaks, settings.minPeaks, report.withoutPrecursor);
  text += line(
      "database: %zu proteins, %zu target and %zu decoy peptides (%zu sequences with residues of no mass "
      "skipped, %zu decoys equal to a target dropped)",
      counts.proteins, counts.targetPeptides, counts.decoyPeptides, counts.sequencesWithoutMass,
      counts.decoysEqualToTargets);
  text += line("%s", decoysText(report.index.decoys()).c_str());
  if (report.indexChunks > 1) {
    text += line("index: built and searched in %zu chunks, one after another, to keep within the memory limit of %s",
                 report.indexChunks, mebibytes(report.memoryLimit).c_str());
  }
  const char* source = settings.fragmentTolerance ? "as given" : "from each spectrum's analyser";
  for (const auto& [tolerance, spectra] : report.fragmentTolerances) {
    const auto byDefault = report.defaultFragmentTolerances.find(tolerance);
    // The defaulted spectra are part of the tolerance's total. Of 500 spectra at one tolerance
    // with 120 defaulted, the first line reports 380 and the second 120; a line whose count would
    // be 0 is left out.
    const std::size_t defaulted = byDefault != report.defaultFragmentTolerances.end() ? byDefault->second : 0;
    if (spectra > defaulted) {
      text += line("fragment tolerance %s (%s) for %zu spectra", tolerance.c_str(), source, spectra - defaulted);
    }
    if (defaulted > 0) {
      text += line(
          "fragment tolerance %s (the default: the file names no analyser; --fragment-ppm or --fragment-da sets it) "
          "for %zu spectra",
          tolerance.c_str(), defaulted);
    }
  }
  if (report.index.fragments().empty()) {
    // The cast makes the argument fit %llu on platforms where the 64-bit type is unsigned long.
    text += line("candidates scored: %llu", static_cast<unsigned long long>(report.candidatesScored));
  } else {
    text += line(
        "candidates: %llu in the precursor windows; the fragment-ion index (%zu ions) passed up to %d of each window "
        "to every score",
        static_cast<unsigned long long>(report.candidatesScored), report.index.fragments().fragmentCount(),
        settings.prefilter);
  }
  // A spectrum counts as matched when its list of best matches is not empty.
  std::size_t matched = 0;
  for (const search::SearchedSpectrum& spectrum : report.spectra) matched += spectrum.result.best.empty() ? 0 : 1;
  // Said here because the table has rows for matches only.
  text +=
      line("spectra without a candidate: %zu of the %zu searched (no row in the table)", searched - matched, searched);
  if (assessment.decoysSearched) {
    text += countsLine("target matches", assessment.counts.psms);
    text += countsLine("target peptides", assessment.counts.peptides);
    text += countsLine("target proteins (picked)", assessment.counts.proteins);
  } else {
    text += line("no decoys searched: no q-values");
  }
  // The subtraction expects spectraWithoutFit to count matched spectra only; otherwise it would
  // wrap around.
  text += line("E-values: fitted for %zu of the %zu spectra with a candidate; the others' is their count of candidates",
               matched - assessment.spectraWithoutFit, matched);
  text += line("%s", rescoringText(assessment).c_str());
  const search::StageSeconds& s = report.seconds;
  // Taken from the time of the whole search, not summed from the stages printed beside it, so
  // those need not add up to the total.
  const double total = s.searching + s.statistics + writeSeconds;
  text += line(
      "time: read %.3f s, digest and index %.3f s, score %.3f s (%.1f spectra/s), statistics %.3f s, write %.3f s, "
      "total %.3f s (%.1f spectra/s)",
      s.read, s.index, s.score, perSecond(searched, s.score), s.statistics, writeSeconds, total,
      perSecond(searched, total));
  // A null pointer means there are no device figures to report, and the summary ends with the
  // times.
  if (device != nullptr) text += deviceLine(*device, s.score);
  return text;
}

}  // namespace score_search
