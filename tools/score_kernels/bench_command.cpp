/*
 * Expands the bench options into points, checks the sizes of the generated ones, then times the
 * points one after another and collects the results beside the machine's context. Each point goes
 * to one of three timing functions by its scorer's kind. Each of these prepares its data outside
 * the timed span, then hands PointRun::sample a function that times one run and is repeated under
 * the stopping rule. Points are passed by value, so that sizes read from files can be filled in
 * before the point moves into its PointResult.
 */
#include "tools/score_kernels/bench_command.h"

#include <omp.h>

#include <chrono>
#include <functional>
#include <iomanip>

#include "console/run_parameters.h"
#include "harness/statistics.h"
#include "host_scorer/run_limits.h"
#include "host_scorer/score_matrix.h"
#include "host_scorer/simulated_data.h"
#include "platform/random_draws.h"
#include "tools/score_kernels/bench_report.h"
#include "tools/score_kernels/kernel_launch.h"
#include "tools/score_kernels/memory_check.h"
#include "tools/score_kernels/merge_steps.h"
#include "tools/score_kernels/peak_list_file.h"
#include "tools/score_kernels/run_command.h"
#include "tools/score_kernels/search_bench_data.h"
#include "tools/score_kernels/search_kernel_bench.h"

namespace score_kernels {
namespace {

// A steady clock with sub-millisecond steps: the console's clock counts whole
// milliseconds, which a small launch would round to 0.
using BenchClock = std::chrono::steady_clock;

// Reads the clock on entry, so a span ends at the call itself, before the caller's locals are
// destroyed. Fractions are kept: 250 microseconds come back as 0.25.
double millisecondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// What one point's timing needs to run and to report itself. It refers to the options and the
// stream without owning them, so both must outlive it.
struct PointRun {
  const BenchOptions& options;
  std::ostream* progress;
  std::size_t number;  // 1-based
  std::size_t count;

