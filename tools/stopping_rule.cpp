/*
 * Runs a timed operation repeatedly until its noise settles, a fixed count is reached or the time
 * runs out, and names the stop reasons.
 */
#include "tools/stopping_rule.h"

#include <chrono>

#include "benchmark/statistics.h"

namespace runner {

std::string_view stopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::stable: return "stable";
    case StopReason::noisy: return "noisy";
    case StopReason::timeout: return "timeout";
    case StopReason::repeat: return "repeat";
  }
  // Reached only by a value outside the cases above.
  return "repeat";
}

WallClock steadyWallClock() {
  // The epoch is arbitrary, so only differences between two readings mean anything.
  return [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
}

Samples collectSamples(const std::function<double()>& timedOnce, const StoppingRule& rule, const WallClock& clock,
                       const SampleProgress& progress) {
  const double start = clock();
  // This run's span is dropped, but its wall time counts towards the timeout because the clock was
  // read first.
  timedOnce();
  Samples samples;
  double timedMilliseconds = 0.0;
  for (;;) {
    const double span = timedOnce();
    samples.milliseconds.push_back(span);
    timedMilliseconds += span;
    const double noise = perf::summarize(samples.milliseconds).noise;
    if (progress) progress(samples.milliseconds.size(), noise);
    // A fixed count bypasses the noise, minimum and timeout checks; a count of 0 still takes one
    // sample.
    if (rule.repeat) {
      if (static_cast<int>(samples.milliseconds.size()) >= *rule.repeat) return samples;
      continue;
    }
    // Sums the returned spans, not wall time: a minTimeSeconds of 0.5 needs 500 ms of them.
    const bool minimumsMet = static_cast<int>(samples.milliseconds.size()) >= rule.minSamples &&
                             timedMilliseconds >= rule.minTimeSeconds * 1000.0;
    if (minimumsMet && noise <= rule.maxNoise) {
      samples.reason = StopReason::stable;
      return samples;
    }
    // Checked only between runs, so a long run can overshoot the limit.
    if (clock() - start >= rule.timeoutSeconds) {
      samples.reason = minimumsMet ? StopReason::noisy : StopReason::timeout;
      return samples;
    }
  }
}

}  // namespace runner
