#pragma once
// Each residue's mass with the modifications on it, walked N- to C-terminal
// as the mask's slots run: one definition for the mass sums, the masks and
// the text, so they cannot disagree.

#include <cstddef>
#include <string_view>

#include "chemistry/modification.h"
#include "chemistry/peptide.h"

namespace chemistry::detail {

class ResidueMassWalk {
 public:
  ResidueMassWalk(std::string_view residues, ModificationMask mask, const ModificationRules& rules, PeptideEnds ends)
      : residues_(residues), mask_(mask), rules_(rules), ends_(ends) {}
  // A walk that starts at residue `position`, whose first slot is `slot`.
  ResidueMassWalk(std::string_view residues, ModificationMask mask, const ModificationRules& rules, PeptideEnds ends,
                  std::size_t position, std::size_t slot)
      : residues_(residues), mask_(mask), rules_(rules), ends_(ends), position_(position), slot_(slot) {}

  // The first slot of the next residue.
  [[nodiscard]] std::size_t slot() const { return slot_; }

  // The mass of the next residue; call once per residue, in order.
  double next() {
    const std::size_t i = position_++;
    const char r = residues_[i];
    double mass = rules_.residueMass(r);
    if (i == 0) {
      const double delta =
          terminalDelta(Anchor::peptideNTerm, Anchor::proteinNTerm, ends_.proteinNTerm, r, rules_.fixedNTerm(r, ends_));
      if (delta != 0.0) mass += delta;
    }
    double variable = 0.0;
    take(Anchor::residue, r, variable);
    if (variable != 0.0) mass += variable;
    if (i + 1 == residues_.size()) {
      const double delta =
          terminalDelta(Anchor::peptideCTerm, Anchor::proteinCTerm, ends_.proteinCTerm, r, rules_.fixedCTerm(r, ends_));
      if (delta != 0.0) mass += delta;
    }
    return mass;
  }

 private:
  // Adds the deltas of the taken slots at `anchor`; true when one was taken.
  bool take(Anchor anchor, char residue, double& delta) {
    bool taken = false;
    for (const std::uint16_t v : rules_.variableAt(anchor, residue)) {
      if (slot_ < static_cast<std::size_t>(maxVariableSlots) && ((mask_ >> slot_) & 1U) != 0) {
        delta += rules_.variableDelta(v);
        taken = true;
      }
      ++slot_;
    }
    return taken;
  }

  // A terminus holds one group: a variable modification taken there
  // replaces the fixed one (an acetylated N-terminus takes no label).
  double terminalDelta(Anchor peptide, Anchor protein, bool atProteinEnd, char residue, const Modification* fixed) {
    double variable = 0.0;
    bool taken = take(peptide, residue, variable);
    if (atProteinEnd) taken = take(protein, residue, variable) || taken;
    if (taken) return variable;
    return fixed != nullptr ? fixed->delta : 0.0;
  }

  std::string_view residues_;
  ModificationMask mask_;
  const ModificationRules& rules_;
  PeptideEnds ends_;
  std::size_t position_ = 0;
  std::size_t slot_ = 0;
};

}  // namespace chemistry::detail
