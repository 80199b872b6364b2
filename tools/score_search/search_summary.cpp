#include "tools/score_search/search_summary.h"

#include <cstdio>

namespace score_search {
namespace {

std::string line(const char* format, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string("score-search: ") + buffer + "\n";
}

double perSecond(std::size_t count, double seconds) { return seconds > 0.0 ? static_cast<double>(count) / seconds : 0.0; }

}  // namespace

std::string searchSummary(const search::SearchReport& report, const search::SearchSettings& settings,
                          double writeSeconds) {
  const std::size_t read = report.spectra.size();
  const std::size_t searched = read - report.tooFewPeaks - report.withoutPrecursor;
  const search::IndexCounts& counts = report.index.counts();
  std::string text;
  text += line("spectra: %zu read from %zu file%s (%zu of other MS levels skipped), %zu searched, %zu with fewer "
               "than %d peaks, %zu without a precursor",
               read, report.files.size(), report.files.size() == 1 ? "" : "s", report.otherLevelsSkipped, searched,
               report.tooFewPeaks, settings.minPeaks, report.withoutPrecursor);
  text += line("database: %zu proteins, %zu target and %zu decoy peptides (%zu sequences with residues of no mass "
               "skipped, %zu decoys equal to a target dropped)",
               counts.proteins, counts.targetPeptides, counts.decoyPeptides, counts.sequencesWithoutMass,
               counts.decoysEqualToTargets);
  const char* source = settings.fragmentTolerance ? "as given" : "from each spectrum's analyser";
  for (const auto& [tolerance, spectra] : report.fragmentTolerances) {
    text += line("fragment tolerance %s (%s) for %zu spectra", tolerance.c_str(), source, spectra);
  }
  text += line("candidates scored: %llu", static_cast<unsigned long long>(report.candidatesScored));
  text += line("target matches at 1%% FDR: %zu",
               search::targetsAtFalseDiscoveryRate(report, search::reportedFalseDiscoveryRate));
  const search::StageSeconds& s = report.seconds;
  const double total = s.read + s.index + s.score + writeSeconds;
  text += line("time: read %.3f s, digest and index %.3f s, score %.3f s (%.1f spectra/s), write %.3f s, "
               "total %.3f s (%.1f spectra/s)",
               s.read, s.index, s.score, perSecond(searched, s.score), writeSeconds, total, perSecond(searched, total));
  return text;
}

}  // namespace score_search
