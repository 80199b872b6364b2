#pragma once
// Which residue carries which modification, and its mass with them: one
// definition for the mass sums, the masks and the text, so they cannot disagree.

#include <cstddef>

#include "chemistry/masses.h"
#include "chemistry/peptide.h"
#include "chemistry/residue_table.h"

namespace chemistry::detail {

inline bool hasFixedModification(char residue, const ModificationRules& rules) {
  return residue == 'C' && rules.carbamidomethylCysteine;
}

inline bool hasVariableModification(char residue, const ModificationRules& rules) {
  return (residue == 'M' && rules.oxidisedMethionine) ||
         ((residue == 'N' || residue == 'Q') && rules.deamidatedAsparagineGlutamine);
}

// Only for residues where hasVariableModification holds.
inline double variableDelta(char residue) { return residue == 'M' ? oxidationDelta : deamidationDelta; }

inline bool maskHasPosition(ModificationMask mask, std::size_t i) {
  return i < static_cast<std::size_t>(maxModifiablePeptideLength) && ((mask >> i) & 1U) != 0;
}

// A set bit on a residue without an enabled variable modification adds nothing.
inline double modifiedMass(char residue, bool variableBit, const ModificationRules& rules) {
  double mass = tableResidueMass(residue);
  if (hasFixedModification(residue, rules)) mass += carbamidomethylDelta;
  if (variableBit && hasVariableModification(residue, rules)) mass += variableDelta(residue);
  return mass;
}

}  // namespace chemistry::detail
