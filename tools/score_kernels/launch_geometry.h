#pragma once

#include <optional>
#include <string_view>

namespace score_kernels {

// What a kernel fixes about its launch.
struct KernelShape {
  int blockWidth;          // threads per block, a constant inside the kernel
  int threadsPerSpectrum;  // 2 for KSDP_2, else 1
  int peptideParts;        // the grid's y extent: SDP_SPLIT's parts of the peptides, else 1
};

struct LaunchGeometry {
  int blocks;  // along x, over the spectra
  int blockWidth;
  int peptideParts;  // blocks along y
  int spectraPerBlock;
  // Spectrum rows the arrays must hold: every spectrum, and a row for each
  // started thread, since no kernel compares its spectrum index with nSpe.
  long long spectrumRows;
};

// Without `blocks`, the fewest blocks that give every spectrum its threads;
// with it, exactly that many.
LaunchGeometry planGeometry(KernelShape shape, int spectrumCount, std::optional<int> blocks);

// Throws InputError when an array of `rows` rows of `perRow` elements would
// have element indices past 2^31 - 1, the kernels' signed 32-bit index width.
// `array` names it in the message ("the spectrum array"), `cause` says where
// its rows come from.
void requireIndexWidth(std::string_view array, long long rows, long long perRow, std::string_view cause);

}  // namespace score_kernels
