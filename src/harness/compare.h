#pragma once
// Two bench result files (`score-kernels bench --json`, the schema in
// docs/score-kernels.md) compared point by point: the medians, their ratio, the
// Mann-Whitney U test's two-sided p-value on the samples, and a verdict.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harness/noise_gate.h"
#include "harness/statistics.h"

namespace harness {

// A result file that cannot be read, is not JSON or does not have the
// result's shape. what() is one line that starts with the file's path.
class ResultFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What makes two points the same measurement: (scorer, spectra,
// spectrum_peaks, peptides, peptide_peaks, tolerance, threads, spectra_file,
// peptides_file). Every member but the scorer may be null; a key that is
// missing reads as null.
struct PointIdentity {
  std::string scorer;
  std::optional<std::int64_t> spectra;
  std::optional<std::int64_t> spectrumPeaks;
  std::optional<std::int64_t> peptides;
  std::optional<std::int64_t> peptidePeaks;
  std::optional<double> tolerance;
  std::optional<std::int64_t> threads;
  std::optional<std::string> spectraFile;
  std::optional<std::string> peptidesFile;

  bool operator==(const PointIdentity&) const = default;
};

// One line: "SDP spectra=4096x128 peptides=4096x32 tol=0.2 threads=15", null
// members left out, then the files when there are any.
std::string describe(const PointIdentity& identity);

struct ResultPoint {
  PointIdentity identity;
  std::vector<double> samplesMs;  // at least one, each finite and not negative
};

struct ResultFile {
  std::string path;
  std::string context;  // "git abc1234, host, 2026-12-22T11:52:00Z" from what the context gives; may be empty
  RunConditions conditions;
  std::vector<ResultPoint> points;  // in the file's order, no two with one identity
};

// Reads only what a comparison needs: each point's identity and samples_ms,
// the context's machine, build, revision, threads and load averages, and the
// stopping rule's max_noise (the other keys are not checked). Throws
// ResultFileError.
ResultFile readResultFile(const std::string& path);

inline constexpr double kDefaultThreshold = 0.05;  // 5 %
inline constexpr double kDefaultAlpha = 0.05;
// Fewer samples than this on either side: no test, the verdict is SAME.
inline constexpr std::size_t kMinSamplesForTest = 3;

struct CompareSettings {
  double threshold = kDefaultThreshold;  // relative change of the median below which a point is SAME
  double alpha = kDefaultAlpha;          // significance level of the test
  NoiseLimits noise;                     // past them every point is NOISY
};

enum class Verdict { same, faster, slower, noisy, onlyInBase, onlyInNew };

// "SAME", "FASTER", "SLOWER", "NOISY", "only in base", "only in new".
std::string_view verdictName(Verdict verdict);

struct PointComparison {
  PointIdentity identity;
  std::optional<SampleStatistics> base;   // not for a point only in the new file
  std::optional<SampleStatistics> newer;  // not for a point only in the base file
  std::optional<double> ratio;            // new median / base median, when both are there
  std::optional<double> pValue;           // when both sides have kMinSamplesForTest samples
  Verdict verdict = Verdict::same;
  std::string note;  // why a SAME is not evidence of sameness, or empty
};

struct Comparison {
  std::string basePath;
  std::string baseContext;
  std::string newPath;
  std::string newContext;
  CompareSettings settings;
  std::string noisyReason;  // why every point is NOISY, or empty when the runs are fit to compare
  // The base file's points in its order, then those only in the new file in its order.
  std::vector<PointComparison> points;
};

// SLOWER when p < alpha and the ratio is above 1 + threshold, FASTER when
// p < alpha and it is below 1 - threshold, else SAME; every point in both
// files is NOISY instead when noisyReason gives a reason. Throws
// std::invalid_argument when alpha is not above 0 and below 1 or the threshold
// is negative or not finite.
Comparison compareResults(const ResultFile& base, const ResultFile& newer, const CompareSettings& settings);

// A table, one line per point: identity, base and new median in
// milliseconds, ratio, p-value, verdict (and its note); a header naming the
// files, the rule and why the runs are NOISY, a summary line of counts.
// Returns whether any point is SLOWER.
bool writeComparison(std::ostream& out, const Comparison& comparison);

// The same as JSON, for plots and scripts: the files, the rule, why the runs
// are NOISY (null when they are not), and per point its identity under the
// bench file's keys, both medians, ratio, p-value, verdict and note, null
// where there is none.
void writeComparisonJson(std::ostream& out, const Comparison& comparison);

}  // namespace harness
