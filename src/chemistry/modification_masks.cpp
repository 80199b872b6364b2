#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chemistry/modified_residue.h"
#include "chemistry/peptide.h"

namespace chemistry {
namespace {

std::vector<int> variableSites(std::string_view residues, const ModificationRules& rules) {
  std::vector<int> sites;
  for (std::size_t i = 0; i < residues.size(); ++i) {
    if (detail::hasVariableModification(residues[i], rules)) sites.push_back(static_cast<int>(i));
  }
  return sites;
}

std::uint64_t lowBits(int count) { return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; }

// Gosper's hack: the next larger integer with the same number of set bits,
// or 0 when there is none in 64 bits.
std::uint64_t nextSameBitCount(std::uint64_t c) {
  const int shift = std::countr_zero(c) + 1;
  if (shift >= 64) return 0;
  const std::uint64_t t = c | (c - 1);
  return (t + 1) | (((~t & (t + 1)) - 1) >> shift);
}

// Site choice bit j stands for sites[j]; sites ascend, so ascending choices
// give ascending masks.
ModificationMask maskOfChoice(std::uint64_t choice, const std::vector<int>& sites) {
  ModificationMask mask = 0;
  for (; choice != 0; choice &= choice - 1) {
    mask |= ModificationMask{1} << sites[static_cast<std::size_t>(std::countr_zero(choice))];
  }
  return mask;
}

void appendMasksWithSiteCount(int count, const std::vector<int>& sites, std::vector<ModificationMask>& masks) {
  const int siteCount = static_cast<int>(sites.size());
  const std::uint64_t last = lowBits(count) << (siteCount - count);
  for (std::uint64_t choice = lowBits(count);; choice = nextSameBitCount(choice)) {
    masks.push_back(maskOfChoice(choice, sites));
    if (choice == last) break;
  }
}

}  // namespace

std::vector<ModificationMask> variableModificationMasks(std::string_view residues, const ModificationRules& rules) {
  std::vector<ModificationMask> masks{0};
  if (residues.size() > static_cast<std::size_t>(maxModifiablePeptideLength)) return masks;
  const std::vector<int> sites = variableSites(residues, rules);
  const int maxCount = std::min(rules.maxVariablePerPeptide, static_cast<int>(sites.size()));
  for (int count = 1; count <= maxCount; ++count) appendMasksWithSiteCount(count, sites, masks);
  return masks;
}

}  // namespace chemistry