  // timedOnce returns the milliseconds it measured itself, so work it does outside its own span is
  // not counted. Without a progress stream the report function stays empty.
  harness::Samples sample(const std::function<double()>& timedOnce) const {
    harness::SampleProgress report;
    if (progress != nullptr) {
      // The carriage return rewrites one terminal line, and the trailing blanks cover the end of a
      // longer text before it. Noise is a fraction: 0.0123 shows as 1.23 %.
      report = [this](std::size_t samples, double noise) {
        *progress << "\rscore-kernels: point " << number << " of " << count << ": " << counted(samples, "sample")
                  << ", noise " << std::fixed << std::setprecision(2) << noise * 100.0 << " %   " << std::defaultfloat
                  << std::flush;
      };
    }
    return harness::collectSamples(timedOnce, options.stopping, harness::steadyWallClock(), report);
  }
};

// Builds the problem and, for files, writes their sizes back into the point, which arrives with
// zeros. Both paths must be set together, as only the first is tested. KSDP points carry no
// tolerance and get the default.
KernelProblem kernelProblemFor(BenchPoint& point, std::uint32_t seed) {
  if (point.spectraPath) {
    KernelProblem problem = readKernelProblem(point.scorer, *point.spectraPath, *point.peptidesPath,
                                              point.tolerance.value_or(kDefaultTolerance));
    point.spectra = problem.spectra.lists;
    point.spectrumPeaks = problem.spectra.peaksPerList;
    point.peptides = problem.peptides.lists;
    point.peptidePeaks = problem.peptides.peaksPerList;
    return problem;
  }
  // Seeded again for each point, so that its data do not depend on which points were timed before
  // it.
  platform::seedRandom(seed);
  // Peptides first, then spectra, in the GPU run's order of draws.
  FlatPeakLists peptides = drawGpuRunLists(point.peptides, point.peptidePeaks.value_or(point.spectrumPeaks));
  FlatPeakLists spectra = drawGpuRunLists(point.spectra, point.spectrumPeaks);
  return KernelProblem{.peptides = std::move(peptides),
                       .spectra = std::move(spectra),
                       .tolerance = point.tolerance.value_or(kDefaultTolerance)};
}

// A point without a peptide peak count uses its spectrum peak count for both sides.
ProblemSize sizeOf(const BenchPoint& point) {
  return ProblemSize{.peptides = point.peptides,
                     .peptidePeaks = point.peptidePeaks.value_or(point.spectrumPeaks),
                     .spectra = point.spectra,
                     .spectrumPeaks = point.spectrumPeaks};
}

// Times a launch together with the download of its scores; drawing or reading the data, the size
// check and loading the kernel stay outside the span.
PointResult timeKernel(BenchPoint point, const PointRun& run) {
  KernelProblem problem = kernelProblemFor(point, run.options.seed);
  PointWork work;
  // Widened before the multiplication, since the product can exceed an int: 100000 spectra by
  // 100000 peptides are 10000000000 pairs.
  work.pairs = static_cast<std::uint64_t>(point.spectra) * static_cast<std::uint64_t>(point.peptides);
  // Must come before the problem is moved into the kernel below. KSDP points keep no count, which
  // the reports show as missing.
  if (point.scorer.kind != ScorerKind::Ksdp) work.mergeSteps = flatMergeSteps(problem);
  // Called for its checks alone. A file's sizes are known only now, and checkSizes has skipped
  // such points.
  checkedGeometry(point.scorer, sizeOf(point), std::nullopt);
  LoadedKernel kernel(point.scorer, std::move(problem), std::nullopt, 0.0);
  std::vector<double> scores(kernel.scoreCount());
  work.bytesToDevice = 0;  // the peaks go up once, before the spans
  work.bytesFromDevice = scores.size() * sizeof(double);
  // The span ends once the scores are in host memory, so the rate derived from bytesFromDevice
  // includes the launch and is not the speed of the copy alone.
  harness::Samples samples = run.sample([&] {
    const BenchClock::time_point start = BenchClock::now();
    kernel.launch();
    kernel.downloadScores(scores);
    return millisecondsSince(start);
  });
  kernel.release();
  return PointResult{.point = std::move(point), .samples = std::move(samples), .work = work};
}

// Fills both sets and, for files, the point's sizes. The peak counts come from the first list of
// each set, so neither set may be empty.
void readHostLists(BenchPoint& point, std::uint32_t seed, host_scorer::PeakListSet& spectra,
                   host_scorer::PeakListSet& peptides) {
  if (point.spectraPath) {
    spectra = readPeakListFile(*point.spectraPath);
    peptides = readPeakListFile(*point.peptidesPath);
    point.spectra = static_cast<int>(spectra.size());
    point.peptides = static_cast<int>(peptides.size());
    point.spectrumPeaks = static_cast<int>(spectra.front().size());
    point.peptidePeaks = static_cast<int>(peptides.front().size());
    return;
  }
  // Spectra first, then peptides, as the host run generates them.
  platform::seedRandom(seed);
  spectra = host_scorer::drawPeakLists(point.spectra, point.spectrumPeaks);
  // A host point has its peptide peak count here, because peptidePeakAxis leaves it out for the
  // search kernels only.
  peptides = host_scorer::drawPeakLists(point.peptides, *point.peptidePeaks);
}

// Times the scoring in host memory. The byte counts stay unset, so the reports give this point no
// device rate.
PointResult timeHost(BenchPoint point, const PointRun& run) {
  host_scorer::PeakListSet spectra;
  host_scorer::PeakListSet peptides;
  readHostLists(point, run.options.seed, spectra, peptides);
  const double tolerance = point.tolerance.value_or(kDefaultTolerance);
  PointWork work;
  work.pairs = static_cast<std::uint64_t>(spectra.size()) * peptides.size();
  // Counted once, ahead of the sampling and with the tolerance of the timed calls, so the counting
  // adds nothing to a span.
  work.mergeSteps = listMergeSteps(spectra, peptides, tolerance);
  harness::Samples samples = run.sample([&] {
    const BenchClock::time_point start = BenchClock::now();
    const host_scorer::ScoreMatrix scores = host_scorer::scoreAllPairs(spectra, peptides, tolerance);
    // Read before the matrix is freed: the span covers the scoring into a fresh matrix only.
    return millisecondsSince(start);
  });
  return PointResult{.point = std::move(point), .samples = std::move(samples), .work = work};
}

// The point's sizes mean something else here: spectrumPeaks sets the noise peaks and peptides the
// target sequences. The pair count therefore comes from the loaded search and not from spectra
// times peptides.
PointResult timeSearchKernel(BenchPoint point, const PointRun& run) {
  const SearchBenchData data = generateSearchBenchData(SearchBenchSizes{.spectra = point.spectra,
                                                                        .noisePeaks = point.spectrumPeaks,
                                                                        .targetSequences = point.peptides,
                                                                        .seed = run.options.seed});
  // The host layout is freed once it is uploaded.
  LoadedSearch loaded(layoutSearch(data));
  PointWork work;
  work.pairs = loaded.pairCount();
  work.indexedPeptides = data.index.peptides().size();
  work.rankedCapacity = loaded.rankedCapacity();
  // Zero and not unset, because the data went up before the spans began.
  work.bytesToDevice = 0;
  std::vector<double> pairs(loaded.pairCount());
  // Room for the full capacity of every spectrum: 10 spectra with a capacity of 5 take 50 entries.
  std::vector<scoring::Match> ranked(loaded.spectrumCount() * static_cast<std::size_t>(loaded.rankedCapacity()));
  std::vector<int> sizes(loaded.spectrumCount());
  harness::Samples samples;
  if (point.scorer.kind == ScorerKind::SearchPairs) {
    work.bytesFromDevice = pairs.size() * sizeof(double);
    samples = run.sample([&] {
      const BenchClock::time_point start = BenchClock::now();
      loaded.scorePairs();
      loaded.downloadPairs(pairs);
      return millisecondsSince(start);
    });
  } else {
    work.bytesFromDevice = ranked.size() * sizeof(scoring::Match) + sizes.size() * sizeof(int);
    loaded.scorePairs();  // the matches it ranks, outside its span
    // The pairs are not scored again between samples, so rankPairs must be able to run repeatedly
    // on the same ones.
    samples = run.sample([&] {
      const BenchClock::time_point start = BenchClock::now();
      loaded.rankPairs();
      loaded.downloadRanked(ranked, sizes);
      return millisecondsSince(start);
    });
  }
  loaded.release();
  return PointResult{.point = std::move(point), .samples = std::move(samples), .work = work};
}

// The team size of a point, and the environment's again afterwards.
class PointThreads {
 public:
  // Saves the current team size before changing it; without a count nothing is changed. The
  // destructor restores it even when the timing throws.
  explicit PointThreads(std::optional<int> threads) : previous_(omp_get_max_threads()) {
    if (threads) omp_set_num_threads(*threads);
  }
  // A copy would restore the team size a second time, at a moment of its own.
  PointThreads(const PointThreads&) = delete;
  PointThreads& operator=(const PointThreads&) = delete;
  PointThreads(PointThreads&&) = delete;
  PointThreads& operator=(PointThreads&&) = delete;
  ~PointThreads() { omp_set_num_threads(previous_); }

