#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chemistry/modification.h"
#include "chemistry/peptide.h"

namespace chemistry {
namespace {

std::uint64_t lowBits(int count) { return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; }

// Gosper's hack: the next larger integer with the same number of set bits,
// or 0 when there is none in 64 bits.
std::uint64_t nextSameBitCount(std::uint64_t c) {
  const int shift = std::countr_zero(c) + 1;
  if (shift >= 64) return 0;
  const std::uint64_t t = c | (c - 1);
  return (t + 1) | (((~t & (t + 1)) - 1) >> shift);
}

using Slots = std::vector<ModificationRules::Slot>;

// Two slots on one site (one terminus, or one residue with two variable
// modifications) cannot both be taken. The slots of a site are adjacent, so
// comparing each taken slot with the one taken before it is enough.
bool takesOneSiteTwice(ModificationMask mask, const Slots& slots) {
  std::size_t previous = slots.size();
  for (ModificationMask rest = mask; rest != 0; rest &= rest - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(rest));
    if (previous != slots.size() && sharesSite(slots[previous], slots[k])) return true;
    previous = k;
  }
  return false;
}

void appendMasksWithSlotCount(int count, const Slots& slots, std::vector<ModificationMask>& masks) {
  const int slotCount = static_cast<int>(slots.size());
  const std::uint64_t last = lowBits(count) << (slotCount - count);
  for (std::uint64_t choice = lowBits(count);; choice = nextSameBitCount(choice)) {
    if (!takesOneSiteTwice(choice, slots)) masks.push_back(choice);
    if (choice == last) break;
  }
}

}  // namespace

void variableModificationMasks(std::string_view residues, const ModificationRules& rules, PeptideEnds ends,
                               std::vector<ModificationRules::Slot>& slots, std::vector<ModificationMask>& masks) {
  masks.assign(1, 0);
  slots.clear();
  if (rules.variable().empty()) return;
  rules.slotsOf(residues, ends, slots);
  if (slots.size() > static_cast<std::size_t>(maxVariableSlots)) return;
  const int maxCount = std::min(rules.maxVariablePerPeptide, static_cast<int>(slots.size()));
  for (int count = 1; count <= maxCount; ++count) appendMasksWithSlotCount(count, slots, masks);
}

std::vector<ModificationMask> variableModificationMasks(std::string_view residues, const ModificationRules& rules,
                                                        PeptideEnds ends) {
  Slots slots;
  std::vector<ModificationMask> masks;
  variableModificationMasks(residues, rules, ends, slots, masks);
  return masks;
}

}  // namespace chemistry
