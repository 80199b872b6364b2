/*
 * Describes the GPU build: no host threads run the grid, device buffers take no host memory, and
 * the GPU reported is device 0.
 */
#include "tools/score_kernels/device_backend.h"

#include <cuda_runtime.h>

#include <string>

namespace score_kernels {

DeviceBackend deviceBackend() { return DeviceBackend{.hostThreads = std::nullopt, .buffersInHostMemory = false}; }

namespace {

// 12040 -> "12.4", as the runtime encodes versions.
std::string versionText(int version) {
  return std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 10);
}

}  // namespace

std::optional<GpuContext> gpuContext() {
  cudaDeviceProp properties{};
  // A failure here, as on a machine without a usable GPU, means no context at all.
  if (cudaGetDeviceProperties(&properties, 0) != cudaSuccess) return std::nullopt;
  int driver = 0;
  int runtime = 0;
  // This is the newest CUDA version the driver supports, not the number of the driver package.
  cudaDriverGetVersion(&driver);
  cudaRuntimeGetVersion(&runtime);
  return GpuContext{.name = properties.name,
                    .computeCapability = std::to_string(properties.major) + "." + std::to_string(properties.minor),
                    .driverVersion = versionText(driver),
                    .runtimeVersion = versionText(runtime)};
}

}  // namespace score_kernels
