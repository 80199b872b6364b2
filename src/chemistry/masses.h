#pragma once
// Monoisotopic masses in daltons. Every constant of chemistry the search uses
// is here or in the Unimod table, with its source; docs/score-search.md lists
// the same values.

namespace chemistry {

inline constexpr double protonMass = 1.007276466621;     // CODATA 2018, proton mass in u
inline constexpr double waterMass = 18.0105646837;       // 2 x 1H (1.00782503207) + 16O (15.99491461956)
inline constexpr double isotopeSpacing = 1.00335483521;  // 13C - 12C, AME2020

// Monoisotopic residue mass of one of the 20 standard amino acids (upper
// case), or NaN for any other character: such residues have no mass here.
double residueMass(char residue);

}  // namespace chemistry
