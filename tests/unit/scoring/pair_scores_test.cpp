/*
 * Checks the scoring kernels that work on plain arrays: greedy peak pairing, the hyperscore with
 * its matched terms, and the merged ion list. The first two are held against small spectra worked
 * out by hand. The ion list is held against a slower reference that generates the ions charge by
 * charge and sorts them.
 */
#include "scoring/pair_scores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "chemistry/peptide.h"

namespace scoring {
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
  // With a half width of 0.5, 90.0 lies below the window of ion 100.0 and is passed over, then
  // 100.1 pairs with 100.0 and 150.0 with 149.7. Ten ppm is 0.01 at 1000, which admits a
  // difference of 0.009, but 0.001 at 100, which refuses 0.002.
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
    EXPECT_EQ(sharedPeakCount(c.peaks.data(), static_cast<int>(c.peaks.size()), c.ions.data(),
                              static_cast<int>(c.ions.size()), c.tolerance),
              c.expected)
        << c.name;
  }
}

// Fragment masses whose ions at charge 1 are the m/z given.
std::vector<double> massesOfSinglyCharged(const std::vector<double>& ions) {
  std::vector<double> masses;
  // Taking one proton off undoes the charge that matchIons puts back, so the tests can state their
  // ions as m/z.
  for (const double ion : ions) masses.push_back(ion - chemistry::protonMass);
  return masses;
}

TEST(Hyperscore, MatchesTheMostIntensePeakPerIonAndSumsItsTerms) {
  const std::vector<double> mz{100.0, 100.3, 200.0, 300.0};
  const std::vector<double> intensity{10.0, 40.0, 100.0, 5.0};
  // The kernels get raw pointers and a count, so the vectors stay in named variables that outlive
  // the calls.
  const SpectrumPeaks peaks{mz.data(), intensity.data(), 4, halfDalton};
  const std::vector<double> b = massesOfSinglyCharged({100.1, 250.0});
  const std::vector<double> y = massesOfSinglyCharged({200.2, 300.4});
  // Ion 100.1 has peaks 100.0 and 100.3 in its window and takes the stronger, 40; 250.0 finds
  // none. The y ions take 100 and 5, hence 105.
  const HyperscoreTerms terms = matchIons(peaks, FragmentMasses{b.data(), y.data(), 2}, 1);
  EXPECT_EQ(terms.matchedB, 1);
  EXPECT_EQ(terms.matchedY, 2);
  EXPECT_DOUBLE_EQ(terms.intensityB, 40.0);
  EXPECT_DOUBLE_EQ(terms.intensityY, 105.0);
  // lgamma(n + 1) is the logarithm of n!, so the terms are ln 1!, ln 2! and ln(1 + 40 + 105).
  EXPECT_DOUBLE_EQ(hyperscore(terms), std::lgamma(2.0) + std::lgamma(3.0) + std::log(1.0 + 145.0));
  EXPECT_EQ(hyperscore(HyperscoreTerms{}), 0.0);
}

// The merged series must be exactly the sorted ions of every charge, which
// the cross-correlation relies on to see each bin once.
TEST(SortedIons, AreEveryChargeOfBothSeriesInAscendingOrder) {
  const chemistry::ModificationRules rules;
  for (const char* residues : {"PEPTIDEK", "GK", "MCWQNHR", "G"}) {
    std::vector<double> bMasses;
    std::vector<double> yMasses;
    chemistry::fragmentNeutralMasses(residues, 0b1, rules, {}, bMasses, yMasses);
    // One length serves both series, so the b and y masses must be equally many.
    const FragmentMasses masses{bMasses.data(), yMasses.data(), static_cast<int>(bMasses.size())};
    for (int charges = 1; charges <= maxFragmentChargeLimit; ++charges) {
      std::vector<double> expected;
      std::vector<double> yIons;
      for (int charge = 1; charge <= charges; ++charge) {
        chemistry::appendFragmentIons(residues, 0b1, rules, {}, charge, expected, yIons);
      }
      expected.insert(expected.end(), yIons.begin(), yIons.end());
      std::sort(expected.begin(), expected.end());
      std::vector<double> merged(static_cast<std::size_t>(pairIonCount(masses, charges)));
      sortedIons(masses, charges, merged.data());
      // The doubles are compared exactly, so the merge must compute each ion to the same last bit
      // as appendFragmentIons, and pairIonCount must give the exact size.
      EXPECT_EQ(merged, expected) << residues << " at fragment charges 1-" << charges;
    }
  }
}

}  // namespace
}  // namespace scoring
