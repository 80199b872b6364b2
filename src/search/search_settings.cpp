#include "search/search_settings.h"

#include <cstdio>

namespace search {

std::string DeltaMassWindow::text() const {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%+g to %+g Da", low, high);
  return buffer;
}

MassRange candidateMasses(double mass, const SearchSettings& settings) {
  if (settings.precursorWindow) return {mass - settings.precursorWindow->high, mass - settings.precursorWindow->low};
  const double halfWidth = settings.precursorTolerance.halfWidth(mass);
  return {mass - halfWidth, mass + halfWidth};
}

}  // namespace search
