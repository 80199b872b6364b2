/*
 * Works out the block grid of a launch from a kernel's fixed shape and the spectrum count, and
 * refuses arrays whose element count would pass the kernels' 32-bit indices.
 */
#include "tools/score_kernels/launch_geometry.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/input_error.h"

namespace score_kernels {

LaunchGeometry planGeometry(KernelShape shape, int spectrumCount, std::optional<int> blocks) {
  const int spectraPerBlock = shape.blockWidth / shape.threadsPerSpectrum;
  // Division rounded up, in 64 bits so the addition cannot overflow. With 128 spectra per block,
  // 300 spectra take (300 + 127) / 128 = 3 blocks.
  const long long coveringBlocks = (static_cast<long long>(spectrumCount) + spectraPerBlock - 1) / spectraPerBlock;
  const long long chosenBlocks = blocks ? *blocks : coveringBlocks;
  // The rows are the larger of two counts: 3 blocks of 128 hold 384 rows for 300 spectra, while a
  // requested single block still leaves 300.
  return LaunchGeometry{.blocks = static_cast<int>(chosenBlocks),
                        .blockWidth = shape.blockWidth,
                        .peptideParts = shape.peptideParts,
                        .spectraPerBlock = spectraPerBlock,
                        .spectrumRows = std::max<long long>(spectrumCount, chosenBlocks * spectraPerBlock)};
}

void requireIndexWidth(std::string_view array, long long rows, long long perRow, std::string_view cause) {
  constexpr long long kMaxIndex = std::numeric_limits<int>::max();
  // Rows and row lengths are at most 2^31 - 1 each, so the product fits in 64 bits.
  const long long elements = rows * perRow;
  // Exactly 2147483647 elements pass.
  if (elements <= kMaxIndex) return;
  throw platform::InputError(std::string(array) + " would hold " + std::to_string(elements) + " elements (" +
                             std::to_string(rows) + " rows of " + std::to_string(perRow) + ", " + std::string(cause) +
                             "), past the kernels' 32-bit index limit of 2147483647");
}

}  // namespace score_kernels
