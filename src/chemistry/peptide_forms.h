#pragma once
// Every variable-modification form of one peptide with its neutral mass, as
// variableModificationMasks and peptideNeutralMass give them, bit for bit.
// An index makes millions of forms, so one object is reused from peptide to
// peptide without allocating, and each residue's mass is worked out once per
// combination of its own slots rather than once per form.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chemistry/modification.h"
#include "chemistry/peptide.h"

namespace chemistry {

class PeptideForms {
 public:
  // Replaces the forms with those of `residues`.
  void assign(std::string_view residues, const ModificationRules& rules, PeptideEnds ends);

  [[nodiscard]] std::size_t size() const { return masks_.size(); }
  [[nodiscard]] ModificationMask mask(std::size_t form) const { return masks_[form]; }
  [[nodiscard]] double neutralMass(std::size_t form) const { return masses_[form]; }

 private:
  bool tabulateResidues(std::string_view residues, const ModificationRules& rules, PeptideEnds ends);
  [[nodiscard]] double sumOf(ModificationMask mask) const;

  std::vector<ModificationRules::Slot> slots_;
  std::vector<ModificationMask> masks_;
  std::vector<double> masses_;
  // Per residue: its first slot, its number of slots, and where its masses
  // (one per combination of its slots taken) begin in residueMasses_.
  std::vector<std::uint32_t> firstSlot_;
  std::vector<std::uint32_t> slotCount_;
  std::vector<std::uint32_t> firstMass_;
  std::vector<double> residueMasses_;
  std::size_t firstWithSlots_ = 0;  // the residues before it sum the same in every form
  double sumBefore_ = 0.0;
};

}  // namespace chemistry
