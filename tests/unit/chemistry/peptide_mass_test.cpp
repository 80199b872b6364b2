/*
 * Checks peptide mass arithmetic against hand sums, published values and sums rebuilt residue by
 * residue. A test starts from a residue string, a bit mask of variable modifications and a rule
 * set, then asks for the neutral mass, for one residue's mass or for the b and y fragment series.
 * Expectations written as decimals are compared within a tolerance. Sums rebuilt from the
 * library's own residue masses are compared with EXPECT_EQ, so the order of the floating-point
 * additions is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "chemistry/masses.h"
#include "chemistry/peptide.h"

namespace {

using chemistry::ModificationMask;
using chemistry::ModificationRules;
using chemistry::protonMass;

// Mask bits count the residues that can take a variable modification, from left to right, and not
// string positions or rules. In NQ the N owns bit 0 and the Q bit 1, so mask 0b10 deamidates Q
// alone.
ModificationRules withDeamidation() {
  return ModificationRules(
      {chemistry::parseModificationSpec("Carbamidomethyl@C")},
      {chemistry::parseModificationSpec("Oxidation@M"), chemistry::parseModificationSpec("Deamidated@NQ")});
}

// Differs from a default rule set: the cases below that pass {} still get 57.021464 on C and can
// oxidise M.
ModificationRules withoutModifications() { return ModificationRules::none(); }

// Neither end touches a protein terminus, so rules bound to a protein end find no place in tests
// that use this.
constexpr chemistry::PeptideEnds inside{};

TEST(PeptideNeutralMass, Cases) {
  struct Case {
    const char* name;
    std::string residues;
    ModificationMask mask;
    ModificationRules rules;
    double expected;
  };
  // Hand sums from the residue table, water 18.0105646837:
  //   PEPTIDE  2*97.05276385 + 2*129.04259309 + 101.04767847 + 113.08406398 + 115.02694303 + water
  //   ACDEFK   71.03711379 + 103.00918478 + 57.021464 + 115.02694303 + 129.04259309 + 147.06841391
  //            + 128.09496302 + water
  //   GAMER    57.02146372 + 71.03711379 + 131.04048491 + 15.994915 + 129.04259309 + 156.10111102 + water
  //   NQ       114.04292744 + 128.05857751 + 0.984016 (Q deamidated) + water
  const std::vector<Case> cases = {
      {"PEPTIDE", "PEPTIDE", 0, {}, 799.3599640437},
      {"carbamidomethyl C", "ACDEFK", 0, {}, 768.3112403037},
      {"C without the fixed modification", "ACDEFK", 0, withoutModifications(), 768.3112403037 - 57.021464},
      {"oxidised M", "GAMER", 0b1, {}, 578.2482462137},
      {"M unmodified", "GAMER", 0, {}, 578.2482462137 - 15.994915},
      {"mask bit on M with oxidation off", "GAMER", 0b1, withoutModifications(), 578.2482462137 - 15.994915},
      {"mask bit beyond the slots", "GAMER", 0b10, {}, 578.2482462137 - 15.994915},
      {"deamidated Q", "NQ", 0b10, withDeamidation(), 114.04292744 + 128.05857751 + 0.984016 + 18.0105646837},
      {"empty peptide is water", "", 0, {}, chemistry::waterMass},
  };
  // The mass without the fixed modification is the full sum less one delta: 768.3112403037 -
  // 57.021464 = 711.2897763037.
  for (const auto& c : cases) {
    EXPECT_NEAR(chemistry::peptideNeutralMass(c.residues, c.mask, c.rules, inside), c.expected, 1e-6) << c.name;
  }
  // The published figure has four decimals, hence the wider tolerance; 799.35996 differs from it
  // by about 0.00004.
  EXPECT_NEAR(chemistry::peptideNeutralMass("PEPTIDE", 0, {}, inside), 799.3600, 1e-4);  // published value
}

// Floating-point addition is not associative, so equality holds only if the library also adds from
// index 0 upwards and puts the water on last.
TEST(PeptideNeutralMass, IsTheIndexOrderSumPlusWaterBitForBit) {
  const std::string residues = "MCWAGSPVTLNDQKEHFRYIMCNQ";
  const ModificationRules rules = withDeamidation();
  // The residues with a slot are M N Q M N Q in reading order. Bits 0, 2 and 3 modify the first M,
  // the first Q and the second M; bit 20 lies past the six slots.
  const ModificationMask mask = 0b1101 | (ModificationMask{1} << 20);
  double sum = 0.0;
  // The whole string is passed for each index because a residue's slot number depends on the
  // modifiable residues before it.
  for (std::size_t i = 0; i < residues.size(); ++i)
    sum += chemistry::modifiedResidueMass(residues, mask, i, rules, inside);
  EXPECT_EQ(chemistry::peptideNeutralMass(residues, mask, rules, inside), sum + chemistry::waterMass);
}

// NaN survives addition, so one residue without a mass, wherever it stands, turns the whole sum
// into NaN.
TEST(PeptideNeutralMass, IsNaNWhenAResidueHasNoMass) {
  for (const char* residues : {"PEPXIDE", "BEPTIDE", "PEPTIDEZ", "pEPTIDE", "PEP*IDE", "UOJ"}) {
    EXPECT_TRUE(std::isnan(chemistry::peptideNeutralMass(residues, 0, {}, inside))) << residues;
  }
  EXPECT_TRUE(std::isnan(chemistry::modifiedResidueMass("PXP", 0, 1, {}, inside)));
  // The unknown X at index 1 leaves its neighbour's mass usable, as the lookup concerns one
  // residue.
  EXPECT_FALSE(std::isnan(chemistry::modifiedResidueMass("PXP", 0, 2, {}, inside)));
}

// The index is a string position while the mask counts slots: in AM the A has no slot, so bit 0
// belongs to the M at index 1.
TEST(ModifiedResidueMass, AddsTheDeltasThatApply) {
  struct Case {
    const char* name;
    std::string residues;
    ModificationMask mask;
    std::size_t index;
    ModificationRules rules;
    double expected;
  };
  const std::vector<Case> cases = {
      {"C fixed", "AC", 0, 1, {}, 103.00918478 + 57.021464},
      {"C fixed off", "AC", 0, 1, withoutModifications(), 103.00918478},
      {"M oxidised", "AM", 0b1, 1, {}, 131.04048491 + 15.994915},
      {"M bit beyond the slots", "AM", 0b10, 1, {}, 131.04048491},
      {"N deamidated", "N", 0b1, 0, withDeamidation(), 114.04292744 + 0.984016},
      {"N with deamidation off", "N", 0b1, 0, {}, 114.04292744},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(chemistry::modifiedResidueMass(c.residues, c.mask, c.index, c.rules, inside), c.expected, 1e-9)
        << c.name;
  }
}

// Both series run from the shortest fragment up: b[0] is b1 from the N-terminus and y[0] is y1
// from the C-terminus. A peptide of n residues has n - 1 of each.
struct Ions {
  std::vector<double> b, y;
};

Ions fragmentIons(const std::string& residues, ModificationMask mask, const ModificationRules& rules, int charge) {
  Ions ions;
  chemistry::appendFragmentIons(residues, mask, rules, inside, charge, ions.b, ions.y);
  return ions;
}

TEST(FragmentIons, PublishedValuesOfPeptide) {
  const Ions ions = fragmentIons("PEPTIDE", 0, {}, 1);
  ASSERT_EQ(ions.b.size(), 6U);
  ASSERT_EQ(ions.y.size(), 6U);
  // b2 is P + E + proton: 97.0528 + 129.0426 + 1.0073 = 227.1026. y1 below is E + water + proton.
  EXPECT_NEAR(ions.b[1], 227.1026, 1e-4);
  EXPECT_NEAR(ions.y[0], 148.0604, 1e-4);
  // b1 = P + proton, y6 = EPTIDE + water + proton, from the residue table.
  EXPECT_NEAR(ions.b[0], 97.05276385 + protonMass, 1e-9);
  EXPECT_NEAR(ions.y[5], 799.3599640437 - 97.05276385 + protonMass, 1e-9);
}

TEST(FragmentIons, DoublyChargedPeptide) {
  const Ions ions = fragmentIons("PEPTIDE", 0, {}, 2);
  ASSERT_EQ(ions.b.size(), 6U);
  // (PE + 2 proton) / 2 and (DE + water + 2 proton) / 2 from the table.
  EXPECT_NEAR(ions.b[1], 114.0549549366, 1e-9);
  EXPECT_NEAR(ions.y[1], 132.0473268685, 1e-9);
  // A singly charged value already holds one proton, so one more and a halving give charge 2. For
  // b2: (227.1026 + 1.0073) / 2 = 114.0550.
  const Ions singly = fragmentIons("PEPTIDE", 0, {}, 1);
  for (std::size_t i = 0; i < ions.b.size(); ++i) {
    EXPECT_NEAR(ions.b[i], (singly.b[i] + protonMass) / 2, 1e-9) << "b" << i + 1;
    EXPECT_NEAR(ions.y[i], (singly.y[i] + protonMass) / 2, 1e-9) << "y" << i + 1;
  }
}

// A cut splits the peptide into b(i) and y(n - i), which together hold all residues, one water and
// two protons. For PEPTIDE and i = 2 that pairs b[1] with y[4].
TEST(FragmentIons, BAndYAreComplementary) {
  struct Case {
    std::string residues;
    ModificationMask mask;
    ModificationRules rules;
  };
  // In NQCNQ the C has no slot, so mask 0b11011 modifies the first N and both Q; its highest bit
  // lies past the four slots.
  const std::vector<Case> cases = {
      {"PEPTIDE", 0, {}},
      {"ACMDEFGHIKLMNPQRSTVWY", 0b11, {}},
      {"NQCNQ", 0b11011, withDeamidation()},
  };
  for (const auto& c : cases) {
    const Ions ions = fragmentIons(c.residues, c.mask, c.rules, 1);
    const std::size_t n = c.residues.size();
    ASSERT_EQ(ions.b.size(), n - 1) << c.residues;
    ASSERT_EQ(ions.y.size(), n - 1) << c.residues;
    const double total = chemistry::peptideNeutralMass(c.residues, c.mask, c.rules, inside) + 2 * protonMass;
    for (std::size_t i = 1; i < n; ++i) {
      EXPECT_NEAR(ions.b[i - 1] + ions.y[n - i - 1], total, 1e-9) << c.residues << " b" << i;
    }
  }
}

TEST(FragmentIons, SumsRunFromTheirTerminusBitForBit) {
  const std::string residues = "MCWAGSPVTLNDQKEHFRYIM";
  const ModificationRules rules;
  const ModificationMask mask = 0b11;  // both M
  const Ions ions = fragmentIons(residues, mask, rules, 3);
  // Division by 3 rounds, unlike halving, so adding the protons before or after dividing can
  // differ in the last bits.
  const double z = 3;
  double prefix = 0.0;
  double suffix = 0.0;
  const std::size_t n = residues.size();
  for (std::size_t i = 1; i < n; ++i) {
    prefix += chemistry::modifiedResidueMass(residues, mask, i - 1, rules, inside);
    // The suffix grows from the C-terminus. Taking it as the total less the prefix would round
    // differently and fail the exact comparison.
    suffix += chemistry::modifiedResidueMass(residues, mask, n - i, rules, inside);
    EXPECT_EQ(ions.b[i - 1], (prefix + z * protonMass) / z) << "b" << i;
    EXPECT_EQ(ions.y[i - 1], (suffix + chemistry::waterMass + z * protonMass) / z) << "y" << i;
  }
}

// Every form of peptides with modifications inside, on the ends and two on
// one residue: the b and y sums are those of the walk's residue masses.
TEST(FragmentNeutralMasses, SumTheWalksResidueMassesForEveryForm) {
  const ModificationRules rules(
      {chemistry::parseModificationSpec("Carbamidomethyl@C")},
      {chemistry::parseModificationSpec("Oxidation@M"), chemistry::parseModificationSpec("Phospho@STY"),
       chemistry::parseModificationSpec("+1@S"), chemistry::parseModificationSpec("Acetyl@["),
       chemistry::parseModificationSpec("Amidated@]")},
      3);
  std::vector<double> b;
  std::vector<double> y;
  for (const std::string residues : {"MSCMYK", "SMMS", "PEPTIDEK", "MS"}) {
    for (const chemistry::PeptideEnds ends : {inside, chemistry::PeptideEnds{true, true}}) {
      // A mask has meaning only together with the residues, rules and ends it was listed for:
      // protein-end modifications add slots when the ends are true and so renumber the bits.
      for (const ModificationMask mask : chemistry::variableModificationMasks(residues, rules, ends)) {
        // The vectors are reused across forms and still hold n - 1 values after each call, so this
        // function replaces their content where appendFragmentIons adds to it.
        chemistry::fragmentNeutralMasses(residues, mask, rules, ends, b, y);
        const std::size_t n = residues.size();
        ASSERT_EQ(b.size(), n - 1);
        double prefix = 0.0;
        double suffix = 0.0;
        for (std::size_t i = 1; i < n; ++i) {
          prefix += chemistry::modifiedResidueMass(residues, mask, i - 1, rules, ends);
          suffix += chemistry::modifiedResidueMass(residues, mask, n - i, rules, ends);
          EXPECT_EQ(b[i - 1], prefix) << residues << " mask " << mask << " b" << i;
          EXPECT_EQ(y[i - 1], suffix + chemistry::waterMass) << residues << " mask " << mask << " y" << i;
        }
      }
    }
  }
}

TEST(FragmentIons, AppendsAndSkipsWhatHasNoIons) {
  std::vector<double> b{-1.0};
  std::vector<double> y{-2.0};
  chemistry::appendFragmentIons("GK", 0, {}, inside, 1, b, y);
  EXPECT_EQ(b.size(), 2U);
  EXPECT_EQ(b.front(), -1.0);
  EXPECT_EQ(y.size(), 2U);
  EXPECT_EQ(y.front(), -2.0);
  for (const char* residues : {"", "K"}) {
    // A fragment needs a bond to break, which neither text has. For the empty one, n - 1 in an
    // unsigned type would wrap to a huge count.
    chemistry::appendFragmentIons(residues, 0, {}, inside, 1, b, y);
    EXPECT_EQ(b.size(), 2U) << '"' << residues << '"';
    EXPECT_EQ(y.size(), 2U) << '"' << residues << '"';
  }
  chemistry::appendFragmentIons("GK", 0, {}, inside, 0, b, y);  // no m/z at charge 0
  EXPECT_EQ(b.size(), 2U);
}

}  // namespace
