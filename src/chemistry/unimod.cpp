/*
 * Keeps a constant table of Unimod modifications and finds entries by name. Both access functions
 * refer to the table itself rather than copying it, so their results stay valid for the whole run.
 */
#include "chemistry/unimod.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace chemistry {
namespace {

// Deltas are Unimod's published monoisotopic values (six decimals), not
// recomputed, so that masses agree with other engines to the last digit.
constexpr std::array<UnimodEntry, 24> entries{{
    {"Acetyl", 1, "H(2) C(2) O", 42.010565},
    {"Amidated", 2, "H N O(-1)", -0.984016},
    {"Carbamidomethyl", 4, "H(3) C(2) N O", 57.021464},
    {"Carbamyl", 5, "H C N O", 43.005814},
    {"Deamidated", 7, "H(-1) N(-1) O", 0.984016},
    {"Propionamide", 24, "H(5) C(3) N O", 71.037114},
    {"Glu->pyro-Glu", 27, "H(-2) O(-1)", -18.010565},
    {"Gln->pyro-Glu", 28, "H(-3) N(-1)", -17.026549},
    {"Methyl", 34, "H(2) C", 14.01565},
    {"Oxidation", 35, "O", 15.994915},
    {"Dimethyl", 36, "H(4) C(2)", 28.0313},
    {"Trimethyl", 37, "H(6) C(3)", 42.04695},
    {"Phospho", 21, "H O(3) P", 79.966331},
    {"GlyGly", 121, "H(6) C(4) N(2) O(2)", 114.042927},
    {"Formyl", 122, "C O", 27.994915},
    {"Label:13C(6)", 188, "C(-6) 13C(6)", 6.020129},
    {"iTRAQ4plex", 214, "H(12) C(4) 13C(3) N 15N O", 144.102063},
    {"Label:13C(6)15N(2)", 259, "C(-6) 13C(6) N(-2) 15N(2)", 8.014199},
    {"Label:13C(6)15N(4)", 267, "C(-6) 13C(6) N(-4) 15N(4)", 10.008269},
    {"Dioxidation", 425, "O(2)", 31.989829},
    {"iTRAQ8plex", 730, "H(24) C(7) 13C(7) N(3) 15N O(3)", 304.20536},
    {"TMT6plex", 737, "H(20) C(8) 13C(4) N 15N O(2)", 229.162932},
    {"TMT", 739, "H(20) C(12) N(2) O(2)", 224.152478},
    {"TMTpro", 2016, "H(25) C(8) 13C(7) N 15N(2) O(3)", 304.207146},
}};

// Sizes are compared first because std::equal takes its length from a alone and would read past a
// shorter b. The casts matter because std::tolower is undefined for negative char values.
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const UnimodEntry> unimodEntries() { return entries; }

// Scans the table in order and compares whole names: "oxidation" finds Oxidation, and "TMT" finds
// TMT rather than TMT6plex, as the lengths differ.
const UnimodEntry* unimodNamed(std::string_view name) {
  for (const UnimodEntry& entry : entries) {
    if (sameLetters(entry.name, name)) return &entry;
  }
  return nullptr;
}

}  // namespace chemistry
