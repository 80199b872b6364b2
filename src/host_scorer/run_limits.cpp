/*
 * Estimates the memory of a host run and refuses runs that are invalid or too large. Sizes are
 * computed in double throughout, since products of int counts could overflow.
 */
#include "host_scorer/run_limits.h"

#include "console/parameter_checks.h"
#include "platform/memory_budget.h"

namespace host_scorer {
namespace {

// What a std::vector costs besides its elements: the object and the heap block's header.
constexpr double kListOverheadBytes = 24 + 16;

// For example, 1000 lists of 500 peaks take 1000 * (40 + 4000) = 4,040,000 bytes.
double listSetBytes(int lists, int peaks) {
  return static_cast<double>(lists) * (kListOverheadBytes + 8.0 * static_cast<double>(peaks));
}

}  // namespace

double hostRunBytes(const console::RunParameters& p) {
  // The last term is the score matrix, counted as one list per spectrum with a double for each
  // peptide.
  return listSetBytes(p.spectrumCount, p.peaksPerSpectrum) + listSetBytes(p.peptideCount, p.peaksPerPeptide) +
         listSetBytes(p.spectrumCount, p.peptideCount);
}

std::optional<std::string> hostRunRefusal(const console::RunParameters& p, std::uint64_t memoryBudgetBytes) {
  // Counts go first: a negative one could make the byte sum small enough to pass the budget test.
  if (auto refusal = console::refuseCounts(p, 1, "host run")) return refusal;
  const double needed = hostRunBytes(p);
  if (needed <= static_cast<double>(memoryBudgetBytes)) return std::nullopt;
  return "score: " + std::to_string(p.spectrumCount) + " spectra of " + std::to_string(p.peaksPerSpectrum) +
         " peaks against " + std::to_string(p.peptideCount) + " peptides of " + std::to_string(p.peaksPerPeptide) +
         " peaks need " + platform::describeBytes(needed) + " (the score matrix alone " +
         platform::describeBytes(8.0 * p.spectrumCount * static_cast<double>(p.peptideCount)) + "), more than the " +
         platform::describeBytes(static_cast<double>(memoryBudgetBytes)) + " of memory available";
}

}  // namespace host_scorer
