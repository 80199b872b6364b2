/*
 * Describes the host build: its threads run the grid, and buffers take host memory.
 */
#include <cuda_host/backend.h>

#include "tools/score_kernels/device_backend.h"

namespace score_kernels {

DeviceBackend deviceBackend() {
  return DeviceBackend{.hostThreads = cuda_host::hostThreadCount(), .buffersInHostMemory = true};
}

std::optional<GpuContext> gpuContext() { return std::nullopt; }

}  // namespace score_kernels
