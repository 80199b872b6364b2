#include <cuda_runtime.h>

#include "detail/faults.h"

// The host backend presents exactly one device, the host itself.
cudaError_t cudaSetDevice(int device) {
  if (auto fault = cuda_host::detail::takeFault(cuda_host::testing::RuntimeCall::SetDevice)) return *fault;
  return device == 0 ? cudaSuccess : cudaErrorInvalidDevice;
}

// Launches run to completion before they return, so there is never work to wait for.
cudaError_t cudaDeviceSynchronize() { return cudaSuccess; }
