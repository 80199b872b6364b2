#include <omp.h>

#include <limits>

#include <cuda_runtime.h>

#include "cuda_host/backend.h"
#include "detail/faults.h"
#include "detail/kernel_registry.h"

// The CUDA built-in indices: mutable, but each grid thread has its own.
thread_local uint3 blockIdx;   // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
thread_local uint3 threadIdx;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
thread_local dim3 blockDim;    // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
thread_local dim3 gridDim;     // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

namespace {

// The limits a device of compute capability 7.5 and newer puts on a launch.
constexpr unsigned long long kMaxThreadsPerBlock = 1024;
constexpr dim3 kMaxBlock{1024, 1024, 64};
constexpr dim3 kMaxGrid{2147483647u, 65535u, 65535u};
constexpr std::size_t kMaxSharedMemory = std::size_t{48} * 1024;

bool fitsIn(dim3 size, dim3 limit) {
  return size.x >= 1 && size.y >= 1 && size.z >= 1 && size.x <= limit.x && size.y <= limit.y && size.z <= limit.z;
}

// The grid's threads are counted in a signed 64-bit index. A grid within every
// per-dimension limit can still hold 2^63 threads or more, which that index
// cannot reach and the host could never run through, so it is refused.
bool countableOnHost(dim3 grid, dim3 block) {
  constexpr auto kMaxThreads = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  unsigned long long threads = 1;
  for (const unsigned extent : {grid.x, grid.y, grid.z, block.x, block.y, block.z}) {
    if (threads > kMaxThreads / extent) return false;
    threads *= extent;
  }
  return true;
}

bool configurationAccepted(dim3 grid, dim3 block, std::size_t sharedMem) {
  const unsigned long long threadsPerBlock = 1ull * block.x * block.y * block.z;
  // fitsIn first: it makes every extent at least 1 for the count.
  return fitsIn(grid, kMaxGrid) && fitsIn(block, kMaxBlock) && threadsPerBlock <= kMaxThreadsPerBlock &&
         sharedMem <= kMaxSharedMemory && countableOnHost(grid, block);
}

uint3 unflatten(unsigned long long index, dim3 extent) {
  const unsigned long long x = index % extent.x;
  const unsigned long long rest = index / extent.x;
  return uint3{static_cast<unsigned>(x), static_cast<unsigned>(rest % extent.y),
               static_cast<unsigned>(rest / extent.y)};
}

// How many blocks a core takes from the grid at a time. Blocks are handed
// out as cores come free rather than split up front: the machine is shared,
// so a core that another process slows would otherwise hold up the whole
// launch with its fixed share. Measured on SDP at its defaults (64 blocks of
// 64 threads, 15 cores, medians of 5 in three interleaved rounds): one block
// 144 to 188 ms, four 212 to 220, sixteen 448 to 480, the old static split
// 200 to 264. Larger chunks leave cores idle, as 64 blocks make only a few.
constexpr long long kBlocksPerChunk = 1;

// Runs every thread of one block in order, each with its own indices.
void runBlock(cuda_host::KernelInvoker invoker, const void* kernel, void** args, dim3 grid, dim3 block,
              long long blockIndex) {
  const long long threadsPerBlock = 1ll * block.x * block.y * block.z;
  blockIdx = unflatten(static_cast<unsigned long long>(blockIndex), grid);
  for (long long thread = 0; thread < threadsPerBlock; ++thread) {
    threadIdx = unflatten(static_cast<unsigned long long>(thread), block);
    invoker(kernel, args);
  }
}

// The kernels share no memory and use no barriers, so the grid's threads may
// run in any order and on any core.
void runGrid(cuda_host::KernelInvoker invoker, const void* kernel, void** args, dim3 grid, dim3 block) {
  const long long blocks = 1ll * grid.x * grid.y * grid.z;
#pragma omp parallel default(none) shared(invoker, kernel, args, grid, block, blocks)
  {
    gridDim = grid;
    blockDim = block;
#pragma omp for schedule(dynamic, kBlocksPerChunk)
    for (long long blockIndex = 0; blockIndex < blocks; ++blockIndex) {
      runBlock(invoker, kernel, args, grid, block, blockIndex);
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
