#include "gpu/device_buffer.h"

#include <string>

namespace gpu {

void requireSuccess(cudaError_t status, std::string_view call) {
  if (status == cudaSuccess) return;
  throw DeviceError(std::string(call) + " failed: " + cudaGetErrorString(status));
}

DeviceBuffer::DeviceBuffer(std::size_t elements, std::string what) : what_(std::move(what)) {
  const std::size_t bytes = elements * sizeof(double);
  requireSuccess(cudaMalloc(&device_, bytes),
                 "cudaMalloc of " + std::to_string(bytes) + " bytes for " + what_);
}

DeviceBuffer::~DeviceBuffer() {
  if (device_ != nullptr) cudaFree(device_);
}

void DeviceBuffer::upload(std::span<const double> values) {
  requireSuccess(cudaMemcpy(device_, values.data(), values.size_bytes(), cudaMemcpyHostToDevice),
                 "cudaMemcpy of " + what_ + " to the device");
}

void DeviceBuffer::download(std::span<double> values) const {
  requireSuccess(cudaMemcpy(values.data(), device_, values.size_bytes(), cudaMemcpyDeviceToHost),
                 "cudaMemcpy of " + what_ + " from the device");
}

void DeviceBuffer::release() {
  double* held = device_;
  device_ = nullptr;
  requireSuccess(cudaFree(held), "cudaFree of " + what_);
}

}  // namespace gpu
