/*
 * Turns a failed runtime status into an exception with the runtime's own text.
 */
#include "gpu/device_buffer.h"

#include <string>

namespace gpu {

void requireSuccess(cudaError_t status, std::string_view call) {
  if (status == cudaSuccess) return;
  throw DeviceError(std::string(call) + " failed: " + cudaGetErrorString(status));
}

}  // namespace gpu
