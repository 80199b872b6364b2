// SDP launched on the host backend, from one core to all of them, at the GPU
// run's defaults. The timed span is the launch plus the blocking copy back,
// as the GPU run times it; allocation and upload happen once, before it.

#include <benchmark/benchmark.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "gpu/kernels/Score_kernel.h"
#include "gpu_run_data.h"
#include "launch_loop.h"
#include "thread_axis.h"
#include "three_case_merges.h"

namespace {

// A score no thread can write, so a launch that did nothing shows.
constexpr double kUnwritten = std::numeric_limits<double>::quiet_NaN();

bool sdpScoreAgrees(const bench::GpuRunData& data, const std::vector<double>& scores, int s) {
  const double* spectrum = data.spectra.masses.data() + static_cast<std::ptrdiff_t>(s) * bench::kSdpSpectrumPeaks;
  return scores[static_cast<std::size_t>(s)] == bench::threeCaseSdpBest(data.peptides.masses.data(), spectrum,
                                                                        bench::kSdpPeptides, bench::kSdpPeptidePeaks,
                                                                        bench::kSdpSpectrumPeaks, bench::kSdpTolerance);
}

// Spot checks against the three-case merge SDP used before: the first spectrum of
// every block and the last one, enough to catch a launch that did nothing or
// scored the wrong rows without redoing the whole grid.
bool sdpScoresAgree(const bench::GpuRunData& data, const std::vector<double>& scores) {
  for (int s = 0; s < bench::kSdpSpectra; s += kernels::kSdpBlockWidth) {
    if (!sdpScoreAgrees(data, scores, s)) return false;
  }
  return sdpScoreAgrees(data, scores, bench::kSdpSpectra - 1);
}

void BM_SdpLaunch(benchmark::State& state) {
  const auto ompThreads = bench::useOmpThreadsOf(state);
  const bench::GpuRunData data = bench::makeSdpRunData();
  std::vector<double> scores(bench::kSdpSpectra, kUnwritten);
  const dim3 grid(bench::kSdpSpectra / kernels::kSdpBlockWidth);
  const bool timed = bench::timeLaunches(state, data, scores, [&](const bench::DeviceRun& device) {
    kernels::launchSDP(grid, dim3(kernels::kSdpBlockWidth), device.peptides.get(), device.spectra.get(),
                       bench::kSdpPeptides, bench::kSdpSpectra, bench::kSdpPeptidePeaks, bench::kSdpSpectrumPeaks,
                       bench::kSdpTolerance, device.scores.get());
  });
  if (!timed) return;
  if (!sdpScoresAgree(data, scores)) state.SkipWithError("SDP scores differ from the three-case merge");
  const double pairs = static_cast<double>(bench::kSdpSpectra) * bench::kSdpPeptides;
  state.counters["pairs"] =
      benchmark::Counter(pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SdpLaunch)->Apply(bench::ompThreadAxis)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
