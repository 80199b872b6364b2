#include "platform/prefaulted_allocator.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using platform::parallelPagesBytes;
using platform::PrefaultedString;
using platform::PrefaultedVector;

constexpr std::size_t wordsAtThreshold = parallelPagesBytes / sizeof(std::uint64_t);

bool holdsItsNumbers(const PrefaultedVector<std::uint64_t>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (values[k] != k * 2654435761ULL) return false;
  }
  return true;
}

void fillWithNumbers(PrefaultedVector<std::uint64_t>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = k * 2654435761ULL;
}

// Sizes about the line between the heap and blocks mapped on their own, odd
// ones that end inside a page included: each keeps what it holds as it
// grows across the line and shrinks back, and frees what it took.
TEST(PrefaultedAllocator, KeepsItsContentsAcrossTheLineBetweenHeapAndMapping) {
  const std::vector<std::size_t> sizes{1,
                                       wordsAtThreshold - 1,
                                       wordsAtThreshold,
                                       wordsAtThreshold + 1,
                                       3 * wordsAtThreshold + 77,
                                       16 * wordsAtThreshold + 4097};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    PrefaultedVector<std::uint64_t> values(size);
    fillWithNumbers(values);
    ASSERT_TRUE(holdsItsNumbers(values));
    values.resize(size + wordsAtThreshold);
    values.resize(size);
    EXPECT_TRUE(holdsItsNumbers(values));
    values.shrink_to_fit();
    EXPECT_TRUE(holdsItsNumbers(values));
    PrefaultedVector<std::uint64_t> copy = values;
    EXPECT_TRUE(holdsItsNumbers(copy));
  }
}

TEST(PrefaultedAllocator, AStringLargerThanTheLineKeepsItsText) {
  PrefaultedString text(parallelPagesBytes + 13, 'A');
  text += "tail";
  EXPECT_EQ(text.size(), parallelPagesBytes + 17);
  EXPECT_EQ(text.substr(text.size() - 5), "Atail");
  EXPECT_EQ(text.find_first_not_of('A'), parallelPagesBytes + 13);
}

// Inside a parallel region the pages are touched and dropped by the thread
// that asks; every thread's block is its own.
TEST(PrefaultedAllocator, BlocksMadeAndFreedInsideAParallelRegion) {
  int wrong = 0;
#pragma omp parallel num_threads(4) reduction(+ : wrong) default(none)
  {
    PrefaultedVector<std::uint64_t> values(2 * wordsAtThreshold + static_cast<std::size_t>(omp_get_thread_num()));
    fillWithNumbers(values);
    wrong += holdsItsNumbers(values) ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
