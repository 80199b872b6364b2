#include "search/parallel_failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace search {
namespace {

// A failure inside an OpenMP loop would terminate the process if it escaped
// the region; here it must come out after the region, as the first failure.
TEST(ParallelFailure, TheFailureOfAnIterationIsThrownAfterTheRegion) {
  ParallelFailure failure;
  std::atomic<int> ran{0};
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(failure, ran)
  for (std::int64_t k = 0; k < 1000; ++k) {
    failure.run([&] {
      ++ran;
      if (k == 10) throw std::runtime_error("iteration 10 failed");
    });
  }
  EXPECT_GE(ran.load(), 11);
  try {
    failure.rethrow();
    FAIL() << "no failure came out";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "iteration 10 failed");
  }
  ParallelFailure none;
  none.run([] {});
  EXPECT_NO_THROW(none.rethrow());
}

}  // namespace
}  // namespace search
