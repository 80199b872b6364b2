/*
 * Describes the GPU, whose buffers take no host memory.
 */
#include "tools/device_backend.h"

namespace runner {

DeviceBackend deviceBackend() {
  return DeviceBackend{.description = "the GPU", .hostThreads = std::nullopt, .buffersInHostMemory = false};
}

}  // namespace runner
