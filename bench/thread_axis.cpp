/*
 * Registers a range of thread counts and applies the chosen one to OpenMP for as long as the
 * returned guard lives.
 */
#include "thread_axis.h"

#include <omp.h>

namespace bench {

void ompThreadAxis(benchmark::internal::Benchmark* benchmark) {
  const int cores = omp_get_num_procs();
  benchmark->ArgName("omp_threads");
  // With 12 cores this adds 1, 2, 4 and 8, then 12 follows.
  for (int threads = 1; threads < cores; threads *= 2) benchmark->Arg(threads);
  benchmark->Arg(cores);
}

ScopedOmpThreads::ScopedOmpThreads(int threads) : previous_(omp_get_max_threads()) { omp_set_num_threads(threads); }

ScopedOmpThreads::~ScopedOmpThreads() { omp_set_num_threads(previous_); }

ScopedOmpThreads useOmpThreadsOf(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  state.counters["omp_threads"] = threads;
  return ScopedOmpThreads(threads);
}

}  // namespace bench
