#pragma once

#include <optional>
#include <string_view>

#include "tools/score_kernels/bench_context.h"

namespace score_kernels {

// What the kernels of this build run on, for bench points and memory checks.
struct DeviceBackend {
  std::optional<int> hostThreads;    // host threads that run a grid; nothing when a GPU runs it
  bool buffersInHostMemory = false;  // device buffers take host memory too
};

DeviceBackend deviceBackend();

// The GPU that runs the kernels; nothing on the host backend, or when no GPU answers.
std::optional<GpuContext> gpuContext();

}  // namespace score_kernels
