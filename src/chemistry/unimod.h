#pragma once
// The Unimod entries a search can name, each with the elemental composition
// its delta comes from, so that a test can recompute every delta.

#include <span>
#include <string_view>

namespace chemistry {

struct UnimodEntry {
  std::string_view name;         // Unimod's interim name, as ProForma and mzIdentML write it
  int accession = 0;             // UNIMOD:n
  std::string_view composition;  // Unimod's notation: "H(3) C(2) N O", "13C(4)" for a heavy isotope
  double monoisotopicDelta = 0;  // as Unimod lists it
};

std::span<const UnimodEntry> unimodEntries();

// The entry of that name, letter case aside, or nullptr.
const UnimodEntry* unimodNamed(std::string_view name);

}  // namespace chemistry
