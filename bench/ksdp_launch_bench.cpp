// The KSDP family launched on the host backend, from one core to all of them.
// The timed span is the launch plus the blocking copy back of the score
// matrix; allocation and upload happen once, before it.

#include <benchmark/benchmark.h>
#include <cuda_runtime.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "gpu/kernels/Score_kernel.h"
#include "gpu_run_data.h"
#include "launch_loop.h"
#include "thread_axis.h"

namespace {

// One row length for spectra and peptides.
struct KsdpRun {
  int spectra;
  int peptides;
  int peaks;
};
constexpr KsdpRun kDefaultRun{4096, 4096, 128};
// KSDP_2 on one core takes some 25 s at the defaults; a sixteenth of the pairs
// shows its scaling quickly.
constexpr KsdpRun kSmallerRun{1024, 1024, 128};
constexpr int kIonTypes = 0;  // passed, never read by the kernels

// Every written score is finite at these sizes, so a NaN left in the result
// shows a spectrum or a column that no thread reached.
constexpr double kUnwritten = std::numeric_limits<double>::quiet_NaN();

bool everyScoreWritten(const std::vector<double>& scores) {
  for (const double score : scores) {
    if (std::isnan(score)) return false;
  }
  return true;
}

const kernels::KsdpKernel* usableKernel(benchmark::State& state, const char* name, int peaks) {
  const kernels::KsdpKernel* kernel = kernels::findKsdpKernel(name);
  if (kernel == nullptr) {
    state.SkipWithError("no such KSDP kernel");
  } else if (kernel->maxPeaks != 0 && peaks > kernel->maxPeaks) {
    state.SkipWithError("nPeak above the kernel's limit");
    kernel = nullptr;
  }
  return kernel;
}

// KSDP_2 runs two threads per spectrum, so its blocks cover 16 spectra, not 32.
void BM_KsdpLaunch(benchmark::State& state, const char* name, KsdpRun run) {
  const kernels::KsdpKernel* kernel = usableKernel(state, name, run.peaks);
  if (kernel == nullptr) return;
  const auto ompThreads = bench::useOmpThreadsOf(state);
  const bench::GpuRunData data = bench::makeGpuRunData(run.peptides, run.peaks, run.spectra, run.peaks);
  const std::size_t scoreElements = static_cast<std::size_t>(run.spectra) * run.peptides;
  std::vector<double> scores(scoreElements, kUnwritten);
  const int spectraPerBlock = kernels::kKsdpBlockWidth / kernel->threadsPerSpectrum;
  const dim3 grid(static_cast<unsigned>(run.spectra / spectraPerBlock));
  const bool timed = bench::timeLaunches(state, data, scores, [&](const bench::DeviceRun& device) {
    kernel->launch(grid, dim3(kernels::kKsdpBlockWidth), device.peptides.get(), device.spectra.get(), run.peptides,
                   run.spectra, run.peaks, device.scores.get(), kIonTypes);
  });
  if (!timed) return;
  if (!everyScoreWritten(scores)) state.SkipWithError("the launch left scores unwritten");
  state.counters["pairs"] =
      benchmark::Counter(static_cast<double>(scoreElements) * state.iterations(), benchmark::Counter::kIsRate);
}

void ksdpAxis(benchmark::internal::Benchmark* benchmark) {
  bench::ompThreadAxis(benchmark);
  benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_KsdpLaunch, KSDP, "KSDP", kDefaultRun)->Apply(ksdpAxis);
BENCHMARK_CAPTURE(BM_KsdpLaunch, KSDP_B, "KSDP_B", kDefaultRun)->Apply(ksdpAxis);
BENCHMARK_CAPTURE(BM_KsdpLaunch, KSDP_2, "KSDP_2", kDefaultRun)->Apply(ksdpAxis);
BENCHMARK_CAPTURE(BM_KsdpLaunch, KSDP_2_1024x1024, "KSDP_2", kSmallerRun)->Apply(ksdpAxis);

}  // namespace
