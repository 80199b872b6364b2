#pragma once

#include <optional>
#include <vector>

#include "gpu/kernels/device_buffer.h"
#include "tools/score_kernels/launch_geometry.h"
#include "tools/score_kernels/scorers.h"

namespace score_kernels {

// Lists of one length in the kernels' flat layout: list r occupies elements
// r * peaksPerList to r * peaksPerList + peaksPerList - 1.
struct FlatPeakLists {
  std::vector<double> masses;
  int lists = 0;
  int peaksPerList = 0;
};

// Lists as the GPU run fills its arrays: a draw of the console's generator
// % 2000 per element, row by row, unsorted.
FlatPeakLists drawGpuRunLists(int lists, int peaksPerList);

// What a kernel scores. For the KSDP kernels both sets have nPeak peaks per list.
struct KernelProblem {
  FlatPeakLists peptides;
  FlatPeakLists spectra;
  double tolerance = 0.0;  // SDP and SDP_SPLIT only
};

struct ProblemSize {
  int peptides;
  int peptidePeaks;
  int spectra;
  int spectrumPeaks;
};

// The launch of `scorer` on a problem of this size, once it is known to fit:
// throws InputError when nPeak passes the kernel's limit, when an element
// index would pass the 32-bit index width, or when the available memory cannot
// hold the padded arrays (the message gives each one's rows, row length and
// bytes). Cheap, so a caller can check before it makes any data.
LaunchGeometry checkedGeometry(const Scorer& scorer, const ProblemSize& size, std::optional<int> blocks);

// A kernel with its buffers on the device, ready to launch as often as asked:
// the peaks are uploaded and the score buffer holds the fill value.
class LoadedKernel {
 public:
  // Throws InputError as checkedGeometry does, before any allocation; pads
  // the spectra with rows of zeros for threads past the last spectrum.
  // Throws DeviceError when a runtime call fails.
  LoadedKernel(const Scorer& scorer, KernelProblem problem, std::optional<int> blocks, double fill);

  // Launch entries report nothing; a failed kernel shows in the next copy.
  void launch() const;

  // The scores of the real spectra, row by row: one per spectrum for SDP and SDP_SPLIT,
  // one per peptide for the KSDP kernels. `into` holds scoreCount() doubles.
  void downloadScores(std::span<double> into) const;
  std::size_t scoreCount() const;
  int scoresPerSpectrum() const { return scoresPerSpectrum_; }

  // Frees the device buffers, reporting a failure.
  void release();

 private:
  Scorer scorer_;
  LaunchGeometry geometry_;
  int peptideCount_;
  int spectrumCount_;
  int peptidePeaks_;
  int spectrumPeaks_;
  double tolerance_;
  int scoresPerSpectrum_;
  kernels::DeviceBuffer peptides_;
  kernels::DeviceBuffer spectra_;
  kernels::DeviceBuffer scores_;
  std::optional<kernels::DeviceBuffer> partials_;  // SDP_SPLIT's alone
};

}  // namespace score_kernels
