/*
 * Formats a tolerance as text; %g keeps six significant digits and drops trailing zeros.
 */
#include "scoring/tolerance.h"

#include <cstdio>

namespace scoring {

std::string Tolerance::text() const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g %s", value, unit == Unit::ppm ? "ppm" : "Da");
  return buffer;
}

}  // namespace scoring
