/*
 * Maps blocks straight from the system and shares the page work among the OpenMP threads: touching
 * pages after mapping, dropping them before unmapping. Small blocks, and calls from inside a
 * parallel region, skip that step, and the kernel does the work at first write or in munmap. A
 * block must be unmapped with the size it was mapped with.
 */
#include "platform/prefaulted_allocator.h"

#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace platform {
namespace {

std::size_t pageBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t wholePages(std::size_t bytes) {
  const std::size_t page = pageBytes();
  // With 4096-byte pages, 5000 bytes become 8192.
  return (bytes + page - 1) / page * page;
}

}  // namespace

void touchPagesInParallel(void* memory, std::size_t bytes) {
  if (bytes < parallelPagesBytes || omp_in_parallel() != 0) return;
  const std::size_t page = pageBytes();
  auto* first = static_cast<unsigned char*>(memory);
  const auto pages = static_cast<std::int64_t>((bytes + page - 1) / page);
#pragma omp parallel for schedule(static) default(none) shared(first, pages, page)
  for (std::int64_t k = 0; k < pages; ++k) {
    // A write, since a read could leave the page unbacked; zero keeps the fresh contents
    // unchanged.
    first[static_cast<std::size_t>(k) * page] = 0;
  }
}

void* mapPages(std::size_t bytes) {
  void* memory = mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return memory;
}

// Unmapping takes the lock on the process's mappings for writing, so slices
// unmapped at once wait for each other; dropping pages takes it for
// reading, and the slices' pages are freed side by side.
void unmapPages(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  const std::size_t mapped = wholePages(bytes);
  if (mapped >= parallelPagesBytes && omp_in_parallel() == 0) {
    auto* first = static_cast<unsigned char*>(memory);
    // Rounded up: 10 MiB gives three slices, of 4, 4 and 2 MiB.
    const auto slices = static_cast<std::int64_t>((mapped + parallelPagesBytes - 1) / parallelPagesBytes);
#pragma omp parallel for schedule(static) default(none) shared(first, slices, mapped, parallelPagesBytes)
    for (std::int64_t k = 0; k < slices; ++k) {
      const std::size_t offset = static_cast<std::size_t>(k) * parallelPagesBytes;
      madvise(first + offset, std::min(parallelPagesBytes, mapped - offset), MADV_DONTNEED);
    }
  }
  // Still needed after the drop, which frees pages but keeps the address range.
  munmap(memory, mapped);
}

}  // namespace platform
