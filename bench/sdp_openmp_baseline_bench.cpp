// The SDP work as a plain OpenMP loop over spectra, each running the
// three-case merge that SDP used before the project had one merge, on the
// data and thread axis of BM_SdpLaunch: the yardstick of the launch, its
// merge and its scheduling together.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "gpu/kernels/Score_kernel.h"
#include "gpu_run_data.h"
#include "thread_axis.h"
#include "three_case_merges.h"

namespace {

// A static split over the same spectra as the launch's grid. The sizes
// reach the merge as run-time values, as the kernel's arguments do: constants
// here would let the compiler specialise the loop, and the ratio would
// measure that instead of the launch layer.
void scoreSpectra(const bench::GpuRunData& data, double tolerance, std::vector<double>& scores) {
  const double* peptides = data.peptides.masses.data();
  const double* spectra = data.spectra.masses.data();
  const int peptideCount = data.peptides.lists;
  const int peptidePeaks = data.peptides.peaksPerList;
  const int spectrumPeaks = data.spectra.peaksPerList;
  const int spectraScored = data.spectra.lists / kernels::kSdpBlockWidth * kernels::kSdpBlockWidth;
#pragma omp parallel for schedule(static)
  for (int s = 0; s < spectraScored; ++s) {
    scores[static_cast<std::size_t>(s)] =
        bench::threeCaseSdpBest(peptides, spectra + static_cast<std::ptrdiff_t>(s) * spectrumPeaks, peptideCount,
                                peptidePeaks, spectrumPeaks, tolerance);
  }
}

void BM_SdpOpenMpBaseline(benchmark::State& state) {
  const auto ompThreads = bench::useOmpThreadsOf(state);
  const bench::GpuRunData data = bench::makeSdpRunData();
  std::vector<double> scores(bench::kSdpSpectra);
  double tolerance = bench::kSdpTolerance;
  benchmark::DoNotOptimize(tolerance);
  for (auto _ : state) {
    scoreSpectra(data, tolerance, scores);
    benchmark::DoNotOptimize(scores.data());
    benchmark::ClobberMemory();
  }
  const double pairs = static_cast<double>(bench::kSdpSpectra) * bench::kSdpPeptides;
  state.counters["pairs"] =
      benchmark::Counter(pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SdpOpenMpBaseline)->Apply(bench::ompThreadAxis)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