 private:
  int previous_;
};

PointResult timePoint(const BenchPoint& point, const PointRun& run) {
  // Needs a name to live until the timing returns; a temporary would restore the old team size at
  // once. The host scorer's count of 1 is for the report and is not applied.
  const PointThreads threads(runsOnHostThreads(point.scorer) ? point.threads : std::nullopt);
  if (isSearchKernel(point.scorer)) return timeSearchKernel(point, run);
  if (point.scorer.kind == ScorerKind::Host) return timeHost(point, run);
  return timeKernel(point, run);
}

console::RunParameters hostParameters(const BenchPoint& point) {
  return console::RunParameters{.spectrumCount = point.spectra,
                                .peaksPerSpectrum = point.spectrumPeaks,
                                .peptideCount = point.peptides,
                                .peaksPerPeptide = point.peptidePeaks.value_or(0),
                                .tolerance = point.tolerance.value_or(kDefaultTolerance)};
}

// Every generated point's sizes checked before any is timed, so that a sweep
// does not fail at its last point after minutes of work.
void checkSizes(const std::vector<BenchPoint>& points) {
  for (const BenchPoint& point : points) {
    if (point.spectraPath || isSearchKernel(point.scorer)) continue;  // checked as they are read or made
    if (point.scorer.kind == ScorerKind::Host) {
      requireMemory(host_scorer::hostRunBytes(hostParameters(point)),
                    "the peak lists and score matrix of the host scorer");
    } else {
      checkedGeometry(point.scorer, sizeOf(point), std::nullopt);
    }
  }
}

// The finished point's line stays on the terminal; the next point's samples overwrite their own.
void reportFinished(std::ostream& progress, const PointRun& run, const PointResult& result) {
  const BenchPoint& p = result.point;
  // Computed from the samples for this line only; the report summarizes them again when it is
  // written.
  const harness::SampleStatistics statistics = harness::summarize(result.samples.milliseconds);
  progress << "\rscore-kernels: point " << run.number << " of " << run.count << " done: " << p.scorer.name << ", "
           << p.spectra << " spectra, " << p.peptides << " peptides";
  if (p.threads) progress << ", " << counted(static_cast<std::uint64_t>(*p.threads), "thread");
  progress << ": " << counted(statistics.count, "sample") << ", median "
           << harness::formatMilliseconds(statistics.median) << " ms ("
           << harness::stopReasonName(result.samples.reason) << ")\n"
           << std::flush;
}

}  // namespace

BenchResult benchScorers(const BenchOptions& options, std::ostream* progress) {
  // The context comes first, so that its load average and thread count predate the bench's own
  // work.
  BenchResult result{
      .context = gatherContext(options.seed, options.commandLine), .stopping = options.stopping, .points = {}};
  const std::vector<BenchPoint> points = expandPoints(options);
  checkSizes(points);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const PointRun run{.options = options, .progress = progress, .number = k + 1, .count = points.size()};
    // An exception from a point leaves this function, and the results of the points before it are
    // lost with it.
    result.points.push_back(timePoint(points[k], run));
    if (progress != nullptr) reportFinished(*progress, run, result.points.back());
  }
  result.context.loadAverageEnd = oneMinuteLoadAverage();
  return result;
}

}  // namespace score_kernels
