#pragma once
// An allocator for large arrays that are filled at once. The first write to
// each page of fresh memory faults, and on one thread the faults cost more
// than the writes: 0.1 s for 140 MB on the machines we measured, a tenth of
// that with the pages touched on every core first.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Writes one byte of each page of the memory, on all threads, when it is
// large enough to be worth it; the memory holds no objects yet.
void touchPagesInParallel(void* memory, std::size_t bytes);

template <typename T>
struct PrefaultedAllocator {
  using value_type = T;

  PrefaultedAllocator() = default;
  template <typename U>
  explicit PrefaultedAllocator(const PrefaultedAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) {
    T* memory = std::allocator<T>().allocate(count);
    touchPagesInParallel(memory, count * sizeof(T));
    return memory;
  }
  void deallocate(T* memory, std::size_t count) noexcept { std::allocator<T>().deallocate(memory, count); }

  template <typename U>
  bool operator==(const PrefaultedAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

template <typename T>
using PrefaultedVector = std::vector<T, PrefaultedAllocator<T>>;
using PrefaultedString = std::basic_string<char, std::char_traits<char>, PrefaultedAllocator<char>>;

}  // namespace platform
