/*
 * Turns a peptide, a slot mask and the modification rules into residue masses, then sums these
 * into a neutral mass or into b and y fragment values. The residue masses come from a stateful
 * walk that numbers the variable slots as it meets them, so residues must be visited from the
 * first to the last. Fragment ions are built from the fragment neutral masses, which use the same
 * walk.
 */
#include <cstddef>
#include <string_view>
#include <vector>

#include "chemistry/fragment_mz.h"
#include "chemistry/masses.h"
#include "chemistry/modified_residue.h"
#include "chemistry/peptide.h"

// Every sum here runs one residue at a time from 0.0 in a fixed direction
// (masses N- to C-terminal, water last), so a mass computed twice, or as a b
// ion's prefix, is bit-identical: other code compares these sums exactly.

namespace chemistry {
namespace detail {

// Slots are counted in a fixed order: N-terminal, the residue's own, C-terminal. A one-residue
// peptide goes through both terminal branches.
double ResidueMassWalk::walked(std::size_t i, char r) {
  double mass = rules_.residueMass(r);
  if (i == 0) {
    const double delta =
        terminalDelta(Anchor::peptideNTerm, Anchor::proteinNTerm, ends_.proteinNTerm, r, rules_.fixedNTerm(r, ends_));
    if (delta != 0.0) mass += delta;
  }
  double variable = 0.0;
  take(Anchor::residue, r, variable);
  // The residue's deltas are summed apart and added in one step; adding them one by one could
  // round differently.
  if (variable != 0.0) mass += variable;
  if (i + 1 == residues_.size()) {
    const double delta =
        terminalDelta(Anchor::peptideCTerm, Anchor::proteinCTerm, ends_.proteinCTerm, r, rules_.fixedCTerm(r, ends_));
    if (delta != 0.0) mass += delta;
  }
  return mass;
}

// Moves slot_ past every candidate, taken or not, so a mask bit keeps its meaning whatever else is
// taken. With two candidates from slot 0 and mask binary 10, only the second delta is added and
// slot_ ends at 2.
bool ResidueMassWalk::take(Anchor anchor, char residue, double& delta) {
  bool taken = false;
  for (const std::uint16_t v : rules_.variableAt(anchor, residue)) {
    // The bound is tested before the shift, since shifting by the type's width or more is
    // undefined.
    if (slot_ < static_cast<std::size_t>(maxVariableSlots) && ((mask_ >> slot_) & 1U) != 0) {
      delta += rules_.variableDelta(v);
      taken = true;
    }
    ++slot_;
  }
  return taken;
}

// A taken variable modification replaces the fixed one. The flag decides this, not the sum, so a
// taken delta of zero still displaces it.
double ResidueMassWalk::terminalDelta(Anchor peptide, Anchor protein, bool atProteinEnd, char residue,
                                      const Modification* fixed) {
  double variable = 0.0;
  bool taken = take(peptide, residue, variable);
  // take stands left of || because it must run even when taken is already true; otherwise the
  // protein slots would go uncounted.
  if (atProteinEnd) taken = take(protein, residue, variable) || taken;
  if (taken) return variable;
  return fixed != nullptr ? fixed->delta : 0.0;
}

}  // namespace detail

double modifiedResidueMass(std::string_view residues, ModificationMask mask, std::size_t i,
                           const ModificationRules& rules, PeptideEnds ends) {
  detail::ResidueMassWalk walk(residues, mask, rules, ends);
  // The earlier residues are walked only to bring the slot count to residue i, which must be below
  // residues.size().
  for (std::size_t k = 0; k < i; ++k) walk.next();
  return walk.next();
}

double peptideNeutralMass(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                          PeptideEnds ends) {
  detail::ResidueMassWalk walk(residues, mask, rules, ends);
  double sum = 0.0;
  for (std::size_t i = 0; i < residues.size(); ++i) sum += walk.next();
  return sum + waterMass;
}

// For n residues, gives n - 1 masses of each kind, shortest fragment first. Residue masses 10, 20,
// 30 give b masses 10, 30 and y masses 30 and 50, each plus water.
void fragmentNeutralMasses(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                           PeptideEnds ends, std::vector<double>& bMasses, std::vector<double>& yMasses) {
  bMasses.clear();
  yMasses.clear();
  const std::size_t n = residues.size();
  if (n < 2) return;
  // The residue masses first, in bMasses, since the y sums run backwards.
  detail::ResidueMassWalk walk(residues, mask, rules, ends);
  for (std::size_t i = 0; i < n; ++i) bMasses.push_back(walk.next());
  double suffix = 0.0;
  for (std::size_t i = n - 1; i > 0; --i) {
    suffix += bMasses[i];
    // Water goes on the stored value only, so the running suffix does not collect it again.
    yMasses.push_back(suffix + waterMass);
  }
  double prefix = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    prefix += bMasses[i];
    // Each residue mass is read before its prefix sum overwrites it. The last one is never
    // overwritten and is popped below.
    bMasses[i] = prefix;
  }
  bMasses.pop_back();
}

// Appends to both ion lists without clearing them, unlike fragmentNeutralMasses.
void appendFragmentIons(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                        PeptideEnds ends, int charge, std::vector<double>& bIons, std::vector<double>& yIons) {
  if (charge < 1) return;  // no m/z exists at charge 0 or below
  std::vector<double> bMasses;
  std::vector<double> yMasses;
  fragmentNeutralMasses(residues, mask, rules, ends, bMasses, yMasses);
  for (const double mass : bMasses) bIons.push_back(fragmentMz(mass, charge));
  for (const double mass : yMasses) yIons.push_back(fragmentMz(mass, charge));
}

}  // namespace chemistry
