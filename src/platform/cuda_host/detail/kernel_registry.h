#pragma once

#include "cuda_host/registration.h"

namespace cuda_host::detail {

// The invoker registered for this kernel, or nullptr when it is not registered.
KernelInvoker findInvoker(const void* kernel);

}  // namespace cuda_host::detail
