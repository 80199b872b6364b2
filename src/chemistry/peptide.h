#pragma once
// A peptide is its residues, its place in the protein (for protein-terminal
// modifications) and a bit mask of the variable modifications it carries:
// bit k set means the k-th of its slots (ModificationRules::slotsOf) is
// taken, at most 64 slots. Fixed modifications always apply.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/modification.h"

namespace chemistry {

inline constexpr int maxVariableSlots = 64;

using ModificationMask = std::uint64_t;

// Mass of residue i with every modification on it, its termini's included;
// NaN when the residue has no mass.
double modifiedResidueMass(std::string_view residues, ModificationMask mask, std::size_t i,
                           const ModificationRules& rules, PeptideEnds ends);

// Neutral monoisotopic mass: residues with their modifications plus water;
// NaN when any residue has no mass.
double peptideNeutralMass(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                          PeptideEnds ends);

// Every mask with 0 to rules.maxVariablePerPeptide slots taken, no two on
// one site: the unmodified peptide (mask 0) first, then by number of slots,
// then ascending mask value. A peptide with more than maxVariableSlots
// slots gets only mask 0.
std::vector<ModificationMask> variableModificationMasks(std::string_view residues, const ModificationRules& rules,
                                                        PeptideEnds ends);
// The same into the caller's buffers, which keep their capacity; `slots`
// receives the peptide's slots, or none when no variable modification exists.
void variableModificationMasks(std::string_view residues, const ModificationRules& rules, PeptideEnds ends,
                               std::vector<ModificationRules::Slot>& slots, std::vector<ModificationMask>& masks);

// The neutral masses behind the b and y ions, b1..b(n-1) and y1..y(n-1):
// bMasses[i-1] is the sum of the first i residues, yMasses[i-1] the sum of
// the last i residues plus water, both ascending in i; a terminal
// modification counts with its end's residue. Replaces the vectors'
// contents. The ion of charge z has m/z fragmentMz(mass, z).
void fragmentNeutralMasses(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                           PeptideEnds ends, std::vector<double>& bMasses, std::vector<double>& yMasses);

// b and y ions as m/z at charge z, fragmentMz of fragmentNeutralMasses,
// appended to the vectors in ascending order of i.
void appendFragmentIons(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                        PeptideEnds ends, int charge, std::vector<double>& bIons, std::vector<double>& yIons);

// The decoy of a target: the residues reversed with the C-terminal one kept
// in place ("PEPTIDEK" -> "EDITPEPK"), or with `keepFirst` the N-terminal
// one, for an enzyme that cuts before its residue ("KPEPTIDE" -> "KEDITPEP"),
// so that a decoy ends where its enzyme would have cut.
std::string reversedDecoy(std::string_view residues, bool keepFirst = false);

// A modification a peptide carries, fixed or variable, where it sits.
struct PlacedModification {
  std::size_t position = 0;  // the residue's index; a terminal one's end residue
  Anchor anchor = Anchor::residue;
  const Modification* modification = nullptr;  // into the rules
  bool fixed = false;
};

// In the order the text writes them: N-terminal, then by residue (fixed
// before variable), then C-terminal.
std::vector<PlacedModification> placedModifications(std::string_view residues, ModificationMask mask,
                                                    const ModificationRules& rules, PeptideEnds ends);

// The peptide as ProForma-style text: a residue's modifications in brackets
// after it ("C[Carbamidomethyl]", "S[+79.9663]"), N-terminal ones before the
// sequence ("[TMT6plex]-PEPTIDEK[TMT6plex]"), C-terminal ones after it
// ("PEPTIDE-[Amidated]").
std::string modifiedSequenceText(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                                 PeptideEnds ends);

// A peptide's text read back: its residues and neutral mass, with the Unimod
// table's deltas for names. Throws std::invalid_argument when it is not such text.
struct ReadPeptide {
  std::string residues;
  double neutralMass = 0.0;
  std::size_t modifications = 0;
};
ReadPeptide readModifiedSequence(std::string_view text);

}  // namespace chemistry
