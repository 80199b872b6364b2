#pragma once
// The host-thread axis of the kernel suites: how a launch scales from one core
// to all of them.

#include <benchmark/benchmark.h>

namespace bench {

// Adds the argument "omp_threads" with 1, 2, 4, 8, ... below omp_get_num_procs(),
// then the core count itself, so the all-cores figure is always measured. Not
// "threads", which Google Benchmark's names and JSON use for its own threads.
void ompThreadAxis(benchmark::internal::Benchmark* benchmark);

// Sets OpenMP's team size for the life of the object, then puts the previous one back.
class ScopedOmpThreads {
 public:
  explicit ScopedOmpThreads(int threads);
  ~ScopedOmpThreads();
  ScopedOmpThreads(const ScopedOmpThreads&) = delete;
  ScopedOmpThreads& operator=(const ScopedOmpThreads&) = delete;

 private:
  int previous_;
};

// Sets the team size from the "omp_threads" argument and reports it as the counter "omp_threads".
[[nodiscard]] ScopedOmpThreads useOmpThreadsOf(benchmark::State& state);

}  // namespace bench
