#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/run_parameters.h"

namespace host_scorer {

// Bytes the host run holds at its peak: both peak-list sets and the score
// matrix, with the bookkeeping of every list and row.
double hostRunBytes(const console::RunParameters& parameters);

// Why the host run cannot process these parameters, or nothing when it can:
// it needs a spectrum and a peptide, peak numbers of at least 0, and data
// that fit in `memoryBudgetBytes`.
std::optional<std::string> hostRunRefusal(const console::RunParameters& parameters,
                                          std::uint64_t memoryBudgetBytes);

}  // namespace host_scorer
