#pragma once

#include <cstdint>

namespace platform {

// The largest value a draw can give. glibc's rand() reaches 2^31 - 1, which
// would change the data's value ranges, so the draws come from our own
// generator with the 15-bit range the benchmark's data is defined by.
inline constexpr int kRandomMax = 32767;

// The linear congruential generator of the target platform's C runtime.
class RandomDraws {
 public:
  explicit RandomDraws(std::uint32_t seed = 1) : state_(seed) {}
  void seed(std::uint32_t seed) { state_ = seed; }
  int draw() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7fffu);
  }

 private:
  std::uint32_t state_;
};

// The process-wide generator that both benchmark runs seed and draw from, as
// they would with srand() and rand().
void seedRandom(std::uint32_t seed);
int drawRandom();

// srand(time(NULL)): the calendar time in whole seconds, low 32 bits.
void seedRandomFromTime();

}  // namespace platform
