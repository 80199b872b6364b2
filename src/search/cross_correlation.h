#pragma once
// The fast cross-correlation of SEQUEST-style search (Eng et al., J. Proteome
// Res. 2008, 7:4598): the spectrum is binned and its local background
// subtracted once, so each candidate's score is a sum over its ions' bins.

#include <vector>

#include "scoring/pair_scores.h"
#include "search/search_settings.h"
#include "search/spectrum_preparation.h"

namespace search {

// Comet's constants: ten normalisation windows scaled to 50, peaks under 5 %
// of the highest dropped as grass, and a background of +-75 bins (the final
// scale is in pair_scores.h, which sums the bins).
inline constexpr int crossCorrelationWindows = 10;
inline constexpr double crossCorrelationWindowMaximum = 50.0;
inline constexpr double crossCorrelationGrassFraction = 0.05;
inline constexpr int crossCorrelationBackgroundOffset = 75;

class CrossCorrelationSpectrum {
 public:
  CrossCorrelationSpectrum() = default;  // no bins
  // Bins cover m/z 0 up to maxMz; ions beyond it score nothing.
  CrossCorrelationSpectrum(const PreparedSpectrum& spectrum, const scoring::Binning& binning, double maxMz);

  // How many bins a spectrum gets: those of m/z 0 up to maxMz.
  static int binCount(const scoring::Binning& binning, double maxMz);

  [[nodiscard]] int bin(double mz) const { return scoring::binOf(mz, binning_); }
  [[nodiscard]] const std::vector<double>& values() const { return values_; }
  // What the scores read; valid while this object lives.
  [[nodiscard]] scoring::CrossCorrelationBins bins() const {
    return {values_.data(), static_cast<int>(values_.size()), binning_};
  }

 private:
  scoring::Binning binning_;
  std::vector<double> values_;
};

}  // namespace search
