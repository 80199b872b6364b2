#pragma once
// The residue mass lookup behind residueMass, shared with the peptide mass
// loops so they index it directly instead of calling across translation units.

#include <array>
#include <cstddef>
#include <limits>

namespace chemistry::detail {

// Monoisotopic residue masses (amino acid minus H2O), the standard table as
// Unimod lists it; tests/unit/chemistry checks each against its composition.
inline constexpr std::array<double, 256> residueMassTable = [] {
  std::array<double, 256> table{};
  table.fill(std::numeric_limits<double>::quiet_NaN());
  const auto set = [&table](char residue, double mass) { table[static_cast<unsigned char>(residue)] = mass; };
  set('G', 57.02146372);
  set('A', 71.03711379);
  set('S', 87.03202841);
  set('P', 97.05276385);
  set('V', 99.06841391);
  set('T', 101.04767847);
  set('C', 103.00918478);
  set('L', 113.08406398);
  set('I', 113.08406398);
  set('N', 114.04292744);
  set('D', 115.02694303);
  set('Q', 128.05857751);
  set('K', 128.09496302);
  set('E', 129.04259309);
  set('M', 131.04048491);
  set('H', 137.05891186);
  set('F', 147.06841391);
  set('R', 156.10111102);
  set('Y', 163.06332853);
  set('W', 186.07931295);
  return table;
}();

inline double tableResidueMass(char residue) { return residueMassTable[static_cast<unsigned char>(residue)]; }

}  // namespace chemistry::detail
