#include "harness/stopping_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace harness {
namespace {

// Samples that cycle through `spans`, on a clock that moves by each span (and
// an overhead), so the rule sees a machine of known noise.
class FakeMachine {
 public:
  FakeMachine(std::vector<double> spans, double overheadSeconds)
      : spans_(std::move(spans)), overhead_(overheadSeconds) {}

  double sample() {
    const double span = spans_[calls_++ % spans_.size()];
    now_ += span / 1000.0 + overhead_;
    return span;
  }
  [[nodiscard]] WallClock clock() const {
    return [this] { return now_; };
  }
  [[nodiscard]] std::size_t calls() const { return calls_; }

 private:
  std::vector<double> spans_;
  double overhead_;
  double now_ = 0.0;
  std::size_t calls_ = 0;
};

Samples collect(FakeMachine& machine, const StoppingRule& rule) {
  return collectSamples([&] { return machine.sample(); }, rule, machine.clock(), nullptr);
}

TEST(StoppingRule, AQuietPointStopsAtTheMinimumsAndANoisyOneAtTheTimeout) {
  StoppingRule rule;  // 0.5 % noise, 10 samples, 0.5 s timed, 15 s timeout
  FakeMachine quiet({10.0, 10.01, 9.99}, 0.0);
  const Samples calm = collect(quiet, rule);
  EXPECT_EQ(calm.reason, StopReason::stable);
  EXPECT_EQ(calm.milliseconds.size(), 50U);  // 0.5 s of 10 ms spans, past the 10 samples
  EXPECT_EQ(quiet.calls(), 51U);             // and one warm-up

  FakeMachine rough({10.0, 20.0}, 0.0);  // about 33 % noise
  const Samples noisy = collect(rough, rule);
  EXPECT_EQ(noisy.reason, StopReason::noisy);
  EXPECT_GE(noisy.milliseconds.size() * 15.0 / 1000.0, rule.timeoutSeconds - 0.1);
}

TEST(StoppingRule, NoiseThatSettlesStopsOnceItIsLowEnough) {
  StoppingRule rule;
  rule.minTimeSeconds = 0.0;
  rule.timeoutSeconds = 100.0;
  // One slow first sample, then a steady machine: the noise falls as samples add up.
  std::vector<double> spans(1, 10.0);
  spans.push_back(12.0);
  spans.insert(spans.end(), 100000, 10.0);
  FakeMachine settling(spans, 0.0);
  const Samples samples = collect(settling, rule);
  EXPECT_EQ(samples.reason, StopReason::stable);
  // One 12 among n - 1 tens: the noise is about 0.2 / sqrt(n), 0.005 at n = 1600.
  EXPECT_GT(samples.milliseconds.size(), 1000U);
  EXPECT_LT(samples.milliseconds.size(), 2000U);
}

TEST(StoppingRule, ATimeoutBeforeTheMinimumsSaysSo) {
  StoppingRule rule;
  rule.timeoutSeconds = 1.0;
  FakeMachine slow({400.0}, 0.0);  // 0.4 s a sample: only 3 fit in the second
  const Samples samples = collect(slow, rule);
  EXPECT_EQ(samples.reason, StopReason::timeout);
  EXPECT_EQ(samples.milliseconds.size(), 2U);  // the warm-up took the first 0.4 s
}

TEST(StoppingRule, AFixedRepeatTakesExactlyThatMany) {
  StoppingRule rule;
  rule.repeat = 7;
  FakeMachine rough({10.0, 20.0}, 0.0);
  const Samples samples = collect(rough, rule);
  EXPECT_EQ(samples.reason, StopReason::repeat);
  EXPECT_EQ(samples.milliseconds.size(), 7U);
}

}  // namespace
}  // namespace harness
