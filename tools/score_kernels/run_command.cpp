/*
 * Runs one scorer on two peak-list files and writes its scores. Both files are parsed first; then
 * the host scorer takes the lists as they are, while the kernels need them checked for uniform
 * rows and copied into flat arrays. Either way the memory check comes before the large allocations
 * it covers, and the scores are complete before a warning or any output is written.
 */
#include "tools/score_kernels/run_command.h"

#include <optional>
#include <string>

#include "console/run_parameters.h"
#include "host_scorer/run_limits.h"
#include "host_scorer/score_matrix.h"
#include "platform/input_error.h"
#include "tools/score_kernels/kernel_launch.h"
#include "tools/score_kernels/memory_check.h"
#include "tools/score_kernels/peak_list_file.h"
#include "tools/score_kernels/score_output.h"

namespace score_kernels {
namespace {

// The one row length of a file; the kernels take one peak count per array.
int uniformRowLength(const host_scorer::PeakListSet& lists, const std::string& path, std::string_view scorer) {
  // front() needs at least one list, which holds because readPeakListFile refuses a file without
  // lines. A file of blank lines only gives a length of 0.
  const std::size_t length = lists.front().size();
  for (std::size_t k = 1; k < lists.size(); ++k) {
    if (lists[k].size() == length) continue;
    throw platform::InputError("'" + path + "' line " + std::to_string(k + 1) + " has a row length of " +
                               std::to_string(lists[k].size()) + " where line 1 has " + std::to_string(length) + ": " +
                               std::string(scorer) + " needs one row length per file");
  }
  return static_cast<int>(length);
}

// Room for `rowsToHold` rows, so that padding the spectra later fills the
// reserved space instead of copying them into a larger array.
FlatPeakLists flatten(const host_scorer::PeakListSet& lists, int peaksPerList, long long rowsToHold) {
  FlatPeakLists flat{.masses = {}, .lists = static_cast<int>(lists.size()), .peaksPerList = peaksPerList};
  flat.masses.reserve(static_cast<std::size_t>(rowsToHold) * static_cast<std::size_t>(peaksPerList));
  // Rows are laid end to end, so list r starts at r * peaksPerList only because uniformRowLength
  // has already found every row to be that long.
  for (const host_scorer::PeakList& list : lists) flat.masses.insert(flat.masses.end(), list.begin(), list.end());
  return flat;
}

// The order matters: the row lengths must be settled before the geometry can be checked, and the
// geometry gives the row count that the spectra reserve.
KernelProblem kernelProblem(const RunOptions& options, const host_scorer::PeakListSet& spectra,
                            const host_scorer::PeakListSet& peptides) {
  const int spectrumPeaks = uniformRowLength(spectra, options.spectraPath, options.scorer.name);
  const int peptidePeaks = uniformRowLength(peptides, options.peptidesPath, options.scorer.name);
  // Each file can be uniform in itself and still differ from the other, say 50 peaks against 60,
  // so the KSDP kernels need this second test.
  if (options.scorer.kind == ScorerKind::Ksdp && spectrumPeaks != peptidePeaks) {
    throw platform::InputError(std::string(options.scorer.name) + " needs one row length nPeak in both files: '" +
                               options.spectraPath + "' has rows of length " + std::to_string(spectrumPeaks) + ", '" +
                               options.peptidesPath + "' of length " + std::to_string(peptidePeaks));
  }
  // Refused before the flat copies are made, not only before the device buffers.
  const ProblemSize size{.peptides = static_cast<int>(peptides.size()),
                         .peptidePeaks = peptidePeaks,
                         .spectra = static_cast<int>(spectra.size()),
                         .spectrumPeaks = spectrumPeaks};
  // Only the row count is used here. If 300 spectra are launched as 384 rows, the flat spectra
  // reserve 384 rows but hold 300; the peptides reserve just their own.
  const LaunchGeometry geometry = checkedGeometry(options.scorer, size, options.blocks);
  return KernelProblem{.peptides = flatten(peptides, peptidePeaks, size.peptides),
                       .spectra = flatten(spectra, spectrumPeaks, geometry.spectrumRows),
                       .tolerance = options.tolerance};
}

// Decides who gets the warning about unsorted rows; with a KSDP kernel the order of the rows is
// not even looked at.
bool mergesLists(const Scorer& scorer) {
  return scorer.kind == ScorerKind::Sdp || scorer.kind == ScorerKind::SdpSplit || scorer.kind == ScorerKind::Host;
}

// `row` counts from 0 and file lines from 1. The two match up because the reader keeps a list for
// every line, blank ones too.
void warnOfUnsortedRow(const std::string& path, std::size_t row, std::ostream& err) {
  err << "score-kernels: warning: '" << path << "' line " << row + 1
      << " is the first row not in ascending order: the shared-peak merge reads lists as stored, so counts for "
         "unsorted rows may be lower"
      << std::endl;
}

// The merge walks each list as stored, so an unsorted row loses pairs without
// a sign; said once, for the first such row, and only once the scores exist.
void warnOfUnsortedRows(const RunOptions& options, const host_scorer::PeakListSet& spectra,
                        const host_scorer::PeakListSet& peptides, std::ostream& err) {
  if (!mergesLists(options.scorer)) return;
  // The peptides are searched only when all spectra are in order, so a run with unsorted rows in
  // both files names the spectrum file alone.
  if (const std::optional<std::size_t> row = firstUnsortedList(spectra)) {
    warnOfUnsortedRow(options.spectraPath, *row, err);
  } else if (const std::optional<std::size_t> peptideRow = firstUnsortedList(peptides)) {
    warnOfUnsortedRow(options.peptidesPath, *peptideRow, err);
  }
}

// The download must follow the launch and precede the release. It is also where a failed kernel
// shows, since launch reports nothing, so no score is written before that point.
void runKernel(const RunOptions& options, const host_scorer::PeakListSet& spectra,
               const host_scorer::PeakListSet& peptides, std::ostream& out, std::ostream& err) {
  LoadedKernel kernel(options.scorer, kernelProblem(options, spectra, peptides), options.blocks, options.fill);
  kernel.launch();
  std::vector<double> scores(kernel.scoreCount());
  kernel.downloadScores(scores);
  // Freed before any output, so a failure reported here comes ahead of the scores. The row width
  // read below is a plain member and does not need the buffers.
  kernel.release();
  warnOfUnsortedRows(options, spectra, peptides, err);
  writeScoreRows(out, scores, kernel.scoresPerSpectrum());
}

// Rows may differ in length here, since the lists are scored without a flat copy. The block count
// and the fill value play no part.
void runHost(const RunOptions& options, const host_scorer::PeakListSet& spectra,
             const host_scorer::PeakListSet& peptides, std::ostream& out, std::ostream& err) {
  // The lists are in memory already; what is still to come is the matrix.
  const console::RunParameters matrixOnly{.spectrumCount = static_cast<int>(spectra.size()),
                                          .peaksPerSpectrum = 0,
                                          .peptideCount = static_cast<int>(peptides.size()),
                                          .peaksPerPeptide = 0,
                                          .tolerance = options.tolerance};
  // The peak counts are 0 so that the estimate leaves out the lists. The text ends in "would"
  // because the message goes on with "need" and the size.
  requireMemory(host_scorer::hostRunBytes(matrixOnly), "the score matrix of these files would");
  const host_scorer::ScoreMatrix scores = host_scorer::scoreAllPairs(spectra, peptides, options.tolerance);
  warnOfUnsortedRows(options, spectra, peptides, err);
  writeScoreMatrix(out, scores);
}

}  // namespace

void runScorer(const RunOptions& options, std::ostream& out, std::ostream& err) {
  // Both files are read in full before a scorer is chosen, spectra first, so if both are bad the
  // error names the spectrum file.
  const host_scorer::PeakListSet spectra = readPeakListFile(options.spectraPath);
  const host_scorer::PeakListSet peptides = readPeakListFile(options.peptidesPath);
  if (options.scorer.kind == ScorerKind::Host) {
    runHost(options, spectra, peptides, out, err);
  } else {
    runKernel(options, spectra, peptides, out, err);
  }
}

KernelProblem readKernelProblem(const Scorer& scorer, const std::string& spectraPath, const std::string& peptidesPath,
                                double tolerance) {
  // Sets the fields that kernelProblem reads, apart from the block count, which keeps its
  // RunOptions default and so decides the padding reserved for the spectra.
  RunOptions options;
  options.scorer = scorer;
  options.spectraPath = spectraPath;
  options.peptidesPath = peptidesPath;
  options.tolerance = tolerance;
  // C++ leaves the order of the two reads open, so with two bad files either may be the one
  // reported. The lists are temporaries; the returned problem owns its own copies of the masses.
  return kernelProblem(options, readPeakListFile(spectraPath), readPeakListFile(peptidesPath));
}

}  // namespace score_kernels
