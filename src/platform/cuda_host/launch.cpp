#include <omp.h>

#include <cuda_runtime.h>

#include "cuda_host/backend.h"
#include "detail/faults.h"
#include "detail/kernel_registry.h"

thread_local uint3 blockIdx;
thread_local uint3 threadIdx;
thread_local dim3 blockDim;
thread_local dim3 gridDim;

namespace {

// The limits a device of compute capability 7.5 and newer puts on a launch.
constexpr unsigned long long kMaxThreadsPerBlock = 1024;
constexpr dim3 kMaxBlock{1024, 1024, 64};
constexpr dim3 kMaxGrid{2147483647u, 65535u, 65535u};
constexpr std::size_t kMaxSharedMemory = 48 * 1024;

bool fitsIn(dim3 size, dim3 limit) {
  return size.x >= 1 && size.y >= 1 && size.z >= 1 && size.x <= limit.x && size.y <= limit.y &&
         size.z <= limit.z;
}

bool configurationAccepted(dim3 grid, dim3 block, std::size_t sharedMem) {
  const unsigned long long threadsPerBlock = 1ull * block.x * block.y * block.z;
  return fitsIn(grid, kMaxGrid) && fitsIn(block, kMaxBlock) && threadsPerBlock <= kMaxThreadsPerBlock &&
         sharedMem <= kMaxSharedMemory;
}

uint3 unflatten(unsigned long long index, dim3 extent) {
  const unsigned long long x = index % extent.x;
  const unsigned long long rest = index / extent.x;
  return uint3{static_cast<unsigned>(x), static_cast<unsigned>(rest % extent.y),
               static_cast<unsigned>(rest / extent.y)};
}

// The kernels share no memory and use no barriers, so the grid's threads may
// run in any order; a static split over the flat thread index keeps each core
// on a contiguous run of spectra.
void runGrid(cuda_host::KernelInvoker invoker, const void* kernel, void** args, dim3 grid, dim3 block) {
  const long long threadsPerBlock = 1ll * block.x * block.y * block.z;
  const long long threads = 1ll * grid.x * grid.y * grid.z * threadsPerBlock;
#pragma omp parallel
  {
    gridDim = grid;
    blockDim = block;
#pragma omp for schedule(static)
    for (long long thread = 0; thread < threads; ++thread) {
      blockIdx = unflatten(static_cast<unsigned long long>(thread / threadsPerBlock), grid);
      threadIdx = unflatten(static_cast<unsigned long long>(thread % threadsPerBlock), block);
      invoker(kernel, args);
    }
  }
}

}  // namespace

cudaError_t cudaLaunchKernel(const void* func, dim3 grid, dim3 block, void** args, std::size_t sharedMem,
                             cudaStream_t /*stream*/) {
  if (auto fault = cuda_host::detail::takeFault(cuda_host::testing::RuntimeCall::Launch)) return *fault;
  const cuda_host::KernelInvoker invoker = cuda_host::detail::findInvoker(func);
  if (invoker == nullptr) return cudaErrorInvalidDeviceFunction;
  if (!configurationAccepted(grid, block, sharedMem)) return cudaErrorInvalidConfiguration;
  runGrid(invoker, func, args, grid, block);
  return cudaSuccess;
}

namespace cuda_host {

int hostThreadCount() { return omp_get_max_threads(); }

}  // namespace cuda_host
