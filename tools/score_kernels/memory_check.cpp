/*
 * Compares a byte estimate with the memory the platform reports as available and throws, giving
 * both sizes, when the estimate is larger.
 */
#include "tools/score_kernels/memory_check.h"

#include <string>

#include "platform/input_error.h"
#include "platform/memory_budget.h"

namespace score_kernels {

void requireMemory(double bytes, std::string_view what, std::string_view breakdown) {
  const auto available = static_cast<double>(platform::availableMemoryBytes());
  // An estimate equal to the available memory passes.
  if (bytes <= available) return;
  std::string message = std::string(what) + " need " + platform::describeBytes(bytes) + ", more than the " +
                        platform::describeBytes(available) + " of memory available";
  if (!breakdown.empty()) message += ": " + std::string(breakdown);
  throw platform::InputError(message);
}

}  // namespace score_kernels
