/*
 * Compares an estimate in bytes with the memory available and throws if it is larger; an exact fit
 * passes. The estimate is a double, so sizes beyond any integer still compare.
 */
#include "tools/memory_check.h"

#include <string>

#include "platform/memory_budget.h"
#include "tools/runner_errors.h"

namespace runner {

void requireMemory(double bytes, std::string_view what) {
  const auto available = static_cast<double>(platform::availableMemoryBytes());
  if (bytes <= available) return;
  throw InputError(std::string(what) + " need " + platform::describeBytes(bytes) + ", more than the " +
                   platform::describeBytes(available) + " of memory available");
}

}  // namespace runner
