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

  // The mass of the next residue; call once per residue, in order. Most
  // residues of a search sit inside the peptide with none of their slots
  // taken: their mass is the table's, without the walk's steps.
  double next() {
    const std::size_t i = position_++;
    const char r = residues_[i];
    if (i != 0 && i + 1 != residues_.size()) {
      const std::size_t slots = rules_.variableAt(Anchor::residue, r).size();
      if (!anyTaken(slots)) {
        slot_ += slots;
        return rules_.residueMass(r);
      }
    }
    return walked(i, r);
  }

 private:
  // Whether any of the next `slots` slots is taken.
  [[nodiscard]] bool anyTaken(std::size_t slots) const {
    if (slots == 0 || slot_ >= static_cast<std::size_t>(maxVariableSlots)) return false;
    const ModificationMask within = slots >= 64 ? ~ModificationMask{0} : (ModificationMask{1} << slots) - 1;
    return ((mask_ >> slot_) & within) != 0;
  }

  // The whole walk of residue i: its terminal and variable modifications.
  // Out of line, so that next() stays small enough to inline.
  double walked(std::size_t i, char r);
  // Adds the deltas of the taken slots at `anchor`; true when one was taken.
  bool take(Anchor anchor, char residue, double& delta);
  // A terminus holds one group: a variable modification taken there
  // replaces the fixed one (an acetylated N-terminus takes no label).
  double terminalDelta(Anchor peptide, Anchor protein, bool atProteinEnd, char residue, const Modification* fixed);

  std::string_view residues_;
  ModificationMask mask_;
  const ModificationRules& rules_;
  PeptideEnds ends_;
  std::size_t position_ = 0;
  std::size_t slot_ = 0;
};

}  // namespace chemistry::detail
