#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "harness/stopping_rule.h"
#include "tools/score_kernels/scorers.h"

namespace score_kernels {

inline constexpr double kDefaultTolerance = 0.2;
// The data's seed when none is given: fixed, so two runs time the same data.
inline constexpr std::uint32_t kDefaultSeed = 1;

struct RunOptions {
  Scorer scorer;
  std::string spectraPath;
  std::string peptidesPath;
  double tolerance = kDefaultTolerance;  // SDP and host only
  std::optional<int> blocks;             // kernels only; nothing means "cover every spectrum"
  double fill = 0.0;                     // kernels only
};

enum class ReportFormat { table, csv, markdown, json };

// Every size is an axis: bench times the cross product of the values, one
// point each, for every scorer.
struct BenchOptions {
  std::vector<Scorer> scorers;
  std::vector<int> spectrumCounts{4096};
  std::vector<int> spectrumPeaks{128};   // for the search kernels the noise peaks beside each spectrum's ions
  std::vector<int> peptideCounts{4096};  // for the search kernels the database's target sequences
  std::vector<int> peptidePeaks{32};     // the KSDP kernels take spectrumPeaks; unread by the search kernels
  std::vector<double> tolerances{kDefaultTolerance};  // unread by the KSDP and search kernels
  std::vector<int> threads;                           // OpenMP team sizes; empty: as the environment sets it
  // A person's own peak lists in place of generated ones.
  std::optional<std::string> spectraPath;
  std::optional<std::string> peptidesPath;
  std::uint32_t seed = kDefaultSeed;
  harness::StoppingRule stopping;
  ReportFormat format = ReportFormat::table;
  std::optional<std::string> outPath;
  std::string commandLine;  // as typed, for the report
};

struct CompareOptions {
  std::string basePath;
  std::string newPath;
  double threshold = 0.05;  // a relative change smaller than this is SAME
  double alpha = 0.05;      // the test's significance level
  // Past these every point is NOISY: a point's noise in percent (nothing: each run's own
  // --max-noise) and a run's 1-minute load average per core.
  std::optional<double> maxNoisePercent;
  double maxLoad = 0.5;
  bool acrossRevisions = false;         // two git revisions may be compared
  bool strict = false;                  // NOISY is a failure, status 3
  std::optional<std::string> jsonPath;  // the comparison as JSON too, for plots
};

struct ListRequest {};
struct HelpRequest {};

using Command = std::variant<HelpRequest, ListRequest, RunOptions, BenchOptions, CompareOptions>;

// The command that the arguments after the program name ask for, parsed by
// CLI11. Throws InputError with CLI11's message, or ours for a value it
// cannot judge (a sweep, a scorer that takes no such option).
Command parseCommandLine(const std::vector<std::string>& arguments);

// The usage text, ending in a line end.
std::string usageText();

}  // namespace score_kernels
