/*
 * Compares two bench result files and turns the outcome into an exit status. compareCommand checks
 * the options, reads both files, has the harness compare them, writes the optional JSON file and
 * prints the table last. That order keeps `out` empty when an earlier step fails. Bad input
 * becomes one line on `err`, while a failed write of the JSON file leaves as an exception for the
 * caller.
 */
#include "tools/score_kernels/compare_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "harness/compare.h"
#include "platform/atomic_output_file.h"
#include "tools/score_kernels/exit_status.h"

namespace score_kernels {
namespace {

// Formats through a stream of its own, so flags or a precision set on `err` do not change how the
// value reads.
std::string numberText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The checks CLI11 cannot make: a NaN passes its ranges.
bool optionsInRange(const CompareOptions& options, std::ostream& err) {
  // Each test states what is allowed and negates it, because every ordered comparison with a NaN
  // is false: NaN >= 0.0 fails, so the value is refused. Written as threshold < 0.0, the test
  // would let a NaN pass. The first bad option ends the checks, which keeps the message to one
  // line.
  if (!(std::isfinite(options.threshold) && options.threshold >= 0.0)) {
    err << "score-kernels: --threshold must be a finite number of 0 or more (a fraction: 0.05 is 5 %), not "
        << numberText(options.threshold) << '\n';
    return false;
  }
  // Stricter than the parser's range, which includes both ends: 0 and 1 are refused here.
  if (!(options.alpha > 0.0 && options.alpha < 1.0)) {
    err << "score-kernels: --alpha must be above 0 and below 1, not " << numberText(options.alpha) << '\n';
    return false;
  }
  if (options.maxNoisePercent && !(std::isfinite(*options.maxNoisePercent) && *options.maxNoisePercent > 0.0)) {
    err << "score-kernels: --max-noise must be a finite percentage above 0, not "
        << numberText(*options.maxNoisePercent) << '\n';
    return false;
  }
  if (!(std::isfinite(options.maxLoad) && options.maxLoad >= 0.0)) {
    err << "score-kernels: --max-load must be a finite number of 0 or more, not " << numberText(options.maxLoad)
        << '\n';
    return false;
  }
  return true;
}

harness::CompareSettings settingsOf(const CompareOptions& options) {
  harness::NoiseLimits limits{
      .maxNoise = std::nullopt, .maxLoadPerCore = options.maxLoad, .acrossRevisions = options.acrossRevisions};
  // From percent to fraction, so 2 becomes 0.02. When the option was not given the limit stays
  // empty, which leaves each run with its own.
  if (options.maxNoisePercent) limits.maxNoise = *options.maxNoisePercent / 100.0;
  return harness::CompareSettings{.threshold = options.threshold, .alpha = options.alpha, .noise = limits};
}

// Whole or not at all, as the bench's files are.
void writeJsonFile(const std::string& path, const harness::Comparison& comparison) {
  platform::AtomicOutputFile file(path);
  std::ostringstream text;
  harness::writeComparisonJson(text, comparison);
  const std::string bytes = text.str();
  // A short write throws before commit is reached, and commit is what completes the file.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  file.commit();
}

}  // namespace

int compareCommand(const CompareOptions& options, std::ostream& out, std::ostream& err) {
  if (!optionsInRange(options, err)) return exitBadInput;
  try {
    const harness::ResultFile base = harness::readResultFile(options.basePath);
    const harness::ResultFile newer = harness::readResultFile(options.newPath);
    const harness::Comparison comparison = harness::compareResults(base, newer, settingsOf(options));
    // Comes before the table is printed, so a JSON file that cannot be written leaves nothing on
    // `out`.
    if (options.jsonPath) writeJsonFile(*options.jsonPath, comparison);
    // Written to a buffer first, so that nothing reaches `out` unless all of it does.
    std::ostringstream table;
    const bool slower = harness::writeComparison(table, comparison);
    out << table.str();
    // A slower point decides the status before noise is looked at, with or without --strict.
    if (slower) return exitSlower;
    // A reason that is not empty marks the comparison as noisy; only --strict turns that into a
    // status of its own.
    return options.strict && !comparison.noisyReason.empty() ? exitNoisy : exitDone;
  } catch (const harness::ResultFileError& error) {
    err << "score-kernels: " << error.what() << '\n';
    return exitBadInput;
  } catch (const std::invalid_argument& error) {
    err << "score-kernels: " << error.what() << '\n';
    return exitBadInput;
  }
}

}  // namespace score_kernels
