// The host's shared-peak count of one pair, on lists generated as the host run
// generates them.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_seed.h"
#include "host_scorer/peak_lists.h"
#include "host_scorer/shared_peak_count.h"
#include "host_scorer/simulated_data.h"
#include "platform/random_draws.h"

namespace {

constexpr int kSpectrumPeaks = 128;
constexpr int kPeptidePeaks = 32;
constexpr double kTolerance = 0.2;
// 64 x 64 pairs: varied enough that no single pair's branch pattern is learnt,
// small enough to stay in cache like the inner loop of the all-pairs scoring.
constexpr int kListsPerSide = 64;

struct MergeResult {
  double count = 0;
  std::int64_t steps = 0;
};

// The same merge rule as sharedPeakCount, counting its loop steps. It runs
// outside the timed loop; its count is checked against the product's, so the
// step figure belongs to the very merges that were timed.
MergeResult countedMerge(const host_scorer::PeakList& a, const host_scorer::PeakList& b, double tolerance) {
  MergeResult result;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    ++result.steps;
    const bool match = a[i] > b[j] ? a[i] - b[j] <= tolerance : a[i] == b[j] || b[j] - a[i] <= tolerance;
    if (match) {
      result.count += 1;
      ++i;
      ++j;
    } else if (a[i] > b[j]) {
      ++j;
    } else {
      ++i;
    }
  }
  return result;
}

// Merge steps of one sweep over all pairs, or -1 when a count disagrees with the product's.
std::int64_t stepsOfSweep(const host_scorer::PeakListSet& spectra, const host_scorer::PeakListSet& peptides) {
  std::int64_t steps = 0;
  for (const auto& spectrum : spectra) {
    for (const auto& peptide : peptides) {
      const MergeResult counted = countedMerge(spectrum, peptide, kTolerance);
      if (counted.count != host_scorer::sharedPeakCount(spectrum, peptide, kTolerance)) return -1;
      steps += counted.steps;
    }
  }
  return steps;
}

// Pairs/s is timed directly; merge_steps/s is the exact step count of the
// timed pairs (counted once, outside the timed loop) over the same time.
void BM_SharedPeakCount(benchmark::State& state) {
  platform::seedRandom(bench::kBenchSeed);
  const host_scorer::PeakListSet spectra = host_scorer::drawPeakLists(kListsPerSide, kSpectrumPeaks);
  const host_scorer::PeakListSet peptides = host_scorer::drawPeakLists(kListsPerSide, kPeptidePeaks);
  const std::int64_t stepsPerSweep = stepsOfSweep(spectra, peptides);
  if (stepsPerSweep < 0) {
    state.SkipWithError("the step-counting merge disagrees with sharedPeakCount");
    return;
  }
  for (auto _ : state) {
    for (const auto& spectrum : spectra) {
      for (const auto& peptide : peptides) {
        benchmark::DoNotOptimize(host_scorer::sharedPeakCount(spectrum, peptide, kTolerance));
      }
    }
  }
  const auto sweeps = static_cast<double>(state.iterations());
  const double pairsPerSweep = static_cast<double>(spectra.size() * peptides.size());
  state.counters["pairs"] = benchmark::Counter(pairsPerSweep * sweeps, benchmark::Counter::kIsRate);
  state.counters["merge_steps"] = benchmark::Counter(static_cast<double>(stepsPerSweep) * sweeps,
                                                     benchmark::Counter::kIsRate);
  state.counters["steps_per_pair"] = static_cast<double>(stepsPerSweep) / pairsPerSweep;
}
BENCHMARK(BM_SharedPeakCount);

}  // namespace
