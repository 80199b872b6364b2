/*
 * Formats one double through a printf-style format, measuring the length first and then filling a
 * buffer of that size.
 */
#include "console/console_io.h"

#include <cstdio>
#include <vector>

namespace console {

std::string formatText(const char* format, double value) {
  const int length = std::snprintf(nullptr, 0, format, value);
  if (length <= 0) return {};
  // The extra byte holds snprintf's terminating null.
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::snprintf(text.data(), text.size(), format, value);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

}  // namespace console
