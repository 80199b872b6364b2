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

bool usesFragmentIndex(const SearchSettings& settings) {
  switch (settings.candidatePath) {
    case CandidatePath::index: return true;
    case CandidatePath::window: return false;
    case CandidatePath::automatic: break;
  }
  return settings.precursorWindow &&
         settings.precursorWindow->high - settings.precursorWindow->low >= fragmentIndexMinimumWindow;
}

const char* candidatePathName(CandidatePath path) {
  switch (path) {
    case CandidatePath::index: return "index";
    case CandidatePath::window: return "window";
    case CandidatePath::automatic: break;
  }
  return "automatic";
}

}  // namespace search
