/*
 * Reports the host backend's thread count, buffers in host memory and no GPU context.
 */
#include <cuda_host/backend.h>

#include "tools/device_backend.h"

namespace runner {

DeviceBackend deviceBackend() {
  return DeviceBackend{.hostThreads = cuda_host::hostThreadCount(),
                       .buffersInHostMemory = true};
}

std::optional<GpuContext> gpuContext() { return std::nullopt; }

}  // namespace runner
