#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <cuda_runtime.h>

namespace gpu {

// A runtime call that failed on the device.
class DeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws DeviceError naming the call when `status` is not success.
void requireSuccess(cudaError_t status, std::string_view call);

// A device allocation of doubles that its owner frees. release() frees it
// and reports a failure; the destructor frees what is still held, quietly,
// since it runs while another error is already on its way out.
class DeviceBuffer {
 public:
  // `what` names the contents in messages: "the spectra".
  DeviceBuffer(std::size_t elements, std::string what);
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  DeviceBuffer(DeviceBuffer&&) = delete;
  DeviceBuffer& operator=(DeviceBuffer&&) = delete;
  ~DeviceBuffer();

  double* get() const { return device_; }

  // Copies `values` to the start of the buffer, or from it into `values`.
  void upload(std::span<const double> values);
  void download(std::span<double> values) const;

  void release();

 private:
  double* device_ = nullptr;
  std::string what_;
};

}  // namespace gpu
