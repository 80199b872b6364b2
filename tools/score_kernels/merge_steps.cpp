/*
 * Counts merge steps over every spectrum and peptide pair, for flat arrays and for separate lists.
 * Both entry points walk each pair with the same stepsOfPair and add up the results in a parallel
 * loop over the spectra. Nothing is scored or stored here.
 */
#include "tools/score_kernels/merge_steps.h"

#include "scoring/shared_peak_merge.h"

namespace score_kernels {
namespace {

// The three-case merge one step at a time: a match moves both lists on, else
// the list the merge's own tests say. The count is the merge's, whatever
// runs its regrouping takes.
std::uint64_t stepsOfPair(const double* first, int firstLength, const double* second, int secondLength, double window) {
  // Each step moves at least one index on, so a pair of non-empty lists takes at most firstLength
  // + secondLength - 1 steps. Lists of 3 and 2 that match at each step take 2, and an empty list
  // takes none.
  std::uint64_t steps = 0;
  int i = 0;
  int j = 0;
  while (i < firstLength && j < secondLength) {
    ++steps;
    if (scoring::firstMovesOn(first[i], second[j], window)) {
      ++i;
    } else if (scoring::secondMovesOn(first[i], second[j], window)) {
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  return steps;
}

}  // namespace

std::uint64_t flatMergeSteps(const KernelProblem& problem) {
  const FlatPeakLists& spectra = problem.spectra;
  const FlatPeakLists& peptides = problem.peptides;
  std::uint64_t steps = 0;
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : steps) default(none) shared(spectra, peptides, problem)
  for (int s = 0; s < spectra.lists; ++s) {
    // The cast comes before the multiplication, so the offset is computed in std::size_t and not
    // in int.
    const double* spectrum = spectra.masses.data() + static_cast<std::size_t>(s) * spectra.peaksPerList;
    for (int p = 0; p < peptides.lists; ++p) {
      const double* peptide = peptides.masses.data() + static_cast<std::size_t>(p) * peptides.peaksPerList;
      steps += stepsOfPair(spectrum, spectra.peaksPerList, peptide, peptides.peaksPerList, problem.tolerance);
    }
  }
  return steps;
}

std::uint64_t listMergeSteps(const host_scorer::PeakListSet& spectra, const host_scorer::PeakListSet& peptides,
                             double tolerance) {
  std::uint64_t steps = 0;
  // Taken once as a signed count for the loop below, and named in its shared clause because
  // default(none) demands it.
  const auto spectrumCount = static_cast<std::int64_t>(spectra.size());
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : steps) default(none) \
    shared(spectra, peptides, tolerance, spectrumCount)
  for (std::int64_t s = 0; s < spectrumCount; ++s) {
    const host_scorer::PeakList& spectrum = spectra[static_cast<std::size_t>(s)];
    for (const host_scorer::PeakList& peptide : peptides) {
      steps += stepsOfPair(spectrum.data(), static_cast<int>(spectrum.size()), peptide.data(),
                           static_cast<int>(peptide.size()), tolerance);
    }
  }
  return steps;
}

}  // namespace score_kernels
