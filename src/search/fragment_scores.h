#pragma once
// The scores of one candidate against one prepared spectrum, each from the
// candidate's theoretical b and y ions.

#include <span>

#include "search/spectrum_preparation.h"
#include "search/tolerance.h"

namespace search {

// Spectrum peaks and theoretical ions (both ascending) that a greedy merge
// pairs: the current peak and ion pair when they lie within the tolerance of
// the ion, and both move on; otherwise the smaller moves on.
int sharedPeakCount(std::span<const double> peaks, std::span<const double> ions, const Tolerance& tolerance);

// What the hyperscore is made of: for each theoretical ion, the most intense
// peak within the tolerance, if any, counts it as matched and adds its
// intensity.
struct HyperscoreTerms {
  int matchedB = 0;
  int matchedY = 0;
  double intensityB = 0.0;
  double intensityY = 0.0;
};

HyperscoreTerms matchIons(const PreparedSpectrum& spectrum, std::span<const double> bIons,
                          std::span<const double> yIons, const Tolerance& tolerance);

// ln(Nb!) + ln(Ny!) + ln(1 + sum of matched intensities): X!Tandem's
// hyperscore on its natural-log scale; 0 when nothing matches.
double hyperscore(const HyperscoreTerms& terms);

}  // namespace search
