/*
 * Checks the text form of modified peptides and the reversal that makes decoys. The main path is a
 * round trip: residues, mask, rules and ends are written as text, and the reader gets that text
 * alone. Residues and mass must then agree with those computed directly, so the names or signed
 * numbers in brackets have to carry the deltas by themselves. Malformed text must end in an
 * exception.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "chemistry/masses.h"
#include "chemistry/modification.h"
#include "chemistry/peptide.h"
#include "chemistry/unimod.h"

namespace {

using chemistry::ModificationMask;
using chemistry::ModificationRules;
using chemistry::PeptideEnds;

// Fixed rules apply wherever their site occurs, while variable ones wait for a mask bit.
ModificationRules rulesOf(const std::vector<std::string>& fixed, const std::vector<std::string>& variable) {
  std::vector<chemistry::ModificationSpec> f;
  std::vector<chemistry::ModificationSpec> v;
  for (const std::string& spec : fixed) f.push_back(chemistry::parseModificationSpec(spec));
  for (const std::string& spec : variable) v.push_back(chemistry::parseModificationSpec(spec));
  return ModificationRules(f, v);
}

// Reversal leaves the composition alone, so the mass stays too. PEPTIDEK keeps its K and turns
// PEPTIDE into EDITPEP. With two residues there is nothing to swap, so AK is its own decoy. The
// second argument pins the first residue instead of the last.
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

// Every modification of a table: the text a peptide gets, and that text read
// back gives the residues and the mass the search computed.
TEST(ModifiedSequenceText, WritesEachModificationAndReadsBackToTheSameMass) {
  const ModificationRules deamidation = rulesOf({"Carbamidomethyl@C"}, {"Oxidation@M", "Deamidated@NQ"});
  // A letter before the anchor means either site: K^ labels each K and also the N-terminus, so an
  // N-terminal K carries the label twice.
  const ModificationRules tmt = rulesOf({"TMT6plex@K^", "Carbamidomethyl@C"}, {"Oxidation@M"});
  // An anchor before a letter means both at once: ^Q is a Q at the peptide's N-terminus. The signs
  // ^ and $ are peptide ends, [ and ] protein ends.
  const ModificationRules terminal = rulesOf({"Amidated@$"}, {"Acetyl@[", "Gln->pyro-Glu@^Q", "Phospho@STY"});
  const ModificationRules masses = rulesOf({"+10.008269@]R"}, {"+79.966331@S", "-18.010565@^E"});
  struct Case {
    const char* name;
    std::string residues;
    ModificationMask mask;
    ModificationRules rules;
    PeptideEnds ends;
    std::string expected;
  };
  // Terminal slots count as well. In ESSR the N-terminal E owns bit 0 and the two S bits 1 and 2,
  // so 0b101 changes the E and the second S. For SEK, bit 0 is the acetyl group at a protein start
  // and the phosphate on S elsewhere.
  const std::vector<Case> cases = {
      {"unmodified", "PEPTIDE", 0, {}, {}, "PEPTIDE"},
      {"every C fixed", "CAC", 0, {}, {}, "C[Carbamidomethyl]AC[Carbamidomethyl]"},
      {"oxidised M at its slot only", "MAM", 0b10, {}, {}, "MAM[Oxidation]"},
      {"N and Q deamidated", "NQNQ", 0b0110, deamidation, {}, "NQ[Deamidated]N[Deamidated]Q"},
      {"all together", "PCMNQK", 0b111, deamidation, {}, "PC[Carbamidomethyl]M[Oxidation]N[Deamidated]Q[Deamidated]K"},
      {"modifications off", "CMN", 0b11, ModificationRules::none(), {}, "CMN"},
      {"bit beyond the slots", "PEM", 0b10, {}, {}, "PEM"},
      {"TMT on the N-terminus and K", "PEPKCK", 0, tmt, {}, "[TMT6plex]-PEPK[TMT6plex]C[Carbamidomethyl]K[TMT6plex]"},
      {"TMT on an N-terminal K, twice", "KM", 0b1, tmt, {}, "[TMT6plex]-K[TMT6plex]M[Oxidation]"},
      {"C-terminal amide", "PEPTIDE", 0, terminal, {}, "PEPTIDE-[Amidated]"},
      {"protein N-terminal acetyl", "SEK", 0b1, terminal, {true, false}, "[Acetyl]-SEK-[Amidated]"},
      {"no protein terminus, no acetyl slot", "SEK", 0b1, terminal, {}, "S[Phospho]EK-[Amidated]"},
      {"pyro-Glu on N-terminal Q", "QSK", 0b1, terminal, {}, "[Gln->pyro-Glu]-QSK-[Amidated]"},
      {"masses as signed numbers", "ESSR", 0b101, masses, {false, true}, "[-18.010565]-ESS[+79.966331]R-[+10.008269]"},
  };
  for (const auto& c : cases) {
    const std::string text = chemistry::modifiedSequenceText(c.residues, c.mask, c.rules, c.ends);
    EXPECT_EQ(text, c.expected) << c.name;
    // The reader gets neither mask nor rules, so a name that it cannot resolve to the same delta
    // shows up in the mass.
    const chemistry::ReadPeptide read = chemistry::readModifiedSequence(text);
    EXPECT_EQ(read.residues, c.residues) << c.name;
    EXPECT_NEAR(read.neutralMass, chemistry::peptideNeutralMass(c.residues, c.mask, c.rules, c.ends), 1e-9) << c.name;
  }
}

// Each entry of the Unimod table, fixed on a residue and variable on both
// termini: its name in the text, and its delta in the mass read back.
TEST(ModifiedSequenceText, EveryUnimodEntryReadsBackToItsMass) {
  for (const chemistry::UnimodEntry& entry : chemistry::unimodEntries()) {
    const std::string name(entry.name);
    const ModificationRules rules = rulesOf({name + "@K"}, {name + "@^", name + "@$"});
    // One K takes the fixed modification and each terminus can take a variable one.
    const std::string residues = "PEKTIDER";
    for (const ModificationMask mask : chemistry::variableModificationMasks(residues, rules, {})) {
      const std::string text = chemistry::modifiedSequenceText(residues, mask, rules, {});
      const chemistry::ReadPeptide read = chemistry::readModifiedSequence(text);
      EXPECT_EQ(read.residues, residues) << text;
      // The fixed K counts once and each set bit once more: mask 0b11 must read back as three
      // modifications.
      EXPECT_EQ(read.modifications, 1U + static_cast<std::size_t>(std::popcount(mask))) << text;
      EXPECT_NEAR(read.neutralMass, chemistry::peptideNeutralMass(residues, mask, rules, {}), 1e-9) << text;
      EXPECT_NE(text.find("K[" + name + "]"), std::string::npos) << text;
    }
  }
}

TEST(ReadModifiedSequence, RefusesWhatIsNoPeptideText) {
  // A hyphen belongs only between the residues and a bracketed terminal modification, which rules
  // out PEP-TIDE, PEPTIDE- and [Oxidation]PEPTIDE. Lowercase letters, unknown names, an open
  // bracket and a text without residues are refused as well.
  for (const char* text : {"", "PEP-TIDE", "[Oxidation]PEPTIDE", "PEPTIDE-", "PEPM[Oxidized]", "PEPM[Oxidation", "pep",
                           "[Acetyl]-", "PEPTIDE-[Amidated]K"}) {
    EXPECT_THROW((void)chemistry::readModifiedSequence(text), std::invalid_argument) << text;
  }
}

}  // namespace
