#include "platform/prefaulted_allocator.h"

#include <omp.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace platform {

void touchPagesInParallel(void* memory, std::size_t bytes) {
  constexpr std::size_t worthIt = std::size_t{4} << 20;
  if (bytes < worthIt || omp_in_parallel() != 0) return;
  const auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto* first = static_cast<unsigned char*>(memory);
  const auto pages = static_cast<std::int64_t>((bytes + pageBytes - 1) / pageBytes);
#pragma omp parallel for schedule(static) default(none) shared(first, pages, pageBytes)
  for (std::int64_t page = 0; page < pages; ++page) {
    first[static_cast<std::size_t>(page) * pageBytes] = 0;
  }
}

}  // namespace platform
