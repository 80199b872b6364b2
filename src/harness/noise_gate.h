#pragma once
// Whether two bench runs are fit to be compared at all: a test on samples
// taken under load, or on two machines or builds, would call the difference
// of conditions a change of the code.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// What a run's context and points say about the conditions it was timed in.
struct RunConditions {
  std::string machine;                  // "host, CPU, 15 cores"; empty when the context does not say
  std::string build;                    // "host, GNU 12.2.0, Release, flags \"-O2\""
  std::string revision;                 // the git revision
  std::optional<std::int64_t> threads;  // the OpenMP team when the run started
  std::optional<std::int64_t> cores;
  std::optional<double> loadStart;  // 1-minute load average when the run started
  std::optional<double> loadEnd;    // and when it ended
  std::optional<double> maxNoise;   // the stopping rule's --max-noise, a fraction
  std::int64_t ownThreads = 1;      // the most threads any of its points ran
  std::vector<double> pointNoise;   // each point's relative noise, stddev / mean
};

inline constexpr double kDefaultMaxLoadPerCore = 0.5;
// A run that does not say its stopping rule is held to the bench's default.
inline constexpr double kDefaultMaxNoise = 0.005;

struct NoiseLimits {
  std::optional<double> maxNoise;  // a fraction; nothing: each run's own --max-noise
  double maxLoadPerCore = kDefaultMaxLoadPerCore;
  bool acrossRevisions = false;  // two revisions may be compared
};

// One line of every reason the two runs cannot be compared, joined by "; ",
// or empty when there is none. Conditions a run does not record are not held
// against it.
std::string noisyReason(const RunConditions& base, const RunConditions& newer, const NoiseLimits& limits);

}  // namespace harness
