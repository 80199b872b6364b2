/*
 * Checks the peak pairing and the hyperscore of the search namespace, which take whole vectors and
 * a prepared spectrum, against small spectra worked out by hand.
 */
#include "search/fragment_scores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace search {
namespace {

constexpr Tolerance halfDalton{0.5, Tolerance::Unit::dalton};
constexpr Tolerance tenPpm{10.0, Tolerance::Unit::ppm};

TEST(SharedPeakCount, CountsGreedyPairsWithinTheToleranceOfTheIon) {
  struct Case {
    const char* name;
    std::vector<double> peaks;
    std::vector<double> ions;
    Tolerance tolerance;
    int expected;
  };
  // Pairing is one to one: peaks 99.8 and 100.2 both lie within 0.5 of ion 100.0, yet only one
  // pair is counted. The window's edge belongs to it, so 100.5 still matches and 100.51 does not.
  const Case cases[] = {
      {"empty spectrum", {}, {100.0}, halfDalton, 0},
      {"no ions", {100.0}, {}, halfDalton, 0},
      {"exact matches", {100.0, 200.0, 300.0}, {100.0, 200.0, 300.0}, halfDalton, 3},
      {"edge of the window counts", {100.5}, {100.0}, halfDalton, 1},
      {"past the window", {100.51}, {100.0}, halfDalton, 0},
      {"a peak pairs once", {100.0}, {99.8, 100.2}, halfDalton, 1},
      {"an ion pairs once", {99.8, 100.2}, {100.0}, halfDalton, 1},
      {"smaller side moves on", {90.0, 100.1, 150.0}, {100.0, 149.7}, halfDalton, 2},
      {"ppm window at 1000", {1000.009}, {1000.0}, tenPpm, 1},
      {"ppm window is relative", {100.002}, {100.0}, tenPpm, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sharedPeakCount(c.peaks, c.ions, c.tolerance), c.expected) << c.name;
  }
}

TEST(Hyperscore, MatchesTheMostIntensePeakPerIonAndSumsItsTerms) {
  const PreparedSpectrum spectrum{{100.0, 100.3, 200.0, 300.0}, {10.0, 40.0, 100.0, 5.0}};
  const std::vector<double> b{100.1, 250.0};
  const std::vector<double> y{200.2, 300.4};
  // For b ion 100.1 the peak of 40 at 100.3 wins over the nearer one of 10 at 100.0, as intensity
  // decides and not distance.
  const HyperscoreTerms terms = matchIons(spectrum, b, y, halfDalton);
  EXPECT_EQ(terms.matchedB, 1);
  EXPECT_EQ(terms.matchedY, 2);
  EXPECT_DOUBLE_EQ(terms.intensityB, 40.0);
  EXPECT_DOUBLE_EQ(terms.intensityY, 105.0);
  // One b and two y matches give ln 1! + ln 2!, and the intensities 40 + 105 enter as ln 146.
  EXPECT_DOUBLE_EQ(hyperscore(terms), std::lgamma(2.0) + std::lgamma(3.0) + std::log(1.0 + 145.0));
  EXPECT_EQ(hyperscore(HyperscoreTerms{}), 0.0);
}

}  // namespace
}  // namespace search
