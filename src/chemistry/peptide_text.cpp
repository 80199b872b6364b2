#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "chemistry/modified_residue.h"
#include "chemistry/peptide.h"

namespace chemistry {

std::string reversedDecoy(std::string_view residues, bool keepFirst) {
  std::string decoy(residues);
  if (decoy.size() < 2) return decoy;
  if (keepFirst) {
    std::reverse(decoy.begin() + 1, decoy.end());
  } else {
    std::reverse(decoy.begin(), decoy.end() - 1);
  }
  return decoy;
}

std::string modifiedSequenceText(std::string_view residues, ModificationMask mask, const ModificationRules& rules) {
  std::string text;
  text.reserve(residues.size());
  for (std::size_t i = 0; i < residues.size(); ++i) {
    const char residue = residues[i];
    text += residue;
    if (detail::hasFixedModification(residue, rules)) {
      text += "[Carbamidomethyl]";
    } else if (detail::maskHasPosition(mask, i) && detail::hasVariableModification(residue, rules)) {
      text += residue == 'M' ? "[Oxidation]" : "[Deamidated]";
    }
  }
  return text;
}

}  // namespace chemistry
