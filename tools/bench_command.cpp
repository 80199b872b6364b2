/*
 * Times one scorer on generated data and hands the summarized spans to the text or JSON writer.
 * The scorer's kind picks the path: a search kernel, the host scorer or another device kernel.
 * Each path builds its input before the first span and then calls repeatedSpans with a callback
 * that reads the clock itself, so the path decides what its span covers. For a search kernel the
 * workload sizes travel with the spans, because the report needs counts that the options do not
 * hold.
 */
#include "tools/bench_command.h"

#include <chrono>
#include <functional>

#include "console/run_parameters.h"
#include "host_scorer/run_limits.h"
#include "host_scorer/score_matrix.h"
#include "host_scorer/simulated_data.h"
#include "platform/random_draws.h"
#include "tools/bench_report.h"
#include "tools/device_backend.h"
#include "tools/kernel_launch.h"
#include "tools/memory_check.h"
#include "tools/search_bench_data.h"
#include "tools/search_kernel_bench.h"

namespace runner {
namespace {

// A steady clock with sub-millisecond steps: the console's clock counts whole
// milliseconds, which a small launch would round to 0.
using BenchClock = std::chrono::steady_clock;

// The double representation keeps the fraction: 250 microseconds come back as 0.25, where an
// integer count of milliseconds would be 0.
double millisecondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// One untimed warm-up, then `repeat` spans, each measured by `timedOnce` itself.
std::vector<double> repeatedSpans(int repeat, const std::function<double()>& timedOnce) {
  // The warm-up's span is dropped, so one-time costs of a first run stay out of the summary. With
  // repeat at 3 the callback runs four times and three spans are returned.
  timedOnce();
  std::vector<double> spans;
  spans.reserve(static_cast<std::size_t>(repeat));
  for (int run = 0; run < repeat; ++run) spans.push_back(timedOnce());
  return spans;
}

// As the GPU run fills its arrays: rand() % 2000 per element, row by row, unsorted.
FlatPeakLists drawFlatLists(int lists, int peaksPerList) {
  FlatPeakLists flat{.masses = {}, .lists = lists, .peaksPerList = peaksPerList};
  // Both factors are widened before the multiplication: 50000 lists of 50000 peaks make 2.5
  // billion elements, more than a 32-bit int holds.
  flat.masses.resize(static_cast<std::size_t>(lists) * static_cast<std::size_t>(peaksPerList));
  for (double& mass : flat.masses) mass = platform::drawRandom() % 2000;
  return flat;
}

KernelProblem simulatedKernelProblem(const BenchOptions& options) {
  // The masses vary with the time of the run, but the repeats within one run share a single
  // problem, so their spans are comparable.
  platform::seedRandomFromTime();
  // Peptides first, then spectra, in the GPU run's order of draws.
  FlatPeakLists peptides = drawFlatLists(options.peptides, options.peptidePeaks);
  FlatPeakLists spectra = drawFlatLists(options.spectra, options.spectrumPeaks);
  return KernelProblem{.peptides = std::move(peptides), .spectra = std::move(spectra), .tolerance = options.tolerance};
}

std::vector<double> timeKernel(const BenchOptions& options) {
  const ProblemSize size{.peptides = options.peptides,
                         .peptidePeaks = options.peptidePeaks,
                         .spectra = options.spectra,
                         .spectrumPeaks = options.spectrumPeaks};
  // Called for its check alone, with the result unused, and before the arrays are drawn, so sizes
  // it rejects cost no allocation.
  checkedGeometry(options.scorer, size, std::nullopt);
  LoadedKernel kernel(options.scorer, simulatedKernelProblem(options), std::nullopt, 0.0);
  // Allocated once, outside the spans, so each download writes into memory that already exists.
  std::vector<double> scores(kernel.scoreCount());
  std::vector<double> spans = repeatedSpans(options.repeat, [&] {
    // The span takes in the launch and the copy of the scores back to the host, but not the
    // loading of the kernel or its input.
    const BenchClock::time_point start = BenchClock::now();
    kernel.launch();
    kernel.downloadScores(scores);
    return millisecondsSince(start);
  });
  // Comes after the last span, so the release is counted in none of them.
  kernel.release();
  return spans;
}

std::vector<double> timeHost(const BenchOptions& options) {
  const console::RunParameters parameters{.spectrumCount = options.spectra,
                                          .peaksPerSpectrum = options.spectrumPeaks,
                                          .peptideCount = options.peptides,
                                          .peaksPerPeptide = options.peptidePeaks,
                                          .tolerance = options.tolerance};
  // Must precede the generation below, so that a problem too large for memory is refused before
  // its lists are built.
  requireMemory(host_scorer::hostRunBytes(parameters), "the peak lists and score matrix of the host scorer");
  // Spectra first, then peptides, as the host run generates them.
  const host_scorer::PeakListSet spectra = host_scorer::generatePeakLists(options.spectra, options.spectrumPeaks);
  const host_scorer::PeakListSet peptides = host_scorer::generatePeakLists(options.peptides, options.peptidePeaks);
  return repeatedSpans(options.repeat, [&] {
    const BenchClock::time_point start = BenchClock::now();
    // A new matrix is made in every run, so its allocation counts here, unlike the kernel's score
    // vector, which is reused.
    const host_scorer::ScoreMatrix scores = host_scorer::scoreAllPairs(spectra, peptides, options.tolerance);
    // Read before the matrix is freed: the span covers the scoring into a fresh matrix only.
    return millisecondsSince(start);
  });
}

// The spans, and for a search kernel what it scored.
struct TimedRuns {
  std::vector<double> spans;
  // Empty for the host scorer and the kernels that are not search kernels; the report writers
  // choose their wording and fields by it.
  std::optional<SearchWorkload> search;
};

std::vector<double> timeSearchPairs(const BenchOptions& options, const LoadedSearch& loaded) {
  // One slot per pair, reused by every run, so only scoring and download are timed.
  std::vector<search::Match> pairs(loaded.pairCount());
  return repeatedSpans(options.repeat, [&] {
    const BenchClock::time_point start = BenchClock::now();
    loaded.scorePairs();
    loaded.downloadPairs(pairs);
    return millisecondsSince(start);
  });
}

std::vector<double> timeSearchTopK(const BenchOptions& options, const LoadedSearch& loaded) {
  loaded.scorePairs();  // the matches it ranks, outside its span
  // Room for a full ranking of every spectrum: 100 spectra with a capacity of 10 take 1000 slots.
  std::vector<search::Match> ranked(loaded.spectrumCount() * static_cast<std::size_t>(loaded.rankedCapacity()));
  std::vector<int> sizes(loaded.spectrumCount());
  return repeatedSpans(options.repeat, [&] {
    const BenchClock::time_point start = BenchClock::now();
    // The warm-up and the repeats all rank the pairs scored once above, so no scoring time enters
    // these spans.
    loaded.rankPairs();
    loaded.downloadRanked(ranked, sizes);
    return millisecondsSince(start);
  });
}

TimedRuns timeSearchKernel(const BenchOptions& options) {
  // The options change meaning here: spectrumPeaks counts noise peaks and peptides counts target
  // sequences, while peptidePeaks is not used.
  const SearchBenchData data = generateSearchBenchData(SearchBenchSizes{
      .spectra = options.spectra, .noisePeaks = options.spectrumPeaks, .targetSequences = options.peptides});
  // The host layout is freed once it is uploaded.
  LoadedSearch loaded(layoutSearch(data));
  // Read from the index and the loaded search, not from the options, and filled in before
  // release() is called.
  const SearchWorkload workload{.targetSequences = data.index.counts().targetSequences,
                                .indexedPeptides = data.index.peptides().size(),
                                .pairs = loaded.pairCount(),
                                .rankedCapacity = loaded.rankedCapacity()};
  // Any search kernel other than SearchPairs is timed as a ranking, so a further kind would need
  // its own branch here.
  std::vector<double> spans = options.scorer.kind == ScorerKind::SearchPairs ? timeSearchPairs(options, loaded)
                                                                             : timeSearchTopK(options, loaded);
  loaded.release();
  return TimedRuns{.spans = std::move(spans), .search = workload};
}

// The last return takes every kind that is neither a search kernel nor the host.
TimedRuns timeScorer(const BenchOptions& options) {
  if (isSearchKernel(options.scorer)) return timeSearchKernel(options);
  if (options.scorer.kind == ScorerKind::Host) return TimedRuns{.spans = timeHost(options), .search = std::nullopt};
  return TimedRuns{.spans = timeKernel(options), .search = std::nullopt};
}

// The host case returns before deviceBackend() is asked, so describing a host run does not depend
// on a device.
BenchSetting settingOf(const BenchOptions& options) {
  if (options.scorer.kind == ScorerKind::Host) return BenchSetting{.device = "the host processor", .threads = 1};
  const DeviceBackend backend = deviceBackend();
  return BenchSetting{.device = backend.description, .threads = backend.hostThreads};
}

}  // namespace

// Nothing is written until all spans are measured, so a scorer that throws leaves no partial
// report in `out`.
void benchScorer(const BenchOptions& options, std::ostream& out) {
  const TimedRuns runs = timeScorer(options);
  const TimingSummary times = summarizeSpans(runs.spans);
  if (options.json) {
    writeBenchJson(out, options, settingOf(options), times, runs.search);
  } else {
    writeBenchText(out, options, settingOf(options), times, runs.search);
  }
}

}  // namespace runner
