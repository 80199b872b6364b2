#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/run_parameters.h"

namespace gpu_run {

// Why the GPU run cannot process these parameters, or nothing when it can:
// counts of at least 0, element counts within the kernels' 32-bit index
// width, and host arrays that fit in `memoryBudgetBytes`.
std::optional<std::string> gpuRunRefusal(const console::RunParameters& parameters, std::uint64_t memoryBudgetBytes);

// Bytes of the three host arrays: peptides, spectra and one score per spectrum.
double gpuHostArrayBytes(const console::RunParameters& parameters);

}  // namespace gpu_run
