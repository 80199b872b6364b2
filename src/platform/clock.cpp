#include "platform/clock.h"

#include <chrono>

namespace platform {
namespace {
// Read during static initialisation, so spans count from process start.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
}  // namespace

long long clockMilliseconds() {
  const auto elapsed = std::chrono::steady_clock::now() - processStart;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace platform
