/*
 * Reduces the measured spans to minimum, median and maximum and writes them, with the sizes and
 * the device, as two lines of text or one JSON object. Both writers branch on the optional search
 * workload: when it is present, the peptide count comes from it and the peaks per peptide are left
 * out or null. Small helpers turn optional or floating-point values into strings first, and the
 * writers then join the pieces.
 */
#include "tools/bench_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace runner {
namespace {

// The shortest text that reads back as the same double: 0.2, not 0.20000000000000001.
std::string shortestText(double value) {
  char text[32];
  // to_chars writes no terminating null, so the string is built from the end pointer it returns.
  // The longest shortest-form double has 24 characters, which fits the buffer.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string fixedText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Where this is false, the text report leaves the tolerance out and the JSON report gives null.
bool takesTolerance(const BenchOptions& options) {
  return options.scorer.kind != ScorerKind::Ksdp && !isSearchKernel(options.scorer);
}

std::string threadsText(const BenchSetting& setting) {
  // With no thread count the device name is followed directly by the colon; with 8 the text reads
  // ", 8 threads".
  if (!setting.threads) return "";
  return ", " + std::to_string(*setting.threads) + (*setting.threads == 1 ? " thread" : " threads");
}

std::string peakListSizes(const BenchOptions& options) {
  std::string sizes = std::to_string(options.spectra) + " spectra of " + std::to_string(options.spectrumPeaks) +
                      " peaks against " + std::to_string(options.peptides) + " peptides of " +
                      std::to_string(options.peptidePeaks) + " peaks";
  if (takesTolerance(options)) sizes += ", tolerance " + shortestText(options.tolerance);
  return sizes;
}

std::string searchSizes(const BenchOptions& options, const SearchWorkload& search) {
  return std::to_string(options.spectra) + " spectra of b and y ions and " + std::to_string(options.spectrumPeaks) +
         " noise peaks against " + std::to_string(search.targetSequences) + " target sequences (" +
         std::to_string(search.indexedPeptides) + " peptides indexed with modified forms and decoys), " +
         std::to_string(search.pairs) + " pairs, best " + std::to_string(search.rankedCapacity) +
         " kept of each spectrum";
}

// Begins with a comma because it is inserted after the threads field; without a search the writer
// inserts nothing and the object stays well formed.
std::string searchJsonFields(const SearchWorkload& search) {
  return ", \"indexed_peptides\": " + std::to_string(search.indexedPeptides) +
         ", \"pairs\": " + std::to_string(search.pairs) +
         ", \"ranked_capacity\": " + std::to_string(search.rankedCapacity);
}

}  // namespace

// Needs at least one span. The vector is taken by value, so sorting leaves the caller's order
// alone.
TimingSummary summarizeSpans(std::vector<double> spansMs) {
  std::sort(spansMs.begin(), spansMs.end());
  const std::size_t middle = spansMs.size() / 2;
  // An even count averages the two middle spans: 4, 1, 3, 2 sort to 1, 2, 3, 4 and give 2.5. An
  // odd count takes the middle one: 1, 2, 9 give 2.
  const double median = spansMs.size() % 2 == 1 ? spansMs[middle] : (spansMs[middle - 1] + spansMs[middle]) / 2;
  return TimingSummary{.minMs = spansMs.front(), .medianMs = median, .maxMs = spansMs.back()};
}

void writeBenchText(std::ostream& out, const BenchOptions& options, const BenchSetting& setting,
                    const TimingSummary& times, const std::optional<SearchWorkload>& search) {
  const std::string sizes = search ? searchSizes(options, *search) : peakListSizes(options);
  out << std::string(options.scorer.name) << " on " << setting.device << threadsText(setting) << ": " << sizes
      << '\n'
      << options.repeat << (options.repeat == 1 ? " repetition" : " repetitions") << " after one warm-up: min "
      << fixedText(times.minMs, 3) << " ms, median " << fixedText(times.medianMs, 3) << " ms, max "
      << fixedText(times.maxMs, 3) << " ms" << std::endl;
}

void writeBenchJson(std::ostream& out, const BenchOptions& options, const BenchSetting& setting,
                    const TimingSummary& times, const std::optional<SearchWorkload>& search) {
  // These values are inserted without quotes, so an absent one becomes a JSON null and not the
  // string "null".
  const std::string tolerance = takesTolerance(options) ? shortestText(options.tolerance) : "null";
  const std::string threads = setting.threads ? std::to_string(*setting.threads) : "null";
  const std::string peptides = search ? std::to_string(search->targetSequences) : std::to_string(options.peptides);
  const std::string peptidePeaks = search ? "null" : std::to_string(options.peptidePeaks);
  // Six decimals of a millisecond resolve one nanosecond, where the text report's three stop at a
  // microsecond.
  out << R"({"scorer": ")" << options.scorer.name << R"(", "spectra": )" << options.spectra
      << ", \"spectrum_peaks\": " << options.spectrumPeaks << ", \"peptides\": " << peptides
      << ", \"peptide_peaks\": " << peptidePeaks << ", \"tolerance\": " << tolerance
      << ", \"repeat\": " << options.repeat << ", \"threads\": " << threads << (search ? searchJsonFields(*search) : "")
      << ", \"min_ms\": " << fixedText(times.minMs, 6) << ", \"median_ms\": " << fixedText(times.medianMs, 6)
      << ", \"max_ms\": " << fixedText(times.maxMs, 6) << "}" << std::endl;
}

}  // namespace runner
