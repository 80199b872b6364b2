#pragma once

#include <optional>
#include <vector>

#include "chemistry/digestion.h"
#include "chemistry/peptide.h"
#include "search/binning.h"
#include "search/tolerance.h"

namespace search {

// Comet's customary bins: the spacing of peptide mass defects at unit
// resolution, and fine bins for high-resolution fragments.
inline constexpr Binning lowResolutionBinning{1.0005079, 0.4};
inline constexpr Binning highResolutionBinning{0.02, 0.0};
// A fragment tolerance below this many daltons (or any ppm tolerance) is
// high-resolution data.
inline constexpr double highResolutionToleranceLimit = 0.1;

inline constexpr Tolerance ionTrapFragmentTolerance{0.5, Tolerance::Unit::dalton};
inline constexpr Tolerance fourierTransformFragmentTolerance{20.0, Tolerance::Unit::ppm};

struct SearchSettings {
  chemistry::DigestionRules digestion;
  chemistry::ModificationRules modifications;
  double minPeptideMass = 500.0;
  double maxPeptideMass = 5000.0;
  Tolerance precursorTolerance{20.0, Tolerance::Unit::ppm};
  int maxIsotopeError = 0;  // candidates for isotope errors 0 to this (0 to 3)
  std::optional<Tolerance> fragmentTolerance;  // unset: chosen from each spectrum's analyser
  std::optional<Binning> binning;              // unset: follows the fragment tolerance
  int maxFragmentCharge = 3;
  int topPeaks = 150;
  int minPeaks = 10;
  int topK = 1;
  std::vector<int> chargesWhenUnknown{2, 3, 4};
};

}  // namespace search
