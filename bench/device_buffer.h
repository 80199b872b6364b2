#pragma once
// Device buffers for the kernel suites, released by their owner.

#include <benchmark/benchmark.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <vector>

namespace bench {

// Owns one cudaMalloc'ed array of doubles. `ok()` is false when the
// allocation or the upload failed; a benchmark then skips with the status.
class DeviceBuffer {
 public:
  explicit DeviceBuffer(std::size_t elements) : elements_(elements) {
    status_ = cudaMalloc(&data_, bytes());
  }
  // Allocates room for `host` and uploads it.
  explicit DeviceBuffer(const std::vector<double>& host) : DeviceBuffer(host.size()) {
    if (ok()) status_ = cudaMemcpy(data_, host.data(), bytes(), cudaMemcpyHostToDevice);
  }
  ~DeviceBuffer() { cudaFree(data_); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  double* get() const { return data_; }
  std::size_t bytes() const { return sizeof(double) * elements_; }
  bool ok() const { return status_ == cudaSuccess; }
  const char* statusText() const { return cudaGetErrorString(status_); }

  // The blocking copy back, ordered after every launch before it.
  cudaError_t download(std::vector<double>& host) const {
    if (host.size() < elements_) return cudaErrorInvalidValue;
    return cudaMemcpy(host.data(), data_, bytes(), cudaMemcpyDeviceToHost);
  }

 private:
  double* data_ = nullptr;
  std::size_t elements_;
  cudaError_t status_ = cudaSuccess;
};

// True when every buffer was allocated and filled; otherwise skips the benchmark with the status.
inline bool allUploaded(benchmark::State& state, const std::vector<const DeviceBuffer*>& buffers) {
  for (const DeviceBuffer* buffer : buffers) {
    if (!buffer->ok()) {
      state.SkipWithError(buffer->statusText());
      return false;
    }
  }
  return true;
}

// The copy back inside the timed span; a failure skips the benchmark with the status.
inline bool downloaded(benchmark::State& state, const DeviceBuffer& device, std::vector<double>& host) {
  const cudaError_t status = device.download(host);
  if (status != cudaSuccess) state.SkipWithError(cudaGetErrorString(status));
  return status == cudaSuccess;
}

}  // namespace bench
