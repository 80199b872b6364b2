#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemistry/peptide.h"

namespace {

using chemistry::ModificationMask;
using chemistry::ModificationRules;

TEST(ReversedDecoy, KeepsTheCTerminalResidue) {
  struct Case {
    std::string target;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"PEPTIDEK", "EDITPEPK"}, {"", ""}, {"K", "K"}, {"AK", "AK"}, {"GAK", "AGK"}, {"ACDR", "DCAR"},
  };
  for (const auto& c : cases) EXPECT_EQ(chemistry::reversedDecoy(c.target), c.expected) << '"' << c.target << '"';
  const std::vector<Case> keepingTheFirst = {
      {"KPEPTIDE", "KEDITPEP"}, {"", ""}, {"K", "K"}, {"DA", "DA"}, {"DAG", "DGA"}};
  for (const auto& c : keepingTheFirst) EXPECT_EQ(chemistry::reversedDecoy(c.target, true), c.expected) << c.target;
}

TEST(ModifiedSequenceText, Cases) {
  ModificationRules deamidation;
  deamidation.deamidatedAsparagineGlutamine = true;
  ModificationRules none;
  none.carbamidomethylCysteine = false;
  none.oxidisedMethionine = false;
  struct Case {
    const char* name;
    std::string residues;
    ModificationMask mask;
    ModificationRules rules;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unmodified", "PEPTIDE", 0, {}, "PEPTIDE"},
      {"every C fixed", "CAC", 0, {}, "C[Carbamidomethyl]AC[Carbamidomethyl]"},
      {"oxidised M at its bit only", "MAM", 0b100, {}, "MAM[Oxidation]"},
      {"N and Q deamidated", "NQNQ", 0b0110, deamidation, "NQ[Deamidated]N[Deamidated]Q"},
      {"all together", "PCMNQK", 0b11100, deamidation, "PC[Carbamidomethyl]M[Oxidation]N[Deamidated]Q[Deamidated]K"},
      {"modifications off", "CMN", 0b110, none, "CMN"},
      {"bit on a residue without a modification", "PEM", 0b011, {}, "PEM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chemistry::modifiedSequenceText(c.residues, c.mask, c.rules), c.expected) << c.name;
  }
}

}  // namespace
