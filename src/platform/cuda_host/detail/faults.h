#pragma once

#include <optional>

#include "cuda_host/fault_injection.h"

namespace cuda_host::detail {

// The status an injected fault imposes on this call, if one is due.
std::optional<cudaError_t> takeFault(testing::RuntimeCall call);

// Whether a test has the device present memory of its own.
bool presentsOwnMemory();

}  // namespace cuda_host::detail
