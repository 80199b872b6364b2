#pragma once
// An allocator for large arrays that are filled at once. The first write to
// each page of fresh memory faults, and on one thread the faults cost more
// than the writes: 0.1 s for 140 MB on the machines we measured, a tenth of
// that with the pages touched on every core first. Unmapping frees the pages
// on one thread too, 0.19 s a GiB there, and most of a small search's last
// tenth of a second: they are dropped on every core first, in a third of it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace platform {

// Writes one byte of each page of the memory, on all threads, when it is
// large enough to be worth it; the memory holds no objects yet.
void touchPagesInParallel(void* memory, std::size_t bytes);

// Blocks at least this large are mapped on their own, and their pages
// dropped on all threads when they are unmapped.
inline constexpr std::size_t parallelPagesBytes = std::size_t{4} << 20;
// Fresh zeroed pages for `bytes`; throws std::bad_alloc where there are none.
void* mapPages(std::size_t bytes);
void unmapPages(void* memory, std::size_t bytes) noexcept;

template <typename T>
struct PrefaultedAllocator {
  using value_type = T;

  PrefaultedAllocator() = default;
  template <typename U>
  explicit PrefaultedAllocator(const PrefaultedAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) {
    if (fromTheHeap(count)) return std::allocator<T>().allocate(count);
    void* memory = mapPages(count * sizeof(T));
    touchPagesInParallel(memory, count * sizeof(T));
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t count) noexcept {
    if (fromTheHeap(count)) {
      std::allocator<T>().deallocate(memory, count);
    } else {
      unmapPages(memory, count * sizeof(T));
    }
  }
  // Small blocks, and counts too large for their bytes, which the standard
  // allocator refuses.
  static bool fromTheHeap(std::size_t count) noexcept {
    return count < parallelPagesBytes / sizeof(T) || count > SIZE_MAX / sizeof(T);
  }

  template <typename U>
  bool operator==(const PrefaultedAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

template <typename T>
using PrefaultedVector = std::vector<T, PrefaultedAllocator<T>>;
using PrefaultedString = std::basic_string<char, std::char_traits<char>, PrefaultedAllocator<char>>;

}  // namespace platform
