/*
 * Decides, before anything is allocated, whether a GPU run's parameters can be processed. The
 * checks run from counts to element totals to host memory, and the first to fail supplies the
 * message.
 */
#include "gpu/gpu_run/gpu_limits.h"

#include <limits>

#include "console/parameter_checks.h"
#include "platform/memory_budget.h"

namespace gpu_run {
namespace {

constexpr long long kMaxElementIndex = std::numeric_limits<int>::max();

std::optional<std::string> refuseElements(int lists, int peaks, const char* what) {
  // The 1ll makes the product 64-bit: 50000 lists of 50000 peaks give 2500000000, which is refused
  // here instead of wrapping as an int.
  const long long elements = 1ll * lists * peaks;
  if (elements <= kMaxElementIndex) return std::nullopt;
  return "score: " + std::to_string(lists) + " " + what + " of " + std::to_string(peaks) + " peaks make " +
         std::to_string(elements) + " elements, more than the GPU run's limit of 2147483647";
}

}  // namespace

double gpuHostArrayBytes(const console::RunParameters& p) {
  // Worked out in double, so large counts cannot overflow.
  return 8.0 *
         (1.0 * p.peptideCount * p.peaksPerPeptide + 1.0 * p.spectrumCount * p.peaksPerSpectrum + p.spectrumCount);
}

std::optional<std::string> gpuRunRefusal(const console::RunParameters& p, std::uint64_t memoryBudgetBytes) {
  // Must come first: a negative count could give a negative product, which would pass the element
  // limit.
  if (auto refusal = console::refuseCounts(p, 0, "GPU run")) return refusal;
  if (auto refusal = refuseElements(p.spectrumCount, p.peaksPerSpectrum, "spectra")) return refusal;
  if (auto refusal = refuseElements(p.peptideCount, p.peaksPerPeptide, "peptides")) return refusal;
  const double needed = gpuHostArrayBytes(p);
  if (needed <= static_cast<double>(memoryBudgetBytes)) return std::nullopt;
  return "score: the GPU run's host arrays need " + platform::describeBytes(needed) + ", more than the " +
         platform::describeBytes(static_cast<double>(memoryBudgetBytes)) + " of memory available";
}

}  // namespace gpu_run
