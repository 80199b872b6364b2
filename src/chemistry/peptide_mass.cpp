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
namespace {

// Each residue's mass as the walk gives it, appended. A residue inside the
// peptide with none of its slots taken is its table mass; only the others
// are walked, which most residues of a search are not.
void appendResidueMasses(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                         PeptideEnds ends, std::vector<double>& masses) {
  const std::size_t n = residues.size();
  std::size_t slot = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char r = residues[i];
    if (i != 0 && i + 1 != n) {
      const std::size_t count = rules.variableAt(Anchor::residue, r).size();
      const bool anyTaken =
          count > 0 && slot < static_cast<std::size_t>(maxVariableSlots) &&
          ((mask >> slot) & (count >= 64 ? ~ModificationMask{0} : (ModificationMask{1} << count) - 1)) != 0;
      if (!anyTaken) {
        masses.push_back(rules.residueMass(r));
        slot += count;
        continue;
      }
    }
    detail::ResidueMassWalk walk(residues, mask, rules, ends, i, slot);
    masses.push_back(walk.next());
    slot = walk.slot();
  }
}

}  // namespace

double modifiedResidueMass(std::string_view residues, ModificationMask mask, std::size_t i,
                           const ModificationRules& rules, PeptideEnds ends) {
  detail::ResidueMassWalk walk(residues, mask, rules, ends);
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

void fragmentNeutralMasses(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                           PeptideEnds ends, std::vector<double>& bMasses, std::vector<double>& yMasses) {
  bMasses.clear();
  yMasses.clear();
  const std::size_t n = residues.size();
  if (n < 2) return;
  // The residue masses first, in bMasses, since the y sums run backwards.
  appendResidueMasses(residues, mask, rules, ends, bMasses);
  double suffix = 0.0;
  for (std::size_t i = n - 1; i > 0; --i) {
    suffix += bMasses[i];
    yMasses.push_back(suffix + waterMass);
  }
  double prefix = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    prefix += bMasses[i];
    bMasses[i] = prefix;
  }
  bMasses.pop_back();
}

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
