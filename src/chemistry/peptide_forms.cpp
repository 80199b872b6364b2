#include "chemistry/peptide_forms.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chemistry/masses.h"
#include "chemistry/modified_residue.h"

namespace chemistry {
namespace {

// Past this many slots on one residue its table would outgrow the forms it saves.
constexpr std::uint32_t maxTabulatedSlots = 8;

}  // namespace

void PeptideForms::assign(std::string_view residues, const ModificationRules& rules, PeptideEnds ends) {
  variableModificationMasks(residues, rules, ends, slots_, masks_);
  masses_.clear();
  if (slots_.size() > static_cast<std::size_t>(maxVariableSlots) || !tabulateResidues(residues, rules, ends)) {
    for (const ModificationMask taken : masks_) masses_.push_back(peptideNeutralMass(residues, taken, rules, ends));
    return;
  }
  for (const ModificationMask taken : masks_) masses_.push_back(sumOf(taken));
}

// Each residue's mass for every combination of its slots, each by the same
// walk as peptideNeutralMass, so that the sums below are its sums; false
// when a residue has too many slots for a table.
bool PeptideForms::tabulateResidues(std::string_view residues, const ModificationRules& rules, PeptideEnds ends) {
  const std::size_t n = residues.size();
  firstSlot_.resize(n);
  slotCount_.resize(n);
  firstMass_.resize(n);
  residueMasses_.clear();
  detail::ResidueMassWalk unmodified(residues, 0, rules, ends);
  std::size_t firstWithSlots = n;
  double sumBefore = 0.0;  // locals, so the sum's chain does not pass through memory
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t firstSlot = unmodified.slot();
    const double mass = unmodified.next();
    firstSlot_[i] = static_cast<std::uint32_t>(firstSlot);
    slotCount_[i] = static_cast<std::uint32_t>(unmodified.slot() - firstSlot);
    firstMass_[i] = static_cast<std::uint32_t>(residueMasses_.size());
    residueMasses_.push_back(mass);
    if (slotCount_[i] != 0 && firstWithSlots == n) firstWithSlots = i;
    if (firstWithSlots == n) sumBefore += mass;
  }
  firstWithSlots_ = firstWithSlots;
  sumBefore_ = sumBefore;
  for (std::size_t i = firstWithSlots_; i < n; ++i) {
    if (slotCount_[i] > maxTabulatedSlots) return false;
    if (slotCount_[i] == 0) continue;
    const std::size_t base = residueMasses_.size();
    residueMasses_.push_back(residueMasses_[firstMass_[i]]);
    firstMass_[i] = static_cast<std::uint32_t>(base);
    for (std::uint64_t taken = 1; taken < (std::uint64_t{1} << slotCount_[i]); ++taken) {
      detail::ResidueMassWalk walk(residues, taken << firstSlot_[i], rules, ends, i, firstSlot_[i]);
      residueMasses_.push_back(walk.next());
    }
  }
  return true;
}

// Summed from 0.0 residue by residue, water last, as peptideNeutralMass sums.
double PeptideForms::sumOf(ModificationMask mask) const {
  double sum = sumBefore_;
  for (std::size_t i = firstWithSlots_; i < slotCount_.size(); ++i) {
    const std::uint32_t count = slotCount_[i];
    const ModificationMask taken = count == 0 ? 0 : (mask >> firstSlot_[i]) & ((ModificationMask{1} << count) - 1);
    sum += residueMasses_[firstMass_[i] + taken];
  }
  return sum + waterMass;
}

}  // namespace chemistry
