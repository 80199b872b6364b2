/*
 * Scores two peak-list files and prints the result. Both files are read whole, then the scorer's
 * kind picks the path. A kernel needs rows of equal length, which are joined into flat arrays,
 * loaded, launched and copied back; the host scorer takes the lists as they are, once its score
 * matrix is known to fit in memory. On both paths printing is the last step.
 */
#include "tools/run_command.h"

#include <string>

#include "console/run_parameters.h"
#include "host_scorer/run_limits.h"
#include "host_scorer/score_matrix.h"
#include "tools/kernel_launch.h"
#include "tools/memory_check.h"
#include "tools/peak_list_file.h"
#include "tools/runner_errors.h"
#include "tools/score_output.h"

namespace runner {
namespace {

// The one row length of a file; the kernels take one peak count per array.
int uniformRowLength(const host_scorer::PeakListSet& lists, const std::string& path, std::string_view scorer) {
  const std::size_t length = lists.front().size();
  for (std::size_t k = 1; k < lists.size(); ++k) {
    if (lists[k].size() == length) continue;
    throw InputError("'" + path + "' line " + std::to_string(k + 1) + " has a row length of " +
                     std::to_string(lists[k].size()) + " where line 1 has " + std::to_string(length) + ": " +
                     std::string(scorer) + " needs one row length per file");
  }
  return static_cast<int>(length);
}

// Rows are laid end to end, so list k starts at k * peaksPerList: {1, 2} and {3, 4} become 1, 2,
// 3, 4. This holds only for rows of equal length, which uniformRowLength has checked before.
FlatPeakLists flatten(const host_scorer::PeakListSet& lists, int peaksPerList) {
  FlatPeakLists flat{.masses = {}, .lists = static_cast<int>(lists.size()), .peaksPerList = peaksPerList};
  flat.masses.reserve(lists.size() * static_cast<std::size_t>(peaksPerList));
  for (const host_scorer::PeakList& list : lists) flat.masses.insert(flat.masses.end(), list.begin(), list.end());
  return flat;
}

KernelProblem kernelProblem(const RunOptions& options, const host_scorer::PeakListSet& spectra,
                            const host_scorer::PeakListSet& peptides) {
  const int spectrumPeaks = uniformRowLength(spectra, options.spectraPath, options.scorer.name);
  const int peptidePeaks = uniformRowLength(peptides, options.peptidesPath, options.scorer.name);
  // SDP and SDP_SPLIT are given a peak count for each array, so their two files may differ in row
  // length.
  if (options.scorer.kind == ScorerKind::Ksdp && spectrumPeaks != peptidePeaks) {
    throw InputError(std::string(options.scorer.name) + " needs one row length nPeak in both files: '" +
                     options.spectraPath + "' has rows of length " + std::to_string(spectrumPeaks) + ", '" +
                     options.peptidesPath + "' of length " + std::to_string(peptidePeaks));
  }
  return KernelProblem{.peptides = flatten(peptides, peptidePeaks),
                       .spectra = flatten(spectra, spectrumPeaks),
                       .tolerance = options.tolerance};
}

void runKernel(const RunOptions& options, const host_scorer::PeakListSet& spectra,
               const host_scorer::PeakListSet& peptides, std::ostream& out) {
  LoadedKernel kernel(options.scorer, kernelProblem(options, spectra, peptides),
                      options.blocks, options.fill);
  kernel.launch();
  // Sized from the kernel, because the count per spectrum depends on the scorer.
  std::vector<double> scores(kernel.scoreCount());
  kernel.downloadScores(scores);
  kernel.release();
  // The row width is 1 for SDP and SDP_SPLIT, which puts one count on each line.
  writeScoreRows(out, scores, kernel.scoresPerSpectrum());
}

void runHost(const RunOptions& options, const host_scorer::PeakListSet& spectra,
             const host_scorer::PeakListSet& peptides, std::ostream& out) {
  // The lists are in memory already; what is still to come is the matrix.
  const console::RunParameters matrixOnly{.spectrumCount = static_cast<int>(spectra.size()),
                                          .peaksPerSpectrum = 0,
                                          .peptideCount = static_cast<int>(peptides.size()),
                                          .peaksPerPeptide = 0,
                                          .tolerance = options.tolerance};
  // The text ends in "would" because requireMemory continues it with "need" and the size.
  requireMemory(host_scorer::hostRunBytes(matrixOnly), "the score matrix of these files would");
  writeScoreMatrix(out, host_scorer::scoreAllPairs(spectra, peptides, options.tolerance));
}

}  // namespace

void runScorer(const RunOptions& options, std::ostream& out) {
  const host_scorer::PeakListSet spectra = readPeakListFile(options.spectraPath);
  const host_scorer::PeakListSet peptides = readPeakListFile(options.peptidesPath);
  // The host scorer has to branch off here: LoadedKernel would treat it as a KSDP kernel.
  if (options.scorer.kind == ScorerKind::Host) {
    runHost(options, spectra, peptides, out);
  } else {
    runKernel(options, spectra, peptides, out);
  }
}

}  // namespace runner
