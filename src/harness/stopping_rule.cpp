#include "harness/stopping_rule.h"

#include <chrono>
#include <cmath>

namespace harness {
namespace {

// The samples' relative noise, kept up to date one sample at a time
// (Welford's method): recomputing it from every sample after each one would
// make a point of many short samples quadratic.
class RunningNoise {
 public:
  void add(double sample) {
    ++count_;
    const double delta = sample - mean_;
    mean_ += delta / static_cast<double>(count_);
    squares_ += delta * (sample - mean_);
  }
  // Sample standard deviation (n - 1) over the mean; 0 below two samples or for a zero mean.
  [[nodiscard]] double noise() const {
    if (count_ < 2 || mean_ == 0.0) return 0.0;
    return std::sqrt(squares_ / static_cast<double>(count_ - 1)) / mean_;
  }

 private:
  std::size_t count_ = 0;
  double mean_ = 0.0;
  double squares_ = 0.0;
};

}  // namespace

std::string_view stopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::stable: return "stable";
    case StopReason::noisy: return "noisy";
    case StopReason::timeout: return "timeout";
    case StopReason::repeat: return "repeat";
  }
  return "repeat";
}

WallClock steadyWallClock() {
  return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

Samples collectSamples(const std::function<double()>& timedOnce, const StoppingRule& rule, const WallClock& clock,
                       const SampleProgress& progress) {
  const double start = clock();
  timedOnce();
  Samples samples;
  RunningNoise running;
  double timedMilliseconds = 0.0;
  for (;;) {
    const double span = timedOnce();
    samples.milliseconds.push_back(span);
    timedMilliseconds += span;
    running.add(span);
    const double noise = running.noise();
    if (progress) progress(samples.milliseconds.size(), noise);
    if (rule.repeat) {
      if (static_cast<int>(samples.milliseconds.size()) >= *rule.repeat) return samples;
      continue;
    }
    const bool minimumsMet = static_cast<int>(samples.milliseconds.size()) >= rule.minSamples &&
                             timedMilliseconds >= rule.minTimeSeconds * 1000.0;
    if (minimumsMet && noise <= rule.maxNoise) {
      samples.reason = StopReason::stable;
      return samples;
    }
    if (clock() - start >= rule.timeoutSeconds) {
      samples.reason = minimumsMet ? StopReason::noisy : StopReason::timeout;
      return samples;
    }
  }
}

}  // namespace harness
