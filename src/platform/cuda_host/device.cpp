#include <cuda_runtime.h>

#include "cuda_host/backend.h"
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

// The device is the host: its memory is the host's, and it reads any of it.
// Each core is a multiprocessor that holds one block at a time, of up to
// the 1024 threads a launch allows.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
  if (value == nullptr) return cudaErrorInvalidValue;
  if (device != 0) return cudaErrorInvalidDevice;
  switch (attr) {
    case cudaDevAttrMultiProcessorCount: *value = cuda_host::hostThreadCount(); return cudaSuccess;
    case cudaDevAttrMaxThreadsPerMultiProcessor: *value = 1024; return cudaSuccess;
    case cudaDevAttrIntegrated:
    case cudaDevAttrPageableMemoryAccess: *value = cuda_host::detail::presentsOwnMemory() ? 0 : 1; return cudaSuccess;
  }
  return cudaErrorInvalidValue;
}

// The device's memory is the host's: what the process can still count on.
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total) {
  if (auto fault = cuda_host::detail::takeFault(cuda_host::testing::RuntimeCall::MemGetInfo)) return *fault;
  if (free == nullptr || total == nullptr) return cudaErrorInvalidValue;
  *free = platform::availableMemoryBytes();
  *total = platform::physicalMemoryBytes();
  return cudaSuccess;
}
