#include "console/parameter_checks.h"

namespace console {

std::optional<std::string> refuseBelow(const char* parameter, int value, int minimum, const char* run,
                                       const char* unit) {
  if (value >= minimum) return std::nullopt;
  return "score: " + std::string(parameter) + " " + std::to_string(value) + " is out of range: the " + run +
         " needs " + std::to_string(minimum) + " to 2147483647 " + unit;
}

}  // namespace console
