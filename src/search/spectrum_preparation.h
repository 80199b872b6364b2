#pragma once

#include <vector>

#include "msdata/spectrum.h"

namespace search {

// Intensity of the most intense kept peak, as X!Tandem scales spectra, so
// hyperscores compare across spectra.
inline constexpr double basePeakIntensity = 100.0;

// The peaks a spectrum is scored on: its `topPeaks` most intense peaks with a
// positive intensity (ties kept by ascending m/z), in ascending m/z, with
// intensities scaled so that the most intense is basePeakIntensity.
struct PreparedSpectrum {
  std::vector<double> mz;
  std::vector<double> intensity;
};

PreparedSpectrum prepareSpectrum(const msdata::Spectrum& spectrum, int topPeaks);

}  // namespace search
