#pragma once
// The fast cross-correlation of SEQUEST-style search (Eng et al., J. Proteome
// Res. 2008, 7:4598): the spectrum is binned and its local background
// subtracted once, so each candidate's score is a sum over its ions' bins.

#include <span>
#include <vector>

#include "search/search_settings.h"
#include "search/spectrum_preparation.h"

namespace search {

// Comet's constants: ten normalisation windows scaled to 50, peaks under 5 %
// of the highest dropped as grass, a background of +-75 bins, and a final
// scale of 0.005 that brings scores to the customary range.
inline constexpr int crossCorrelationWindows = 10;
inline constexpr double crossCorrelationWindowMaximum = 50.0;
inline constexpr double crossCorrelationGrassFraction = 0.05;
inline constexpr int crossCorrelationBackgroundOffset = 75;
inline constexpr double crossCorrelationScale = 0.005;

class CrossCorrelationSpectrum {
 public:
  // Bins cover m/z 0 up to maxMz; ions beyond it score nothing.
  CrossCorrelationSpectrum(const PreparedSpectrum& spectrum, const Binning& binning, double maxMz);

  [[nodiscard]] int bin(double mz) const;
  // crossCorrelationScale times the sum of the background-subtracted
  // spectrum over the distinct bins of the ions; `bins` is scratch space.
  [[nodiscard]] double score(std::span<const double> ions, std::vector<int>& bins) const;
  [[nodiscard]] const std::vector<double>& values() const { return values_; }

 private:
  Binning binning_;
  std::vector<double> values_;
};

}  // namespace search
