// The machine's own scaling ceiling: independent floating-point tasks over
// OpenMP threads (OMP_NUM_THREADS), no shared data, no memory traffic. The
// search benchmark runs it beside each search, so its speed-up from one
// thread to many is the most any parallel stage could reach in that run.
//   score_parallel_ceiling [TASKS] [STEPS]   prints the seconds taken
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double task(long long steps, double seed) {
  double x = seed;
  for (long long k = 0; k < steps; ++k) x = x * 0.999999 + 1e-7;
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  const long long tasks = argc > 1 ? std::atoll(argv[1]) : 1024;
  const long long steps = argc > 2 ? std::atoll(argv[2]) : 1000000;
  std::vector<double> results(static_cast<std::size_t>(tasks));
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(results, tasks, steps)
  for (long long t = 0; t < tasks; ++t) results[static_cast<std::size_t>(t)] = task(steps, 1.0 + static_cast<double>(t));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double sum = 0.0;
  for (const double r : results) sum += r;
  // The sum keeps the work from being optimised away.
  std::printf("%.6f seconds, %d threads, checksum %.6f\n", seconds, omp_get_max_threads(), sum);
  return 0;
}
