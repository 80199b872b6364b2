/*
 * Takes a scoring problem from host arrays to device scores. checkedGeometry plans the launch and
 * refuses one that breaks a peak limit, an index width or the memory available; LoadedKernel runs
 * it before creating its buffers, then uploads the padded arrays. After that come launch,
 * downloadScores and release, in that order. Only the SDP, SDP_SPLIT and KSDP kinds belong here,
 * because whatever is not one of the first two is handled as KSDP.
 */
#include "tools/kernel_launch.h"

#include <string>

#include "gpu/Score_kernel.h"
#include "tools/device_backend.h"
#include "tools/memory_check.h"
#include "tools/runner_errors.h"

namespace runner {
namespace {

// nIronType is passed to the KSDP kernels and read by none of them.
constexpr int kUnreadIonTypes = 0;

// Both factors are widened before they are multiplied, so 70000 rows of 70000 do not overflow an
// int.
std::size_t elementCount(long long rows, int perRow) {
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(perRow);
}

// Only SDP_SPLIT divides the peptides into parts, and only the KSDP kernels set their own thread
// count per spectrum. The last line reads scorer.ksdp without a test, so a host scorer must not
// get this far.
KernelShape shapeOf(const Scorer& scorer, int peptides) {
  if (scorer.kind == ScorerKind::Sdp) return {gpu::kSdpBlockWidth, 1, 1};
  if (scorer.kind == ScorerKind::SdpSplit) return {gpu::kSdpBlockWidth, 1, gpu::sdpSplitParts(peptides)};
  return {gpu::kKsdpBlockWidth, scorer.ksdp->threadsPerSpectrum, 1};
}

bool isSdpKind(const Scorer& scorer) { return scorer.kind == ScorerKind::Sdp || scorer.kind == ScorerKind::SdpSplit; }

// A maxPeaks of 0 means no limit. A list exactly at the limit is accepted.
void requirePeakLimit(const Scorer& scorer, int peaksPerList) {
  if (scorer.kind != ScorerKind::Ksdp || scorer.ksdp->maxPeaks == 0 || peaksPerList <= scorer.ksdp->maxPeaks) return;
  throw InputError(std::string(scorer.name) + " takes at most " + std::to_string(scorer.ksdp->maxPeaks) +
                   " peaks per list (nPeak), not " + std::to_string(peaksPerList));
}

// SDP and SDP_SPLIT keep one best count per spectrum, the others a score for every peptide: 10
// spectra and 3 peptides make 10 scores or 30.
int scoresPerSpectrumOf(const Scorer& scorer, int peptides) { return isSdpKind(scorer) ? 1 : peptides; }

// SDP_SPLIT's partial maxima: a row of spectra for every part; the other kernels need none.
long long partialRowsOf(const Scorer& scorer, const LaunchGeometry& geometry) {
  return scorer.kind == ScorerKind::SdpSplit ? geometry.spectrumRows * geometry.peptideParts : 0;
}

// Works on planned rows, not on the number of spectra, because padding can make the arrays larger
// than the input. All checks come before the buffers are created.
void requireFit(const ProblemSize& size, const LaunchGeometry& geometry, int scoresPerSpectrum,
                long long partialElements, std::optional<int> blocks) {
  std::string rowCause = std::to_string(size.spectra) + " spectra";
  // More rows than spectra need explaining to the user. For 100 spectra and 256 rows the message
  // blames --blocks if it was given, and the padding otherwise.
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

  // Host copies of both peak arrays and of the filled score buffer, and the
  // device buffers of the same sizes, which take host memory on the host backend.
  const auto spectrumRows = static_cast<double>(geometry.spectrumRows);
  // The leading 1.0 turns the first product into a double, so large counts cannot overflow int.
  // With 4096 rows of 128 peaks, 4096 peptides of 32 and one score per row this is 131072 + 524288
  // + 4096 = 659456 elements.
  const double elements = 1.0 * size.peptides * size.peptidePeaks + spectrumRows * size.spectrumPeaks +
                          spectrumRows * scoresPerSpectrum;
  const bool inHostMemory = deviceBackend().buffersInHostMemory;
  const double copies = inHostMemory ? 2.0 : 1.0;
  // The partial maxima live on the device alone.
  const double partials = inHostMemory ? static_cast<double>(partialElements) : 0.0;
  // Eight bytes for each double. The 659456 elements above need 5275648 bytes, or twice that when
  // the device buffers lie in host memory too.
  requireMemory(8.0 * (elements * copies + partials), "the peak arrays and scores of this launch");
}

// Zero rows past the last spectrum give the extra threads something to read.
std::vector<double> paddedSpectra(FlatPeakLists spectra, long long rows) {
  // Three spectra of 4 peaks padded to 8 rows grow from 12 masses to 32, the last 20 of them zero.
  spectra.masses.resize(elementCount(rows, spectra.peaksPerList), 0.0);
  // A member of a parameter is not moved on return by itself; without std::move the whole array
  // would be copied.
  return std::move(spectra.masses);
}

ProblemSize sizeOf(const KernelProblem& problem) {
  return ProblemSize{.peptides = problem.peptides.lists,
                     .peptidePeaks = problem.peptides.peaksPerList,
                     .spectra = problem.spectra.lists,
                     .spectrumPeaks = problem.spectra.peaksPerList};
}

}  // namespace

LaunchGeometry checkedGeometry(const Scorer& scorer, const ProblemSize& size, std::optional<int> blocks) {
  requirePeakLimit(scorer, size.spectrumPeaks);
  const LaunchGeometry geometry = planGeometry(shapeOf(scorer, size.peptides), size.spectra, blocks);
  requireFit(size, geometry, scoresPerSpectrumOf(scorer, size.peptides), partialRowsOf(scorer, geometry), blocks);
  return geometry;
}

// Members are initialised in the order the class declares them, so geometry_ has to stand before
// the buffers whose sizes it gives. The counts are copied out of the problem before the body moves
// its spectra away.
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
  spectra_.upload(paddedSpectra(std::move(problem.spectra), geometry_.spectrumRows));
  // The fill covers the padding rows as well, and it remains wherever the kernel writes no score.
  scores_.upload(std::vector<double>(elementCount(geometry_.spectrumRows, scoresPerSpectrum_), fill));
  // Written by the first launch before the second reads it, so it needs no upload.
  if (scorer_.kind == ScorerKind::SdpSplit) {
    partials_.emplace(static_cast<std::size_t>(partialRowsOf(scorer_, geometry_)), "the partial maxima");
  }
}

