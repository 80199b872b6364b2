#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <cuda_runtime.h>

namespace kernels {

// A runtime call that failed on the device.
class DeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws DeviceError naming the call when `status` is not success.
void requireSuccess(cudaError_t status, std::string_view call);

// A device allocation of `elements` values of T that its owner frees.
// release() frees it and reports a failure; the destructor frees what is
// still held, quietly, since it runs while another error is already on its
// way out.
template <class T>
class DeviceArray {
 public:
  // `what` names the contents in messages: "the spectra".
  DeviceArray(std::size_t elements, std::string what) : elements_(elements), what_(std::move(what)) {
    requireSuccess(cudaMalloc(&device_, bytes()), "cudaMalloc of " + std::to_string(bytes()) + " bytes for " + what_);
  }
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;
  DeviceArray(DeviceArray&&) = delete;
  DeviceArray& operator=(DeviceArray&&) = delete;
  ~DeviceArray() {
    if (device_ != nullptr) cudaFree(device_);
  }

  T* get() const { return device_; }
  [[nodiscard]] std::size_t bytes() const { return elements_ * sizeof(T); }

  // Copies `values` to the start of the array, or from it into `values`.
  void upload(std::span<const T> values) {
    requireSuccess(cudaMemcpy(device_, values.data(), values.size_bytes(), cudaMemcpyHostToDevice),
                   "cudaMemcpy of " + what_ + " to the device");
  }
  void download(std::span<T> values) const {
    requireSuccess(cudaMemcpy(values.data(), device_, values.size_bytes(), cudaMemcpyDeviceToHost),
                   "cudaMemcpy of " + what_ + " from the device");
  }

  // Every byte of the array set to nought.
  void zero() { requireSuccess(cudaMemset(device_, 0, bytes()), "cudaMemset of " + what_); }
  void release() {
    T* held = device_;
    device_ = nullptr;
    requireSuccess(cudaFree(held), "cudaFree of " + what_);
  }

 private:
  T* device_ = nullptr;
  std::size_t elements_;
  std::string what_;
};

using DeviceBuffer = DeviceArray<double>;

}  // namespace kernels
