// All-pairs scoring on the host: the product's scoreAllPairs against the
// plainest serial loop that does the same job with the three-case merge the
// host run used before the project had one merge.

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench_seed.h"
#include "host_scorer/peak_lists.h"
#include "host_scorer/score_matrix.h"
#include "host_scorer/simulated_data.h"
#include "platform/random_draws.h"
#include "three_case_merges.h"

namespace {

constexpr int kSpectrumPeaks = 128;
constexpr int kPeptidePeaks = 32;
constexpr double kTolerance = 0.2;

struct HostRunData {
  host_scorer::PeakListSet spectra;
  host_scorer::PeakListSet peptides;
};

HostRunData makeHostRunData(const benchmark::State& state) {
  platform::seedRandom(bench::kBenchSeed);
  HostRunData data;
  data.spectra = host_scorer::drawPeakLists(static_cast<int>(state.range(0)), kSpectrumPeaks);
  data.peptides = host_scorer::drawPeakLists(static_cast<int>(state.range(1)), kPeptidePeaks);
  return data;
}

host_scorer::ScoreMatrix serialAllPairs(const host_scorer::PeakListSet& spectra,
                                        const host_scorer::PeakListSet& peptides, double tolerance) {
  host_scorer::ScoreMatrix scores;
  scores.reserve(spectra.size());
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    std::vector<double> row;
    row.reserve(peptides.size());
    for (std::size_t j = 0; j < peptides.size(); ++j) {
      const host_scorer::PeakList& spectrum = spectra[i];
      const host_scorer::PeakList& peptide = peptides[j];
      row.push_back(bench::threeCaseHostCount(spectrum.data(), static_cast<int>(spectrum.size()), peptide.data(),
                                              static_cast<int>(peptide.size()), tolerance));
    }
    scores.push_back(std::move(row));
  }
  return scores;
}

// Times the scoring into a fresh matrix; freeing the matrix stays outside the
// span, as the host run frees it after its timing line.
template <class Scorer>
void timeAllPairs(benchmark::State& state, Scorer score) {
  const HostRunData data = makeHostRunData(state);
  for (auto _ : state) {
    host_scorer::ScoreMatrix scores = score(data.spectra, data.peptides, kTolerance);
    benchmark::DoNotOptimize(scores.data());
    benchmark::ClobberMemory();
    state.PauseTiming();
    scores = {};
    state.ResumeTiming();
  }
  const double pairs = static_cast<double>(data.spectra.size() * data.peptides.size());
  state.counters["pairs"] =
      benchmark::Counter(pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ScoreAllPairs(benchmark::State& state) { timeAllPairs(state, host_scorer::scoreAllPairs); }

void BM_SerialAllPairsLoop(benchmark::State& state) { timeAllPairs(state, serialAllPairs); }

// The defaults take seconds and run once; the smaller size runs long enough
// for several iterations, so the two scorers can be told apart through noise.
void defaultSize(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"spectra", "peptides"})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
}

void smallerSize(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"spectra", "peptides"})->Args({1024, 1024})->MinTime(2.0)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ScoreAllPairs)->Apply(defaultSize);
BENCHMARK(BM_SerialAllPairsLoop)->Apply(defaultSize);
BENCHMARK(BM_ScoreAllPairs)->Apply(smallerSize);
BENCHMARK(BM_SerialAllPairsLoop)->Apply(smallerSize);

}  // namespace
