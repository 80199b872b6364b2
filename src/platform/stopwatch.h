#pragma once

#include <chrono>

namespace platform {

// Wall-clock seconds since construction: stages run on many threads, so
// processor time would overstate them.
class Stopwatch {
 public:
  [[nodiscard]] double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace platform
