/*
 * Compares PeptideForms, which works out all forms of a peptide in one assign call, with the
 * slower route of listing the masks and computing each mass on its own. Both must give the same
 * masks in the same order and bit-identical masses. One PeptideForms object is reused across many
 * peptides, rules and protein ends, so anything left over from an earlier assign would show as a
 * mismatch. Hand-picked cases come first, then random peptides.
 */
#include "chemistry/peptide_forms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chemistry/peptide.h"

namespace {

using chemistry::ModificationRules;
using chemistry::PeptideEnds;

ModificationRules rulesOf(const std::vector<std::string>& fixed, const std::vector<std::string>& variable,
                          int maxPerPeptide) {
  std::vector<chemistry::ModificationSpec> fixedSpecs;
  std::vector<chemistry::ModificationSpec> variableSpecs;
  for (const std::string& spec : fixed) fixedSpecs.push_back(chemistry::parseModificationSpec(spec));
  for (const std::string& spec : variable) variableSpecs.push_back(chemistry::parseModificationSpec(spec));
  return ModificationRules(fixedSpecs, variableSpecs, maxPerPeptide);
}

// The index compares these masses exactly, so equal means the same bits.
void expectTheReferenceForms(chemistry::PeptideForms& forms, const std::string& residues,
                             const ModificationRules& rules, PeptideEnds ends) {
  forms.assign(residues, rules, ends);
  const std::vector<chemistry::ModificationMask> masks = chemistry::variableModificationMasks(residues, rules, ends);
  // Stops before the loop, which would otherwise read forms that do not exist.
  ASSERT_EQ(forms.size(), masks.size()) << residues;
  for (std::size_t f = 0; f < masks.size(); ++f) {
    ASSERT_EQ(forms.mask(f), masks[f]) << residues << " form " << f;
    const double expected = chemistry::peptideNeutralMass(residues, masks[f], rules, ends);
    // Floating-point sums depend on the order of additions, so a faster way of summing must still
    // round to the same result. Comparing bits also lets two identical NaN values match, which ==
    // would not.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(forms.neutralMass(f)), std::bit_cast<std::uint64_t>(expected))
        << residues << " mask " << masks[f] << ": " << forms.neutralMass(f) << " against " << expected;
  }
}

TEST(PeptideForms, GiveTheMasksAndTheBitsOfTheMassesOneFormAtATimeGives) {
  std::vector<std::string> nineOnS;
  // Gives "+1.001@S" up to "+9.001@S", nine distinct choices for each S.
  for (int k = 1; k <= 9; ++k) nineOnS.push_back("+" + std::to_string(k) + ".001@S");
  struct Case {
    const char* name;
    ModificationRules rules;
  };
  const std::vector<Case> cases = {
      {"the defaults", rulesOf({"Carbamidomethyl@C"}, {"Oxidation@M"}, 3)},
      {"none variable", rulesOf({"Carbamidomethyl@C"}, {}, 3)},
      {"termini, fixed and variable on one amine",
       rulesOf({"TMT6plex@K^"}, {"Acetyl@[", "Acetyl@^", "Amidated@]", "Oxidation@M"}, 3)},
      {"a peptide C-terminus", rulesOf({}, {"Methyl@$", "Phospho@STY", "Deamidated@NQ"}, 4)},
      {"two variable on one residue", rulesOf({}, {"Phospho@S", "+1@S", "Oxidation@M"}, 2)},
      {"nine on one residue: too many for a table", rulesOf({}, nineOnS, 2)},
  };
  // The 70 M exceed 64 slots where M can be oxidised, which leaves only mask 0. MAXIMUM contains X
  // and U, for which chemistry::residueMass gives NaN.
  const std::vector<std::string> peptides = {
      "PEPTIDEK", "MPEPTIDEK", "MSSMCK", "SAS", "KMSTYNQM", "S", "M", "CCCCK", "MAXIMUM", std::string(70, 'M') + "K",
  };
  // All four combinations, since protein-terminal specs such as Acetyl@[ and Amidated@] add slots
  // only at the matching end.
  const std::vector<PeptideEnds> ends = {{false, false}, {true, false}, {false, true}, {true, true}};
  chemistry::PeptideForms forms;  // one object throughout, as the index reuses it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& residues : peptides) {
      for (const PeptideEnds end : ends) expectTheReferenceForms(forms, residues, c.rules, end);
    }
  }
}

TEST(PeptideForms, GiveTheReferenceFormsOfRandomPeptidesInTurn) {
  const ModificationRules rules =
      rulesOf({"Carbamidomethyl@C"}, {"Oxidation@M", "Phospho@STY", "Acetyl@[", "Deamidated@NQ"}, 3);
  // The fixed seed repeats the same peptides on each run, though the distributions may give other
  // values with another standard library.
  std::mt19937 random(7);
  // The 20 standard residues plus two more M and one more S, so M comes up 3 times in 23 and
  // peptides with several sites are common.
  const std::string alphabet = "ACDEFGHIKLMNPQRSTVWYMMS";
  chemistry::PeptideForms forms;
  for (int k = 0; k < 2000; ++k) {
    std::string residues(std::uniform_int_distribution<std::size_t>(1, 30)(random), 'A');
    for (char& r : residues) r = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    // Multiples of 3 lie at the protein's start and multiples of 5 at its end, so k = 15 has both
    // and k = 1 neither.
    expectTheReferenceForms(forms, residues, rules, {k % 3 == 0, k % 5 == 0});
  }
}

}  // namespace
