#pragma once
// The subset of the CUDA runtime API that this program uses, for builds without
// a GPU. Kernels compiled against it are plain functions that the launch runs
// once per grid thread on the host's cores.

#include <cstddef>

#include "cuda_host/registration.h"

// The runtime's own qualifiers, reserved names included, so kernels compile unchanged.
#define __global__  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define __device__  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define __host__    // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// Status values and their texts are those of the CUDA runtime, so messages read
// the same whichever backend produced them.
enum cudaError {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInsufficientDriver = 35,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorLaunchFailure = 719,
  cudaErrorUnknown = 999,
};
using cudaError_t = cudaError;

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4,
};

// The device attributes asked for, numbered as the runtime numbers them.
enum cudaDeviceAttr {
  cudaDevAttrMultiProcessorCount = 16,
  cudaDevAttrIntegrated = 18,
  cudaDevAttrMaxThreadsPerMultiProcessor = 39,
  cudaDevAttrPageableMemoryAccess = 88,
};

struct uint3 {
  unsigned int x, y, z;
};

struct dim3 {
  unsigned int x, y, z;
  // Implicit, as the runtime's: a launch may give a block count where a dim3 is expected.
  // cppcheck-suppress noExplicitConstructor
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)  // NOLINT(google-explicit-constructor)
      : x(vx), y(vy), z(vz) {}
};

struct CUstream_st;
using cudaStream_t = CUstream_st*;

// Each grid thread sees its own indices, as on a device.
extern thread_local uint3 blockIdx;   // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
extern thread_local uint3 threadIdx;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
extern thread_local dim3 blockDim;    // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
extern thread_local dim3 gridDim;     // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaMalloc(void** devPtr, std::size_t size);
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaMemset(void* devPtr, int value, std::size_t count);
cudaError_t cudaLaunchKernel(const void* func, dim3 gridDim, dim3 blockDim, void** args, std::size_t sharedMem,
                             cudaStream_t stream);
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);
const char* cudaGetErrorString(cudaError_t error);

template <class T>
cudaError_t cudaMalloc(T** devPtr, std::size_t size) {
  return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
