#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <string>
#include <vector>

#include "chemistry/peptide.h"

namespace {

using chemistry::ModificationMask;
using chemistry::ModificationRules;

ModificationRules rulesOf(bool oxidation, bool deamidation, int maxPerPeptide) {
  ModificationRules rules;
  rules.oxidisedMethionine = oxidation;
  rules.deamidatedAsparagineGlutamine = deamidation;
  rules.maxVariablePerPeptide = maxPerPeptide;
  return rules;
}

TEST(VariableModificationMasks, Cases) {
  struct Case {
    const char* name;
    std::string residues;
    ModificationRules rules;
    std::vector<ModificationMask> expected;
  };
  const std::vector<Case> cases = {
      {"M sites 0 2 4, max 2", "MAMAM", rulesOf(true, false, 2), {0, 0b1, 0b100, 0b10000, 0b101, 0b10001, 0b10100}},
      {"max 1", "MAMAM", rulesOf(true, false, 1), {0, 0b1, 0b100, 0b10000}},
      {"max 0", "MAMAM", rulesOf(true, false, 0), {0}},
      {"negative max", "MAMAM", rulesOf(true, false, -3), {0}},
      {"max above site count", "MAM", rulesOf(true, false, 9), {0, 0b1, 0b100, 0b101}},
      {"N and Q with M", "MNQ", rulesOf(true, true, 3), {0, 0b1, 0b10, 0b100, 0b11, 0b101, 0b110, 0b111}},
      {"N and Q off", "MNQ", rulesOf(true, false, 3), {0, 0b1}},
      {"only N and Q", "MNQ", rulesOf(false, true, 3), {0, 0b10, 0b100, 0b110}},
      {"no sites", "PEPTIDE", rulesOf(true, true, 2), {0}},
      {"empty", "", rulesOf(true, true, 2), {0}},
      {"C is fixed, not a site", "CCC", rulesOf(true, true, 2), {0}},
      {"longer than 64", std::string(65, 'M'), rulesOf(true, false, 2), {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(chemistry::variableModificationMasks(c.residues, c.rules), c.expected) << c.name;
}

// Mask 0 first, then by number of sites, then ascending value, with no repeats.
void expectOrdered(const std::vector<ModificationMask>& masks) {
  ASSERT_FALSE(masks.empty());
  EXPECT_EQ(masks.front(), 0U);
  for (std::size_t i = 1; i < masks.size(); ++i) {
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
  const std::vector<Case> cases = {
      {50, 2, 1 + 50 + 1225, (ModificationMask{1} << 49) | (ModificationMask{1} << 48)},
      {64, 1, 1 + 64, ModificationMask{1} << 63},
      {64, 2, 1 + 64 + 2016, (ModificationMask{1} << 63) | (ModificationMask{1} << 62)},
      {64, 3, 1 + 64 + 2016 + 41664, (ModificationMask{7} << 61)},
  };
  for (const auto& c : cases) {
    const auto masks =
        chemistry::variableModificationMasks(std::string(static_cast<std::size_t>(c.length), 'M'),
                                             rulesOf(true, false, c.maxPerPeptide));
    ASSERT_EQ(masks.size(), c.count) << c.length << " M, max " << c.maxPerPeptide;
    EXPECT_EQ(masks.back(), c.last) << c.length << " M, max " << c.maxPerPeptide;
    expectOrdered(masks);
  }
}

TEST(VariableModificationMasks, SiteAtTheLastModifiablePosition) {
  const auto masks = chemistry::variableModificationMasks(std::string(63, 'A') + "M", rulesOf(true, false, 64));
  EXPECT_EQ(masks, (std::vector<ModificationMask>{0, ModificationMask{1} << 63}));
}

}  // namespace
