/*
 * Plans, checks and runs one kernel launch on two sets of peak lists. checkedGeometry works out
 * the blocks and padded rows, then throws if a peak limit, an index or the host's memory would be
 * exceeded. LoadedKernel calls it before sizing its device buffers, uploads the peaks and the
 * filled scores once, and can then launch repeatedly on the same data. Scores are downloaded
 * separately, and release gives the buffers back.
 */
#include "tools/score_kernels/kernel_launch.h"

#include <string>

#include "gpu/kernels/Score_kernel.h"
#include "platform/input_error.h"
#include "platform/memory_budget.h"
#include "platform/random_draws.h"
#include "tools/score_kernels/device_backend.h"
#include "tools/score_kernels/memory_check.h"

namespace score_kernels {
namespace {

// nIronType is passed to the KSDP kernels and read by none of them.
constexpr int kUnreadIonTypes = 0;

// Both factors are widened before the product, so 65536 rows of 65536 give 4294967296 elements
// rather than an int overflow.
std::size_t elementCount(long long rows, int perRow) {
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(perRow);
}

// The values are the block width, the threads per spectrum and the parts of the peptides. Any kind
// but Sdp and SdpSplit is taken for a KSDP kernel and read through scorer.ksdp, which must
// therefore be set.
KernelShape shapeOf(const Scorer& scorer, int peptides) {
  if (scorer.kind == ScorerKind::Sdp) return {kernels::kSdpBlockWidth, 1, 1};
  if (scorer.kind == ScorerKind::SdpSplit) return {kernels::kSdpBlockWidth, 1, kernels::sdpSplitParts(peptides)};
  return {kernels::kKsdpBlockWidth, scorer.ksdp->threadsPerSpectrum, 1};
}

bool isSdpKind(const Scorer& scorer) { return scorer.kind == ScorerKind::Sdp || scorer.kind == ScorerKind::SdpSplit; }

// A limit of 0 means none, and a count equal to the limit passes.
void requirePeakLimit(const Scorer& scorer, int peaksPerList) {
  if (scorer.kind != ScorerKind::Ksdp || scorer.ksdp->maxPeaks == 0 || peaksPerList <= scorer.ksdp->maxPeaks) return;
  throw platform::InputError(std::string(scorer.name) + " takes at most " + std::to_string(scorer.ksdp->maxPeaks) +
                             " peaks per list (nPeak), not " + std::to_string(peaksPerList));
}

// The SDP kernels keep one best count per spectrum; the KSDP kernels fill a whole row, one score
// for each peptide.
int scoresPerSpectrumOf(const Scorer& scorer, int peptides) { return isSdpKind(scorer) ? 1 : peptides; }

// SDP_SPLIT's partial maxima: a row of spectra for every part; the other kernels need none.
long long partialRowsOf(const Scorer& scorer, const LaunchGeometry& geometry) {
  return scorer.kind == ScorerKind::SdpSplit ? geometry.spectrumRows * geometry.peptideParts : 0;
}

void requireIndexFit(const ProblemSize& size, const LaunchGeometry& geometry, int scoresPerSpectrum,
                     long long partialElements, std::optional<int> blocks) {
  // The cause goes into the error message, since the rows can outnumber the spectra the user gave.
  // With 64 spectra to a block, 100 spectra take 128 rows, and the message blames the padding or
  // --blocks.
  std::string rowCause = std::to_string(size.spectra) + " spectra";
  if (geometry.spectrumRows > size.spectra) {
    rowCause = blocks ? "--blocks " + std::to_string(*blocks) + " starts threads for that many spectra"
                      : rowCause + " padded to whole blocks";
  }
  requireIndexWidth("the peptide array", size.peptides, size.peptidePeaks, std::to_string(size.peptides) + " peptides");
  requireIndexWidth("the spectrum array", geometry.spectrumRows, size.spectrumPeaks, rowCause);
  requireIndexWidth(scoresPerSpectrum == 1 ? "the score array" : "the score matrix", geometry.spectrumRows,
                    scoresPerSpectrum, rowCause);
  if (partialElements > 0) {
    requireIndexWidth("the partial maxima", geometry.peptideParts, geometry.spectrumRows,
                      "one row per part of the peptides, one slot per spectrum row: " + rowCause);
  }
}

std::string counted(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Computed in double, so a size too large for an integer still gives a usable figure to hold
// against the memory.
double arrayBytes(long long rows, long long perRow) {
  return static_cast<double>(sizeof(double)) * static_cast<double>(rows) * static_cast<double>(perRow);
}

// "64 rows x 3 peaks = 1.5 KiB", with `note` after the extent.
std::string arrayText(long long rows, long long perRow, std::string_view one, std::string_view many,
                      const std::string& note = {}) {
  return counted(rows, "row", "rows") + " x " + counted(perRow, one, many) + note + " = " +
         platform::describeBytes(arrayBytes(rows, perRow));
}

// Why the spectrum array has more rows than there are spectra, if it has.
std::string paddingNote(const ProblemSize& size, const LaunchGeometry& geometry, std::optional<int> blocks) {
  if (geometry.spectrumRows <= size.spectra) return {};
  if (blocks) {
    return " (--blocks " + std::to_string(*blocks) + " starts threads for " +
           counted(geometry.spectrumRows, "spectrum", "spectra") + ")";
  }
  return " (" + counted(size.spectra, "spectrum", "spectra") + " padded to whole blocks of " +
         std::to_string(geometry.spectraPerBlock) + ")";
}

// The breakdown in the error message: one extent and size for each array, so the user can see
// which of them to shrink.
std::string peakArraysText(const ProblemSize& size, const LaunchGeometry& geometry, int scoresPerSpectrum,
                           std::optional<int> blocks) {
  return "spectra " +
         arrayText(geometry.spectrumRows, size.spectrumPeaks, "peak", "peaks", paddingNote(size, geometry, blocks)) +
         ", peptides " + arrayText(size.peptides, size.peptidePeaks, "peak", "peaks") + ", scores " +
         arrayText(geometry.spectrumRows, scoresPerSpectrum, "score", "scores");
}

// Host copies of both peak arrays and of the filled score buffer, and the
// device buffers of the same sizes, which take host memory on the host backend.
// Checked before anything is allocated, since one long row padded to a block
// multiplies its size by the block's spectra.
void requireLaunchMemory(const Scorer& scorer, const ProblemSize& size, const LaunchGeometry& geometry,
                         int scoresPerSpectrum, long long partialElements, std::optional<int> blocks) {
  // Example: 128 rows of 128 peaks, 100 peptides of 32 peaks and one score a row are 131072 +
  // 25600 + 1024 = 157696 bytes. The host backend needs twice that, 315392, plus any partial
  // maxima.
  const double peakArrays = arrayBytes(geometry.spectrumRows, size.spectrumPeaks) +
                            arrayBytes(size.peptides, size.peptidePeaks) +
                            arrayBytes(geometry.spectrumRows, scoresPerSpectrum);
  std::string breakdown = peakArraysText(size, geometry, scoresPerSpectrum, blocks);
  const std::string what = "the arrays of this " + std::string(scorer.name) + " launch";
  if (!deviceBackend().buffersInHostMemory) {
    requireMemory(peakArrays, what, breakdown + ", as host arrays (the device buffers are on the GPU)");
    return;
  }
  breakdown += ", each as a host array and again as a device buffer, which this backend keeps in host memory";
  // The partial maxima have no host copy: only their device buffer counts.
  const double partials = static_cast<double>(sizeof(double)) * static_cast<double>(partialElements);
  if (partialElements > 0) {
    breakdown += ", and partial maxima " + counted(geometry.peptideParts, "part", "parts") + " x " +
                 counted(geometry.spectrumRows, "row", "rows") + " = " + platform::describeBytes(partials) +
                 " as a device buffer alone";
  }
  requireMemory(2.0 * peakArrays + partials, what, breakdown);
}

// Zero rows past the last spectrum give the extra threads something to read.
std::vector<double> paddedSpectra(FlatPeakLists spectra, long long rows) {
  spectra.masses.resize(elementCount(rows, spectra.peaksPerList), 0.0);
  // The move is spelled out because returning a member of a parameter would copy it.
  return std::move(spectra.masses);
}

ProblemSize sizeOf(const KernelProblem& problem) {
  return ProblemSize{.peptides = problem.peptides.lists,
                     .peptidePeaks = problem.peptides.peaksPerList,
                     .spectra = problem.spectra.lists,
                     .spectrumPeaks = problem.spectra.peaksPerList};
}

}  // namespace

// Throws or returns a geometry that may be allocated. The peak limit is tested before the geometry
// is planned, and the index widths before the memory, so the most specific complaint comes first.
LaunchGeometry checkedGeometry(const Scorer& scorer, const ProblemSize& size, std::optional<int> blocks) {
  requirePeakLimit(scorer, size.spectrumPeaks);
  const LaunchGeometry geometry = planGeometry(shapeOf(scorer, size.peptides), size.spectra, blocks);
  const int scoresPerSpectrum = scoresPerSpectrumOf(scorer, size.peptides);
  const long long partialElements = partialRowsOf(scorer, geometry);
  requireIndexFit(size, geometry, scoresPerSpectrum, partialElements, blocks);
  requireLaunchMemory(scorer, size, geometry, scoresPerSpectrum, partialElements, blocks);
  return geometry;
}

// Members are initialised in the order the class declares them, not the order written here.
// geometry_, spectrumPeaks_ and scoresPerSpectrum_ must be declared ahead of the buffers, whose
// sizes are computed from them.
LoadedKernel::LoadedKernel(const Scorer& scorer, KernelProblem problem, std::optional<int> blocks, double fill)
    : scorer_(scorer),
      geometry_(checkedGeometry(scorer, sizeOf(problem), blocks)),
      peptideCount_(problem.peptides.lists),
      spectrumCount_(problem.spectra.lists),
      peptidePeaks_(problem.peptides.peaksPerList),
      spectrumPeaks_(problem.spectra.peaksPerList),
      tolerance_(problem.tolerance),
      scoresPerSpectrum_(scoresPerSpectrumOf(scorer, problem.peptides.lists)),
      peptides_(problem.peptides.masses.size(), "the peptides"),
      spectra_(elementCount(geometry_.spectrumRows, spectrumPeaks_), "the spectra"),
      scores_(elementCount(geometry_.spectrumRows, scoresPerSpectrum_), "the scores") {
  peptides_.upload(problem.peptides.masses);
  // Moves the spectra out of the problem, so nothing may read problem.spectra after this.
  spectra_.upload(paddedSpectra(std::move(problem.spectra), geometry_.spectrumRows));
  // The fill is uploaded once, here. launch does not restore it, so a slot that no thread writes
  // keeps this value through later launches too.
  scores_.upload(std::vector<double>(elementCount(geometry_.spectrumRows, scoresPerSpectrum_), fill));
  // Written by the first launch before the second reads it, so it needs no upload.
  if (scorer_.kind == ScorerKind::SdpSplit) {
    partials_.emplace(static_cast<std::size_t>(partialRowsOf(scorer_, geometry_)), "the partial maxima");
  }
}

void LoadedKernel::launch() const {
  // The grid's second dimension counts the parts of the peptides, which shapeOf sets to 1 for all
  // but SDP_SPLIT.
  const dim3 grid(static_cast<unsigned>(geometry_.blocks), static_cast<unsigned>(geometry_.peptideParts));
  const dim3 block(static_cast<unsigned>(geometry_.blockWidth));
  if (scorer_.kind == ScorerKind::Sdp) {
    kernels::launchSDP(grid, block, peptides_.get(), spectra_.get(), peptideCount_, spectrumCount_, peptidePeaks_,
                       spectrumPeaks_, tolerance_, scores_.get());
  } else if (scorer_.kind == ScorerKind::SdpSplit) {
    kernels::launchSDP_SPLIT(grid, block, peptides_.get(), spectra_.get(), peptideCount_, spectrumCount_, peptidePeaks_,
                             spectrumPeaks_, tolerance_, partials_->get(), scores_.get());
  } else {
    // A KSDP kernel gets a single peak count for both arrays, so the peptide rows must be as long
    // as the spectrum rows.
    scorer_.ksdp->launch(grid, block, peptides_.get(), spectra_.get(), peptideCount_, spectrumCount_, spectrumPeaks_,
                         scores_.get(), kUnreadIonTypes);
  }
}

void LoadedKernel::downloadScores(std::span<double> into) const { scores_.download(into); }

// Counts the real spectra without the padding rows: 100 spectra padded to 128 rows, with one score
// each, give 100, though the device buffer holds 128.
std::size_t LoadedKernel::scoreCount() const { return elementCount(spectrumCount_, scoresPerSpectrum_); }

// The last call on a loaded kernel, since launch and downloadScores both use these buffers. The
// partial maxima exist only for SDP_SPLIT.
void LoadedKernel::release() {
  peptides_.release();
  spectra_.release();
  scores_.release();
  if (partials_) partials_->release();
}

// The masses are whole numbers below 2000, in the order drawn and not sorted. The generator is
// shared, so the order of the calls decides which masses each set gets.
FlatPeakLists drawGpuRunLists(int lists, int peaksPerList) {
  FlatPeakLists flat{.masses = {}, .lists = lists, .peaksPerList = peaksPerList};
  flat.masses.resize(static_cast<std::size_t>(lists) * static_cast<std::size_t>(peaksPerList));
  for (double& mass : flat.masses) mass = platform::drawRandom() % 2000;
  return flat;
}

}  // namespace score_kernels
