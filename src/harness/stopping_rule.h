#pragma once
// When a bench point has enough samples, as nvbench decides it: once their
// relative noise is low enough after a minimum number of samples and of
// timed time, or when a wall-clock timeout says stop.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace harness {

struct StoppingRule {
  double maxNoise = 0.005;  // relative standard deviation, a fraction
  int minSamples = 10;
  double minTimeSeconds = 0.5;   // timed time summed over the samples
  double timeoutSeconds = 15.0;  // wall clock, warm-up included
  std::optional<int> repeat;     // a fixed number of samples instead
};

enum class StopReason {
  stable,   // the noise fell to maxNoise after the minimum samples and time
  noisy,    // the timeout came with the minimums met but the noise above maxNoise
  timeout,  // the timeout came before the minimum samples or time
  repeat,   // the fixed number of samples
};

std::string_view stopReasonName(StopReason reason);

// Seconds since some fixed moment; a test gives one it moves itself.
using WallClock = std::function<double()>;
WallClock steadyWallClock();

struct Samples {
  std::vector<double> milliseconds;
  StopReason reason = StopReason::repeat;
};

// After each sample: how many so far and their noise.
using SampleProgress = std::function<void(std::size_t samples, double noise)>;

// One untimed warm-up, then samples of `timedOnce` (which measures its own
// span in milliseconds) until the rule says stop.
Samples collectSamples(const std::function<double()>& timedOnce, const StoppingRule& rule, const WallClock& clock,
                       const SampleProgress& progress);

}  // namespace harness
