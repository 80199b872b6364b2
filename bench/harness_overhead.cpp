// Whether score-kernels bench's harness adds time to what it measures: the
// same SDP launch loop timed bare and through the stopping rule, in
// alternating rounds so that the machine's drift falls on both, and the
// medians of each side compared.
//   score_harness_overhead [ROUNDS] [SAMPLES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "harness/statistics.h"
#include "harness/stopping_rule.h"
#include "platform/random_draws.h"
#include "tools/score_kernels/kernel_launch.h"
#include "tools/score_kernels/scorers.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int samples = argc > 2 ? std::atoi(argv[2]) : 30;
  platform::seedRandom(1);
  const score_kernels::Scorer sdp = *score_kernels::findScorer("SDP");
  score_kernels::FlatPeakLists peptides = score_kernels::drawGpuRunLists(4096, 32);
  score_kernels::FlatPeakLists spectra = score_kernels::drawGpuRunLists(4096, 128);
  const score_kernels::LoadedKernel kernel(
      sdp, {.peptides = std::move(peptides), .spectra = std::move(spectra), .tolerance = 0.2}, std::nullopt, 0.0);
  std::vector<double> scores(kernel.scoreCount());
  const auto timedOnce = [&] {
    const Clock::time_point start = Clock::now();
    kernel.launch();
    kernel.downloadScores(scores);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  harness::StoppingRule rule;
  rule.repeat = samples;
  std::vector<double> bareMedians;
  std::vector<double> harnessMedians;
  for (int round = 0; round < rounds; ++round) {
    timedOnce();  // the warm-up the harness also takes
    std::vector<double> bare;
    for (int k = 0; k < samples; ++k) bare.push_back(timedOnce());
    bareMedians.push_back(harness::summarize(bare).median);
    harnessMedians.push_back(
        harness::summarize(harness::collectSamples(timedOnce, rule, harness::steadyWallClock(), {}).milliseconds)
            .median);
  }
  const double bareMs = harness::summarize(bareMedians).median;
  const double harnessMs = harness::summarize(harnessMedians).median;
  std::printf("SDP 4096 x 128 against 4096 x 32, %d rounds of %d samples each way\n", rounds, samples);
  std::printf("bare loop median %.3f ms, through the harness %.3f ms, harness / bare %.3f\n", bareMs, harnessMs,
              harnessMs / bareMs);
  return 0;
}
