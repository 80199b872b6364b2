/*
 * Recomputes masses from elements and compares them with the chemistry library's tables. Residues
 * and water are summed from atom counts in Composition, while Unimod entries are summed by parsing
 * their composition text, so a mistyped table value disagrees with its own formula. The remaining
 * tests cover lookup by name and the NaN that marks a character without a residue mass.
 */
#include "chemistry/masses.h"
#include "chemistry/unimod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Monoisotopic masses of the elements (12C defines the unit).
constexpr double carbon = 12.0;
constexpr double hydrogen = 1.00782503207;
constexpr double nitrogen = 14.0030740048;
constexpr double oxygen = 15.99491461956;
constexpr double sulfur = 31.97207100;

// Atom counts in the order C, H, N, O, S, which the brace lists below rely on.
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
  // The counts are for a residue inside a chain, which is the amino acid less one water. Glycine,
  // C2H5NO2, becomes {2, 3, 1, 1, 0}: 24 + 3.02348 + 14.00307 + 15.99491 = 57.02146.
  const std::vector<Case> cases = {
      {'G', {2, 3, 1, 1, 0}},  {'A', {3, 5, 1, 1, 0}},  {'S', {3, 5, 1, 2, 0}}, {'P', {5, 7, 1, 1, 0}},
      {'V', {5, 9, 1, 1, 0}},  {'T', {4, 7, 1, 2, 0}},  {'C', {3, 5, 1, 1, 1}}, {'L', {6, 11, 1, 1, 0}},
      {'I', {6, 11, 1, 1, 0}}, {'N', {4, 6, 2, 2, 0}},  {'D', {4, 5, 1, 3, 0}}, {'Q', {5, 8, 2, 2, 0}},
      {'K', {6, 12, 2, 1, 0}}, {'E', {5, 7, 1, 3, 0}},  {'M', {5, 9, 1, 1, 1}}, {'H', {6, 7, 3, 1, 0}},
      {'F', {9, 9, 1, 1, 0}},  {'R', {6, 12, 4, 1, 0}}, {'Y', {9, 9, 1, 2, 0}}, {'W', {11, 10, 2, 1, 0}},
  };
  ASSERT_EQ(cases.size(), 20U);
  for (const auto& c : cases) {
    EXPECT_NEAR(chemistry::residueMass(c.residue), massOf(c.composition), 1e-6) << "residue " << c.residue;
  }
}

// The bound is a thousand times tighter than for the residues, so waterMass needs nine correct
// decimals.
TEST(ResidueMass, WaterAgreesWithItsComposition) { EXPECT_NEAR(chemistry::waterMass, massOf({0, 2, 0, 1, 0}), 1e-9); }

// Unimod's composition notation: "H(3) C(2) N O", "13C(4)", "N(-1)".
double massOfUnimodComposition(std::string_view composition) {
  static const std::map<std::string, double, std::less<>> elements = {
      {"H", hydrogen},    {"C", carbon},          {"N", nitrogen},        {"O", oxygen},      {"S", sulfur},
      {"P", 30.97376163}, {"13C", 13.0033548378}, {"15N", 15.0001088982}, {"18O", 17.9991610}};
  double mass = 0.0;
  std::istringstream terms{std::string(composition)};
  for (std::string term; terms >> term;) {
    // "H(3)" splits into "H" and 3, since stoi stops at the closing bracket. A bare "N" has no
    // bracket and counts once. "N(-1)" gives -1, so atoms that a modification removes are
    // subtracted. An isotope such as "13C" keeps its number as part of the map key.
    const std::size_t open = term.find('(');
    const std::string element = term.substr(0, open);
    const int count = open == std::string::npos ? 1 : std::stoi(term.substr(open + 1));
    const auto found = elements.find(element);
    if (found == elements.end()) {
      // Reported on its own, because a skipped term would only show up as an unexplained wrong
      // mass.
      ADD_FAILURE() << "unknown element " << element << " in " << composition;
      return 0.0;
    }
    mass += count * found->second;
  }
  return mass;
}

TEST(Unimod, EveryDeltaAgreesWithItsComposition) {
  for (const chemistry::UnimodEntry& entry : chemistry::unimodEntries()) {
    // Unimod lists deltas to six decimals.
    EXPECT_NEAR(entry.monoisotopicDelta, massOfUnimodComposition(entry.composition), 6e-6) << entry.name;
  }
}

TEST(Unimod, HoldsTheModificationsRunsNeed) {
  const std::vector<std::pair<std::string, int>> needed = {{"Carbamidomethyl", 4},
                                                           {"Oxidation", 35},
                                                           {"Deamidated", 7},
                                                           {"Phospho", 21},
                                                           {"Acetyl", 1},
                                                           {"Gln->pyro-Glu", 28},
                                                           {"Glu->pyro-Glu", 27},
                                                           {"Amidated", 2},
                                                           {"Methyl", 34},
                                                           {"Dimethyl", 36},
                                                           {"GlyGly", 121},
                                                           {"TMT6plex", 737},
                                                           {"TMTpro", 2016},
                                                           {"iTRAQ4plex", 214},
                                                           {"iTRAQ8plex", 730},
                                                           {"Label:13C(6)15N(2)", 259},
                                                           {"Label:13C(6)15N(4)", 267}};
  for (const auto& [name, accession] : needed) {
    const chemistry::UnimodEntry* entry = chemistry::unimodNamed(name);
    // Must stop the test here, as the next line dereferences the pointer.
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->accession, accession) << name;
    // Lookup ignores case, and both spellings must lead to the same entry, not merely to equal
    // ones.
    EXPECT_EQ(chemistry::unimodNamed("tmt6PLEX"), chemistry::unimodNamed("TMT6plex"));
  }
  EXPECT_EQ(chemistry::unimodNamed("Oxidised"), nullptr);
}

TEST(ResidueMass, IsNaNForEveryOtherCharacter) {
  const std::string standard = "GASPVTCLINDQKEMHFRYW";
  // The counter is an int because a char could not reach 256 and the loop would never end. Where
  // char is signed, codes from 128 up arrive as negative values, which residueMass must also
  // answer with NaN.
  for (int code = 0; code < 256; ++code) {
    const char residue = static_cast<char>(code);
    // Lowercase letters and B, J, O, U, X and Z are among the characters expected to have no mass.
    const bool isStandard = residue != '\0' && standard.find(residue) != std::string::npos;
    EXPECT_EQ(std::isnan(chemistry::residueMass(residue)), !isStandard) << "character code " << code;
  }
}

}  // namespace
