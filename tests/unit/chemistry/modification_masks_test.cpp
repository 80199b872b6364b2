/*
 * Checks which combinations of variable modifications a peptide may carry. Rules are built from
 * spec texts, and variableModificationMasks numbers each possible placement as a slot, then
 * returns one bit mask per allowed combination, with mask 0 for the peptide without variable
 * modifications. The tests compare whole lists for small peptides, and counts, last mask and order
 * for large ones. Whether the peptide touches an end of its protein decides if protein-terminal
 * slots exist.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <string>
#include <vector>

#include "chemistry/peptide.h"

namespace {

using chemistry::ModificationMask;
using chemistry::ModificationRules;

// The fixed modification on C is there in every case, to show that it never takes up a slot.
ModificationRules rulesOf(bool oxidation, bool deamidation, int maxPerPeptide) {
  std::vector<chemistry::ModificationSpec> variable;
  if (oxidation) variable.push_back(chemistry::parseModificationSpec("Oxidation@M"));
  if (deamidation) variable.push_back(chemistry::parseModificationSpec("Deamidated@NQ"));
  return ModificationRules({chemistry::parseModificationSpec("Carbamidomethyl@C")}, variable, maxPerPeptide);
}

ModificationRules variableOnly(std::vector<std::string> specs, int maxPerPeptide = 2) {
  std::vector<chemistry::ModificationSpec> variable;
  for (const std::string& spec : specs) variable.push_back(chemistry::parseModificationSpec(spec));
  return ModificationRules({}, variable, maxPerPeptide);
}

// The two flags say whether the peptide sits at the protein's start and at its end. The empty
// braces mean neither.
constexpr chemistry::PeptideEnds inside{};
constexpr chemistry::PeptideEnds proteinStart{true, false};

TEST(VariableModificationMasks, Cases) {
  struct Case {
    const char* name;
    std::string residues;
    ModificationRules rules;
    // Exact order is part of the expectation: fewer sites first, then ascending value.
    std::vector<ModificationMask> expected;
  };
  // MAMAM has slots 0, 1 and 2 for its three M, and a maximum of 2 leaves out 0b111. In SAS each S
  // has two slots, 0 and 1 for the first, 2 and 3 for the second. Masks 0b11 and 0b1100 would put
  // both modifications on one S, so of six pairs four remain. A mask has 64 bits, so a peptide
  // with 65 slots gets mask 0 alone.
  const std::vector<Case> cases = {
      {"M slots 0 1 2, max 2", "MAMAM", rulesOf(true, false, 2), {0, 0b1, 0b10, 0b100, 0b11, 0b101, 0b110}},
      {"max 1", "MAMAM", rulesOf(true, false, 1), {0, 0b1, 0b10, 0b100}},
      {"max 0", "MAMAM", rulesOf(true, false, 0), {0}},
      {"negative max", "MAMAM", rulesOf(true, false, -3), {0}},
      {"max above slot count", "MAM", rulesOf(true, false, 9), {0, 0b1, 0b10, 0b11}},
      {"N and Q with M", "MNQ", rulesOf(true, true, 3), {0, 0b1, 0b10, 0b100, 0b11, 0b101, 0b110, 0b111}},
      {"N and Q off", "MNQ", rulesOf(true, false, 3), {0, 0b1}},
      {"only N and Q", "MNQ", rulesOf(false, true, 3), {0, 0b1, 0b10, 0b11}},
      {"no sites", "PEPTIDE", rulesOf(true, true, 2), {0}},
      {"empty", "", rulesOf(true, true, 2), {0}},
      {"C is fixed, not a site", "CCC", rulesOf(true, true, 2), {0}},
      {"more than 64 slots", std::string(65, 'M'), rulesOf(true, false, 2), {0}},
      {"64 slots in a longer peptide", std::string(64, 'M') + "AAAA", rulesOf(true, false, 1),
       [] {
         std::vector<ModificationMask> masks{0};
         // The 1 must have the mask's own type, since shifting a plain int this far is undefined.
         for (int k = 0; k < 64; ++k) masks.push_back(ModificationMask{1} << k);
         return masks;
       }()},
      {"two variable modifications on one residue, never both",
       "SAS",
       variableOnly({"Phospho@S", "+1@S"}),
       {0, 0b1, 0b10, 0b100, 0b1000, 0b101, 0b110, 0b1001, 0b1010}},
      {"N-terminus and its residue are two sites",
       "QK",
       variableOnly({"Gln->pyro-Glu@^Q", "Deamidated@Q"}),
       {0, 0b1, 0b10, 0b11}},
      {"restricted terminus elsewhere", "KQ", variableOnly({"Gln->pyro-Glu@^Q"}), {0}},
      {"protein terminus away from one", "MK", variableOnly({"Acetyl@["}), {0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chemistry::variableModificationMasks(c.residues, c.rules, inside), c.expected) << c.name;
}

// Mask 0 first, then by number of sites, then ascending value, with no repeats.
void expectOrdered(const std::vector<ModificationMask>& masks) {
  // An ASSERT here leaves only this helper, but it must come before front(), which needs a
  // non-empty vector.
  ASSERT_FALSE(masks.empty());
  EXPECT_EQ(masks.front(), 0U);
  for (std::size_t i = 1; i < masks.size(); ++i) {
    // The number of set bits is the number of modified sites. So 0b100 comes before 0b11 although
    // its value is larger, and the strict comparison also rules out repeats.
    const int before = std::popcount(masks[i - 1]);
    const int after = std::popcount(masks[i]);
    EXPECT_TRUE(before < after || (before == after && masks[i - 1] < masks[i])) << "at " << i;
  }
}

TEST(VariableModificationMasks, CountsAndOrderOfManySites) {
  struct Case {
    int length;
    int maxPerPeptide;
    std::size_t count;
    ModificationMask last;
  };
  // The sums count the ways to choose 0, 1, 2 or 3 sites: 50 * 49 / 2 = 1225, 64 * 63 / 2 = 2016
  // and 64 * 63 * 62 / 6 = 41664. The last mask holds the highest slots, so 7 << 61 sets bits 61,
  // 62 and 63.
  const std::vector<Case> cases = {
      {50, 2, 1 + 50 + 1225, (ModificationMask{1} << 49) | (ModificationMask{1} << 48)},
      {64, 1, 1 + 64, ModificationMask{1} << 63},
      {64, 2, 1 + 64 + 2016, (ModificationMask{1} << 63) | (ModificationMask{1} << 62)},
      {64, 3, 1 + 64 + 2016 + 41664, (ModificationMask{7} << 61)},
  };
  for (const auto& c : cases) {
    const auto masks = chemistry::variableModificationMasks(std::string(static_cast<std::size_t>(c.length), 'M'),
                                                            rulesOf(true, false, c.maxPerPeptide), inside);
    ASSERT_EQ(masks.size(), c.count) << c.length << " M, max " << c.maxPerPeptide;
    EXPECT_EQ(masks.back(), c.last) << c.length << " M, max " << c.maxPerPeptide;
    expectOrdered(masks);
  }
}

TEST(VariableModificationMasks, SlotCountsSitesNotPositions) {
  // The M is the 64th residue but the only site, so it gets slot 0 and its mask is 1. A slot
  // number is therefore no index into the sequence.
  const auto masks = chemistry::variableModificationMasks(std::string(63, 'A') + "M", rulesOf(true, false, 64), inside);
  EXPECT_EQ(masks, (std::vector<ModificationMask>{0, 1}));
}

TEST(VariableModificationMasks, ProteinTerminalSlotsAtAProteinsEnd) {
  // The same peptide and rule give only mask 0 in the table above, where the peptide lies inside
  // the protein.
  EXPECT_EQ(chemistry::variableModificationMasks("MK", variableOnly({"Acetyl@["}), proteinStart),
            (std::vector<ModificationMask>{0, 1}));
  // Slot 0 is the peptide N-terminus's TMT, slot 1 the protein's acetyl: one amine.
  EXPECT_EQ(chemistry::variableModificationMasks("MK", variableOnly({"Acetyl@[", "TMT6plex@^"}), proteinStart),
            (std::vector<ModificationMask>{0, 1, 2}));
  // The second flag opens the protein C-terminus in the same way. Mask 3 is missing from the list
  // before this one because two modifications cannot share the amine, even though the maximum of 2
  // would allow it.
  EXPECT_EQ(chemistry::variableModificationMasks("MK", variableOnly({"Acetyl@]"}), {false, true}),
            (std::vector<ModificationMask>{0, 1}));
}

}  // namespace
