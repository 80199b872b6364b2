/*
 * Turns the bench options into a flat list of points, scorer by scorer in the order given. For an
 * axis that a scorer does not read, the axis functions return one empty or fixed value, so the
 * nested loops still run once and the scorer is not timed again for a setting without effect.
 */
#include "tools/score_kernels/bench_points.h"

#include <omp.h>

#include "tools/score_kernels/device_backend.h"

namespace score_kernels {
namespace {

// The host scorer is the console's serial loop: one thread, whatever the axis says.
std::vector<std::optional<int>> threadAxis(const BenchOptions& options, const Scorer& scorer) {
  if (scorer.kind == ScorerKind::Host) return {1};
  if (!runsOnHostThreads(scorer)) return {std::nullopt};
  // The default is written out as a number, so that the report can name the team size.
  if (options.threads.empty()) return {omp_get_max_threads()};
  return {options.threads.begin(), options.threads.end()};
}

std::vector<std::optional<double>> toleranceAxis(const BenchOptions& options, const Scorer& scorer) {
  // One empty value and not an empty list, which would leave the scorer without points.
  if (scorer.kind == ScorerKind::Ksdp || isSearchKernel(scorer)) return {std::nullopt};
  return {options.tolerances.begin(), options.tolerances.end()};
}

// The KSDP kernels take one peak count, the search kernels none for peptides.
std::vector<std::optional<int>> peptidePeakAxis(const BenchOptions& options, const Scorer& scorer, int spectrumPeaks) {
  if (isSearchKernel(scorer)) return {std::nullopt};
  // Peptide peaks follow the spectrum peaks: counts of 50 and 100 give 50 with 50 and 100 with
  // 100, not four combinations.
  if (scorer.kind == ScorerKind::Ksdp) return {spectrumPeaks};
  return {options.peptidePeaks.begin(), options.peptidePeaks.end()};
}

// The sizes stay 0 until the files are read for timing.
void appendFilePoints(const BenchOptions& options, const Scorer& scorer, std::vector<BenchPoint>& points) {
  for (const std::optional<double> tolerance : toleranceAxis(options, scorer)) {
    for (const std::optional<int> threads : threadAxis(options, scorer)) {
      BenchPoint point;
      point.scorer = scorer;
      point.tolerance = tolerance;
      point.threads = threads;
      point.spectraPath = options.spectraPath;
      point.peptidesPath = options.peptidesPath;
      points.push_back(point);
    }
  }
}

// The rightmost axis changes fastest. Two spectrum counts, three peptide counts and two
// tolerances, with one value elsewhere, make 12 points, but 6 for KSDP, which reads no tolerance.
void appendGeneratedPoints(const BenchOptions& options, const Scorer& scorer, std::vector<BenchPoint>& points) {
  for (const int spectra : options.spectrumCounts) {
    for (const int spectrumPeaks : options.spectrumPeaks) {
      for (const int peptides : options.peptideCounts) {
        for (const std::optional<int> peptidePeaks : peptidePeakAxis(options, scorer, spectrumPeaks)) {
          for (const std::optional<double> tolerance : toleranceAxis(options, scorer)) {
            for (const std::optional<int> threads : threadAxis(options, scorer)) {
              BenchPoint point;
              point.scorer = scorer;
              point.spectra = spectra;
              point.spectrumPeaks = spectrumPeaks;
              point.peptides = peptides;
              point.peptidePeaks = peptidePeaks;
              point.tolerance = tolerance;
              point.threads = threads;
              points.push_back(point);
            }
          }
        }
      }
    }
  }
}

}  // namespace

bool runsOnHostThreads(const Scorer& scorer) {
  return scorer.kind != ScorerKind::Host && deviceBackend().hostThreads.has_value();
}

std::vector<BenchPoint> expandPoints(const BenchOptions& options) {
  std::vector<BenchPoint> points;
  for (const Scorer& scorer : options.scorers) {
    // With files the count and peak options are not read at all.
    if (options.spectraPath) {
      appendFilePoints(options, scorer, points);
    } else {
      appendGeneratedPoints(options, scorer, points);
    }
  }
  return points;
}

}  // namespace score_kernels
