// Data generation of both runs: the host run's sorted peak lists and the GPU
// run's flat, unsorted arrays.

#include <benchmark/benchmark.h>

#include "bench_seed.h"
#include "gpu_run_data.h"
#include "host_scorer/peak_lists.h"
#include "host_scorer/simulated_data.h"
#include "platform/random_draws.h"

namespace {

// One set as the host run makes it, seeding from the clock included.
void BM_GeneratePeakLists(benchmark::State& state) {
  const int lists = static_cast<int>(state.range(0));
  const int peaks = static_cast<int>(state.range(1));
  for (auto _ : state) {
    host_scorer::PeakListSet set = host_scorer::generatePeakLists(lists, peaks);
    benchmark::DoNotOptimize(set.data());
    benchmark::ClobberMemory();
  }
  state.counters["masses"] = benchmark::Counter(static_cast<double>(lists) * peaks * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeneratePeakLists)
    ->ArgNames({"lists", "peaks"})
    ->Args({4096, 128})
    ->Args({4096, 32})
    ->Unit(benchmark::kMillisecond);

// Both flat arrays of the GPU run at the defaults, peptides first; the arrays
// are allocated once, as the run allocates them before its generation span.
void BM_FillGpuRunArrays(benchmark::State& state) {
  bench::GpuRunData data = bench::makeSdpRunData();
  platform::seedRandom(bench::kBenchSeed);
  for (auto _ : state) {
    bench::fillWithGpuRunMasses(data.peptides);
    bench::fillWithGpuRunMasses(data.spectra);
    benchmark::DoNotOptimize(data.peptides.masses.data());
    benchmark::DoNotOptimize(data.spectra.masses.data());
    benchmark::ClobberMemory();
  }
  const double masses = static_cast<double>(data.peptides.masses.size() + data.spectra.masses.size());
  state.counters["masses"] = benchmark::Counter(masses * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillGpuRunArrays)->Unit(benchmark::kMillisecond);

}  // namespace
