/*
 * Turns the settings into what a search acts on: the candidate masses a precursor admits, whether
 * the fragment-ion index finds the candidates, and the memory limit.
 */
#include "search/search_settings.h"

#include <algorithm>
#include <cstdio>

#include "platform/memory_budget.h"

namespace search {

std::string DeltaMassWindow::text() const {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%+g to %+g Da", low, high);
  return buffer;
}

MassRange candidateMasses(double mass, const SearchSettings& settings) {
  // The window bounds precursor minus candidate, so its ends swap: with -150 to +500 Da, a 2000 Da
  // precursor takes candidates from 1500 to 2150 Da.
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
  // Without a window this is false, however wide the precursor tolerance.
  return settings.precursorWindow &&
         settings.precursorWindow->high - settings.precursorWindow->low >= fragmentIndexMinimumWindow;
}

std::uint64_t defaultMemoryLimit(std::uint64_t availableBytes) {
  return std::min(defaultMemoryLimitCap, availableBytes / 2);
}

std::uint64_t memoryLimitOf(const SearchSettings& settings) {
  // The memory is asked for only when no limit is set, so the default can differ between calls.
  return settings.memoryLimit != 0 ? settings.memoryLimit : defaultMemoryLimit(platform::availableMemoryBytes());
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
