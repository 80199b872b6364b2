/*
 * Turns a failed runtime status into a DeviceError carrying the call's description.
 */
#include "gpu/kernels/device_buffer.h"

#include <string>

namespace kernels {

void requireSuccess(cudaError_t status, std::string_view call) {
  if (status == cudaSuccess) return;
  throw DeviceError(std::string(call) + " failed: " + cudaGetErrorString(status));
}

}  // namespace kernels
