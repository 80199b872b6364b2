#include "chemistry/masses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Monoisotopic masses of the elements (12C defines the unit).
constexpr double carbon = 12.0;
constexpr double hydrogen = 1.00782503207;
constexpr double nitrogen = 14.0030740048;
constexpr double oxygen = 15.99491461956;
constexpr double sulfur = 31.97207100;

struct Composition {
  int c, h, n, o, s;
};

double massOf(const Composition& f) {
  return f.c * carbon + f.h * hydrogen + f.n * nitrogen + f.o * oxygen + f.s * sulfur;
}

TEST(ResidueMass, AgreesWithElementalComposition) {
  struct Case {
    char residue;
    Composition composition;
  };
  const std::vector<Case> cases = {
      {'G', {2, 3, 1, 1, 0}},  {'A', {3, 5, 1, 1, 0}},  {'S', {3, 5, 1, 2, 0}},   {'P', {5, 7, 1, 1, 0}},
      {'V', {5, 9, 1, 1, 0}},  {'T', {4, 7, 1, 2, 0}},  {'C', {3, 5, 1, 1, 1}},   {'L', {6, 11, 1, 1, 0}},
      {'I', {6, 11, 1, 1, 0}}, {'N', {4, 6, 2, 2, 0}},  {'D', {4, 5, 1, 3, 0}},   {'Q', {5, 8, 2, 2, 0}},
      {'K', {6, 12, 2, 1, 0}}, {'E', {5, 7, 1, 3, 0}},  {'M', {5, 9, 1, 1, 1}},   {'H', {6, 7, 3, 1, 0}},
      {'F', {9, 9, 1, 1, 0}},  {'R', {6, 12, 4, 1, 0}}, {'Y', {9, 9, 1, 2, 0}},   {'W', {11, 10, 2, 1, 0}},
  };
  ASSERT_EQ(cases.size(), 20U);
  for (const auto& c : cases) {
    EXPECT_NEAR(chemistry::residueMass(c.residue), massOf(c.composition), 1e-6) << "residue " << c.residue;
  }
}

TEST(ResidueMass, ConstantsAgreeWithTheirCompositions) {
  struct Case {
    const char* name;
    double constant;
    Composition composition;
  };
  // Deamidation replaces NH2 by OH: +O -N -H.
  const std::vector<Case> cases = {
      {"water", chemistry::waterMass, {0, 2, 0, 1, 0}},
      {"carbamidomethyl", chemistry::carbamidomethylDelta, {2, 3, 1, 1, 0}},
      {"oxidation", chemistry::oxidationDelta, {0, 0, 0, 1, 0}},
      {"deamidation", chemistry::deamidationDelta, {0, -1, -1, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.constant, massOf(c.composition), 1e-6) << c.name;
}

TEST(ResidueMass, IsNaNForEveryOtherCharacter) {
  const std::string standard = "GASPVTCLINDQKEMHFRYW";
  for (int code = 0; code < 256; ++code) {
    const char residue = static_cast<char>(code);
    const bool isStandard = residue != '\0' && standard.find(residue) != std::string::npos;
    EXPECT_EQ(std::isnan(chemistry::residueMass(residue)), !isStandard) << "character code " << code;
  }
}

}  // namespace
