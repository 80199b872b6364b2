#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>

#include <cuda_runtime.h>

#include "detail/faults.h"
#include "platform/memory_budget.h"
#include "platform/prefaulted_allocator.h"

namespace {

using cuda_host::detail::takeFault;
using cuda_host::testing::RuntimeCall;

// Every block handed out by cudaMalloc, keyed by its start, so that copies and
// releases can be checked against what was really allocated.
class DeviceMemory {
 public:
  cudaError_t allocate(void** devPtr, std::size_t size) {
    if (devPtr == nullptr) return cudaErrorInvalidValue;
    if (size == 0) {
      *devPtr = nullptr;
      return cudaSuccess;
    }
    // Under overcommit a too-large block would be granted and then kill the
    // process when touched; refuse it now, as a device with too little memory would.
    if (size > platform::availableMemoryBytes()) return cudaErrorMemoryAllocation;
    std::byte* start = nullptr;
    try {
      start = static_cast<std::byte*>(platform::mapPages(size));
    } catch (const std::bad_alloc&) {
      return cudaErrorMemoryAllocation;
    }
    const std::lock_guard lock(mutex_);
    blocks_.emplace(std::piecewise_construct, std::forward_as_tuple(start), std::forward_as_tuple(start, size));
    *devPtr = start;
    return cudaSuccess;
  }

  cudaError_t release(void* devPtr) {
    if (devPtr == nullptr) return cudaSuccess;
    const std::lock_guard lock(mutex_);
    return blocks_.erase(static_cast<std::byte*>(devPtr)) == 1 ? cudaSuccess : cudaErrorInvalidValue;
  }

  // True when [ptr, ptr + count) lies inside one allocated block.
  bool holds(const void* ptr, std::size_t count) const {
    const auto* address = static_cast<const std::byte*>(ptr);
    const std::lock_guard lock(mutex_);
    auto after = blocks_.upper_bound(address);
    if (after == blocks_.begin()) return false;
    const auto& [start, block] = *std::prev(after);
    const auto offset = static_cast<std::size_t>(address - start);
    return offset < block.size && count <= block.size - offset;
  }

 private:
  // Mapped on its own: a device's gigabyte freed at the end of a search took
  // a fifth of a second on one thread from the heap.
  struct Block {
    Block(std::byte* start, std::size_t bytes) : start(start), size(bytes) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&&) = delete;
    Block& operator=(Block&&) = delete;
    ~Block() { platform::unmapPages(start, size); }

    std::byte* start;
    // Read in holds() through a structured binding, which cppcheck does not follow.
    // cppcheck-suppress unusedStructMember
    std::size_t size;
  };
  mutable std::mutex mutex_;
  std::map<const std::byte*, Block, std::less<>> blocks_;
};

DeviceMemory& deviceMemory() {
  static DeviceMemory memory;
  return memory;
}

bool isDevice(const void* ptr) { return ptr != nullptr && deviceMemory().holds(ptr, 1); }

// A GPU moves data over its own bus; here a large copy is split over the
// cores, so that downloading a big score matrix does not hide a kernel's
// scaling behind one thread's memcpy.
void copyBytes(void* dst, const void* src, std::size_t count) {
  constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
  auto* to = static_cast<std::byte*>(dst);
  const auto* from = static_cast<const std::byte*>(src);
  const bool overlapping = to < from + count && from < to + count;
  if (count <= kChunkBytes || overlapping) {
    std::memmove(dst, src, count);
    return;
  }
  const auto chunks = static_cast<long long>((count + kChunkBytes - 1) / kChunkBytes);
#pragma omp parallel for default(none) shared(to, from, count, chunks, kChunkBytes) schedule(static)
  for (long long chunk = 0; chunk < chunks; ++chunk) {
    const std::size_t offset = static_cast<std::size_t>(chunk) * kChunkBytes;
    std::memcpy(to + offset, from + offset, std::min(kChunkBytes, count - offset));
  }
}

}  // namespace

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
  if (auto fault = takeFault(RuntimeCall::Malloc)) return *fault;
  return deviceMemory().allocate(devPtr, size);
}

cudaError_t cudaFree(void* devPtr) {
  if (auto fault = takeFault(RuntimeCall::Free)) return *fault;
  return deviceMemory().release(devPtr);
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
  if (auto fault = takeFault(RuntimeCall::Memcpy)) return *fault;
  if (kind == cudaMemcpyDefault) {
    const bool fromDevice = isDevice(src);
    const bool toDevice = isDevice(dst);
    kind = fromDevice ? (toDevice ? cudaMemcpyDeviceToDevice : cudaMemcpyDeviceToHost)
                      : (toDevice ? cudaMemcpyHostToDevice : cudaMemcpyHostToHost);
  }
  bool srcOnDevice = false;
  bool dstOnDevice = false;
  switch (kind) {
    case cudaMemcpyHostToHost: break;
    case cudaMemcpyHostToDevice: dstOnDevice = true; break;
    case cudaMemcpyDeviceToHost: srcOnDevice = true; break;
    case cudaMemcpyDeviceToDevice: srcOnDevice = dstOnDevice = true; break;
    default: return cudaErrorInvalidMemcpyDirection;
  }
  if (count == 0) return cudaSuccess;
  if (dst == nullptr || src == nullptr) return cudaErrorInvalidValue;
  if (srcOnDevice && !deviceMemory().holds(src, count)) return cudaErrorInvalidValue;
  if (dstOnDevice && !deviceMemory().holds(dst, count)) return cudaErrorInvalidValue;
  copyBytes(dst, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
  if (auto fault = takeFault(RuntimeCall::Memset)) return *fault;
  if (count == 0) return cudaSuccess;
  if (devPtr == nullptr || !deviceMemory().holds(devPtr, count)) return cudaErrorInvalidValue;
  std::memset(devPtr, value, count);
  return cudaSuccess;
}
