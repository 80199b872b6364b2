#pragma once
// A peptide is its residues plus a bit mask of the positions that carry a
// variable modification (at most 64 residues); the fixed modification applies
// to every cysteine when it is on.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chemistry {

inline constexpr int maxModifiablePeptideLength = 64;

struct ModificationRules {
  bool carbamidomethylCysteine = true;         // fixed C +57.021464
  bool oxidisedMethionine = true;              // variable M +15.994915
  bool deamidatedAsparagineGlutamine = false;  // variable N, Q +0.984016
  int maxVariablePerPeptide = 2;
};

using ModificationMask = std::uint64_t;  // bit i: residue i carries its variable modification

// Mass of residue i of `residues` with the modifications that apply; NaN when
// the residue has no mass.
double modifiedResidueMass(std::string_view residues, ModificationMask mask, std::size_t i,
                           const ModificationRules& rules);

// Neutral monoisotopic mass: residues with their modifications plus water;
// NaN when any residue has no mass.
double peptideNeutralMass(std::string_view residues, ModificationMask mask, const ModificationRules& rules);

// Every mask with 0 to rules.maxVariablePerPeptide variable sites, the
// unmodified peptide (mask 0) first, then by number of sites, then ascending
// mask value. Peptides longer than maxModifiablePeptideLength get only mask 0.
std::vector<ModificationMask> variableModificationMasks(std::string_view residues, const ModificationRules& rules);

// The neutral masses behind the b and y ions, b1..b(n-1) and y1..y(n-1):
// bMasses[i-1] is the sum of the first i residues, yMasses[i-1] the sum of
// the last i residues plus water, both ascending in i. Replaces the vectors'
// contents. The ion of charge z has m/z fragmentMz(mass, z).
void fragmentNeutralMasses(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                           std::vector<double>& bMasses, std::vector<double>& yMasses);

// b and y ions as m/z at charge z, fragmentMz of fragmentNeutralMasses,
// appended to the vectors in ascending order of i.
void appendFragmentIons(std::string_view residues, ModificationMask mask, const ModificationRules& rules, int charge,
                        std::vector<double>& bIons, std::vector<double>& yIons);

// The decoy of a target: the residues reversed with the C-terminal one kept
// in place ("PEPTIDEK" -> "EDITPEPK"), or with `keepFirst` the N-terminal
// one, for an enzyme that cuts before its residue ("KPEPTIDE" -> "KEDITPEP"),
// so that a decoy ends where its enzyme would have cut.
std::string reversedDecoy(std::string_view residues, bool keepFirst = false);

// The peptide as text with Unimod names in brackets after the residue:
// "C[Carbamidomethyl]", "M[Oxidation]", "N[Deamidated]".
std::string modifiedSequenceText(std::string_view residues, ModificationMask mask, const ModificationRules& rules);

}  // namespace chemistry