// The grid's second dimension is 1 except for SDP_SPLIT, where it counts the peptide parts.
void LoadedKernel::launch() const {
  const dim3 grid(static_cast<unsigned>(geometry_.blocks), static_cast<unsigned>(geometry_.peptideParts));
  const dim3 block(static_cast<unsigned>(geometry_.blockWidth));
  if (scorer_.kind == ScorerKind::Sdp) {
    gpu::launchSDP(grid, block, peptides_.get(), spectra_.get(), peptideCount_, spectrumCount_, peptidePeaks_,
                   spectrumPeaks_, tolerance_, scores_.get());
  } else if (scorer_.kind == ScorerKind::SdpSplit) {
    gpu::launchSDP_SPLIT(grid, block, peptides_.get(), spectra_.get(), peptideCount_, spectrumCount_, peptidePeaks_,
                         spectrumPeaks_, tolerance_, partials_->get(), scores_.get());
  } else {
    // Only one peak count is passed, so the peptide rows must be as long as the spectrum rows. The
    // callers have to ensure that; nothing here compares them.
    scorer_.ksdp->launch(grid, block, peptides_.get(), spectra_.get(), peptideCount_, spectrumCount_, spectrumPeaks_,
                         scores_.get(), kUnreadIonTypes);
  }
}

void LoadedKernel::downloadScores(std::span<double> into) const { scores_.download(into); }

// Counts real spectra, not padded rows, so a buffer of this size receives no scores of padding.
std::size_t LoadedKernel::scoreCount() const { return elementCount(spectrumCount_, scoresPerSpectrum_); }

void LoadedKernel::release() {
  peptides_.release();
  spectra_.release();
  scores_.release();
  // The partial maxima exist for SDP_SPLIT alone.
  if (partials_) partials_->release();
}

}  // namespace runner
