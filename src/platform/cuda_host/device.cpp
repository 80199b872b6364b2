#include <cuda_runtime.h>

#include "detail/faults.h"
#include "platform/memory_budget.h"

// The host backend presents exactly one device, the host itself.
cudaError_t cudaSetDevice(int device) {
  if (auto fault = cuda_host::detail::takeFault(cuda_host::testing::RuntimeCall::SetDevice)) return *fault;
  return device == 0 ? cudaSuccess : cudaErrorInvalidDevice;
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return cudaErrorInvalidValue;
  *count = 1;
  return cudaSuccess;
}

// Launches run to completion before they return, so there is never work to wait for.
cudaError_t cudaDeviceSynchronize() {
  if (auto fault = cuda_host::detail::takeFault(cuda_host::testing::RuntimeCall::Synchronize)) return *fault;
  return cudaSuccess;
}

// The device's memory is the host's: what the process can still count on.
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total) {
  if (auto fault = cuda_host::detail::takeFault(cuda_host::testing::RuntimeCall::MemGetInfo)) return *fault;
  if (free == nullptr || total == nullptr) return cudaErrorInvalidValue;
  *free = platform::availableMemoryBytes();
  *total = platform::physicalMemoryBytes();
  return cudaSuccess;
}
