#include <cstddef>
#include <string_view>
#include <vector>

#include "chemistry/masses.h"
#include "chemistry/modified_residue.h"
#include "chemistry/peptide.h"

// Every sum here runs one residue at a time from 0.0 in a fixed direction
// (masses N- to C-terminal, water last), so a mass computed twice, or as a b
// ion's prefix, is bit-identical: other code compares these sums exactly.

namespace chemistry {

double modifiedResidueMass(std::string_view residues, ModificationMask mask, std::size_t i,
                           const ModificationRules& rules) {
  return detail::modifiedMass(residues[i], detail::maskHasPosition(mask, i), rules);
}

double peptideNeutralMass(std::string_view residues, ModificationMask mask, const ModificationRules& rules) {
  double sum = 0.0;
  for (std::size_t i = 0; i < residues.size(); ++i) {
    sum += detail::modifiedMass(residues[i], detail::maskHasPosition(mask, i), rules);
  }
  return sum + waterMass;
}

void appendFragmentIons(std::string_view residues, ModificationMask mask, const ModificationRules& rules, int charge,
                        std::vector<double>& bIons, std::vector<double>& yIons) {
  const std::size_t n = residues.size();
  if (n < 2 || charge < 1) return;  // no m/z exists at charge 0 or below
  const double z = charge;
  const double chargeMass = z * protonMass;

  double prefix = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    prefix += detail::modifiedMass(residues[i], detail::maskHasPosition(mask, i), rules);
    bIons.push_back((prefix + chargeMass) / z);
  }
  double suffix = 0.0;
  for (std::size_t i = n - 1; i > 0; --i) {
    suffix += detail::modifiedMass(residues[i], detail::maskHasPosition(mask, i), rules);
    yIons.push_back((suffix + waterMass + chargeMass) / z);
  }
}

}  // namespace chemistry
