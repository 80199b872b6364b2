/*
 * Turns modification specs into lookup tables and answers, from those tables, which modifications
 * may sit where on a peptide. Parsing splits a spec at its last @, resolves the left part to a
 * mass change and the right part to sites. The ModificationRules constructor drops repeated specs,
 * folds fixed residue deltas into the mass table, and records the rest by anchor and residue, with
 * indices into the kept specs. The queries only read these tables, and slotsOf fixes the order
 * that gives each mask bit its meaning.
 */
#include "chemistry/modification.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "chemistry/residue_table.h"
#include "chemistry/unimod.h"

namespace chemistry {
namespace {

// Both the letters a spec may use and what a terminus without letters expands to.
constexpr std::string_view standardResidues = "ACDEFGHIKLMNPQRSTVWY";

// The shortest decimal text, without an exponent, that reads back as `value`.
std::string shortestText(double value) {
  // Fixed notation of a double can need over 300 characters, as with 1e-300, so 512 leaves room.
  std::array<char, 512> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return error == std::errc() ? std::string(text.data(), end) : std::to_string(value);
}

// One spec given twice is one modification.
std::vector<ModificationSpec> distinct(std::vector<ModificationSpec> specs) {
  // Specs are compared by their text, so +15.9949@M and +15.99490@M count as one. The first is
  // kept and the order stays, since later tables store positions in this list.
  std::vector<ModificationSpec> kept;
  for (ModificationSpec& spec : specs) {
    const std::string text = spec.text();
    if (std::none_of(kept.begin(), kept.end(), [&](const ModificationSpec& k) { return k.text() == text; })) {
      kept.push_back(std::move(spec));
    }
  }
  return kept;
}

// Returns 0 for Anchor::residue, which has no symbol, so text() tests for it before appending.
char anchorSymbol(Anchor anchor) {
  switch (anchor) {
    case Anchor::peptideNTerm: return '^';
    case Anchor::peptideCTerm: return '$';
    case Anchor::proteinNTerm: return '[';
    case Anchor::proteinCTerm: return ']';
    case Anchor::residue: break;
  }
  return 0;
}

// Any other character comes back as Anchor::residue, valid or not; sitesOf then checks the letter
// itself.
Anchor anchorOfSymbol(char symbol) {
  switch (symbol) {
    case '^': return Anchor::peptideNTerm;
    case '$': return Anchor::peptideCTerm;
    case '[': return Anchor::proteinNTerm;
    case ']': return Anchor::proteinCTerm;
    default: return Anchor::residue;
  }
}

bool nTerminal(Anchor anchor) { return anchor == Anchor::peptideNTerm || anchor == Anchor::proteinNTerm; }

std::string knownNames() {
  std::string names;
  for (const UnimodEntry& entry : unimodEntries()) names += (names.empty() ? "" : ", ") + std::string(entry.name);
  return names;
}

// A leading sign selects a bare mass, anything else a Unimod name. A bare mass keeps an empty name
// and accession 0, which is how label() later knows to print the number.
Modification modificationNamed(std::string_view name, std::string_view spec) {
  if (name.empty()) throw std::invalid_argument("\"" + std::string(spec) + "\" names no modification before the @");
  if (name.front() == '+' || name.front() == '-') {
    double delta = 0.0;
    const char* end = name.data() + name.size();
    // from_chars takes no plus sign, so reading starts after the sign, which is applied on return.
    // The stop check refuses trailing text such as +15.99Da, and isfinite refuses inf and nan,
    // which from_chars accepts.
    const auto [stop, error] = std::from_chars(name.data() + 1, end, delta);
    if (error != std::errc() || stop != end || !std::isfinite(delta)) {
      throw std::invalid_argument("\"" + std::string(spec) + "\": \"" + std::string(name) + "\" is not a mass in Da");
    }
    return {"", 0, name.front() == '-' ? -delta : delta};
  }
  const UnimodEntry* entry = unimodNamed(name);
  if (entry == nullptr) {
    throw std::invalid_argument("\"" + std::string(spec) + "\": no modification named \"" + std::string(name) +
                                "\" (known: " + knownNames() + "; or give a mass, +15.9949)");
  }
  return {std::string(entry->name), entry->accession, entry->monoisotopicDelta};
}

// Each terminus symbol opens a new site and letters join the latest one. So K^ gives residue K
// plus any peptide N-terminus, while ^K gives a single site, an N-terminal K.
std::vector<ModificationSite> sitesOf(std::string_view sites, std::string_view spec) {
  const auto bad = [&](const std::string& why) {
    return std::invalid_argument("\"" + std::string(spec) + "\": bad sites \"" + std::string(sites) + "\": " + why);
  };
  if (sites.empty()) throw bad("none given (residue letters, ^ $ [ ])");
  std::vector<ModificationSite> parsed;
  for (const char c : sites) {
    const Anchor anchor = anchorOfSymbol(c);
    if (anchor != Anchor::residue) {
      parsed.push_back({anchor, ""});
      continue;
    }
    if (standardResidues.find(c) == std::string_view::npos) {
      throw bad(std::string("'") + c + "' is neither one of the 20 residues (upper case) nor ^ $ [ ]");
    }
    // Only letters ahead of the first terminus get here with nothing parsed, so a residue site can
    // only be the first in the list.
    if (parsed.empty()) parsed.push_back({Anchor::residue, ""});
    if (parsed.back().residues.find(c) == std::string::npos) parsed.back().residues += c;
  }
  return parsed;
}

}  // namespace

// A negative number brings its own minus, so only the plus has to be added.
std::string Modification::label() const {
  if (!name.empty()) return name;
  std::string text = delta < 0 ? "" : "+";
  text += shortestText(delta);
  return text;
}

// Sites are written in stored order. A residue site must come first, as sitesOf leaves it, or its
// letters would read back as a restriction on the terminus before them.
std::string ModificationSpec::text() const {
  std::string written = modification.label() + "@";
  for (const ModificationSite& site : sites) {
    if (site.anchor != Anchor::residue) written += anchorSymbol(site.anchor);
    written += site.residues;
  }
  return written;
}

// The last @ splits the text, as no site list can hold one. Both helpers also get the whole text
// to quote in their errors, and a bad name is reported before bad sites.
ModificationSpec parseModificationSpec(std::string_view text) {
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) {
    throw std::invalid_argument("\"" + std::string(text) + "\" is not NAME@SITES or +MASS@SITES");
  }
  return {modificationNamed(text.substr(0, at), text), sitesOf(text.substr(at + 1), text)};
}

ModificationRules::ModificationRules()
    : ModificationRules({parseModificationSpec("Carbamidomethyl@C")}, {parseModificationSpec("Oxidation@M")}) {}

ModificationRules ModificationRules::none() { return ModificationRules({}, {}); }

ModificationRules::ModificationRules(std::vector<ModificationSpec> fixed, std::vector<ModificationSpec> variable,
                                     int maxVariablePerPeptide)
    : maxVariablePerPeptide(maxVariablePerPeptide),
      fixed_(distinct(std::move(fixed))),
      variable_(distinct(std::move(variable))) {
  // Variable modifications are stored as 16-bit indices.
  if (variable_.size() > 0xFFFF) throw std::invalid_argument("too many variable modifications");
  // The plain masses must be in place before placeFixed adds deltas to them, and fixedAt_ must
  // hold -1 first because 0 is a valid index.
  residueMass_ = detail::residueMassTable;
  for (auto& byResidue : fixedAt_) byResidue.fill(-1);
  for (std::size_t f = 0; f < fixed_.size(); ++f) placeFixed(f);
  // One list per anchor and residue byte, flattened: an N-terminal Q (anchor 1, byte 81) is at 1 *
  // 256 + 81 = 337.
  std::vector<std::vector<std::uint16_t>> byPlace(anchorCount * 256);
  for (std::size_t v = 0; v < variable_.size(); ++v) {
    for (const ModificationSite& site : variable_[v].sites) {
      const std::string_view residues = site.residues.empty() ? standardResidues : site.residues;
      for (const char r : residues) {
        std::vector<std::uint16_t>& list = byPlace[index(site.anchor) * 256 + index(r)];
        // A spec such as NAME@^Q^ reaches an N-terminal Q twice; listing it once keeps it from
        // getting two slots there.
        if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(static_cast<std::uint16_t>(v));
      }
    }
  }
  placeVariable(byPlace);
}

// A residue's fixed modification joins its mass; a terminal one stays apart,
// as it applies at that end only. A protein terminus is a peptide terminus
// too, so fixed modifications on both would meet on one site.
void ModificationRules::placeFixed(std::size_t number) {
  for (const ModificationSite& site : fixed_[number].sites) {
    const std::string_view residues = site.residues.empty() ? standardResidues : site.residues;
    for (const char r : residues) placeFixedAt(number, site.anchor, r);
  }
}

namespace {

// The other anchor whose sites overlap this one's: a protein terminus is
// also a peptide terminus.
Anchor overlappingAnchor(Anchor anchor) {
  switch (anchor) {
    case Anchor::peptideNTerm: return Anchor::proteinNTerm;
    case Anchor::proteinNTerm: return Anchor::peptideNTerm;
    case Anchor::peptideCTerm: return Anchor::proteinCTerm;
    case Anchor::proteinCTerm: return Anchor::peptideCTerm;
    case Anchor::residue: break;
  }
  // A residue overlaps only itself, so the second clash check in placeFixedAt just repeats the
  // first.
  return Anchor::residue;
}

}  // namespace

// Checks for a clash before writing anything for this place. A spec never clashes with itself, so
// one may name both ^ and [.
void ModificationRules::placeFixedAt(std::size_t number, Anchor anchor, char residue) {
  const auto clash = [&](Anchor other) {
    const std::int32_t placed = fixedAt_[index(other)][index(residue)];
    if (placed < 0 || static_cast<std::size_t>(placed) == number) return;
    throw std::invalid_argument("two fixed modifications on one site: \"" +
                                fixed_[static_cast<std::size_t>(placed)].text() + "\" and \"" + fixed_[number].text() +
                                "\" both modify " + std::string(1, residue) +
                                (anchor == Anchor::residue ? "" : " at a terminus"));
  };
  clash(anchor);
  clash(overlappingAnchor(anchor));
  std::int32_t& place = fixedAt_[index(anchor)][index(residue)];
  // A place this spec already holds is left alone, or a repeated residue would have its delta
  // added twice.
  if (place == static_cast<std::int32_t>(number)) return;
  place = static_cast<std::int32_t>(number);
  if (anchor == Anchor::residue) residueMass_[index(residue)] += fixed_[number].modification.delta;
}

// Packs the lists end to end. Each range is taken before its list is appended, so `first` is the
// old size. With only Oxidation@M, residue M gets {0, 1} and the places after it {1, 0}, an empty
// range.
void ModificationRules::placeVariable(const std::vector<std::vector<std::uint16_t>>& byPlace) {
  for (std::size_t a = 0; a < anchorCount; ++a) {
    for (std::size_t r = 0; r < 256; ++r) {
      const std::vector<std::uint16_t>& list = byPlace[a * 256 + r];
      variableAt_[a][r] = {static_cast<std::uint32_t>(variableList_.size()), static_cast<std::uint32_t>(list.size())};
      variableList_.insert(variableList_.end(), list.begin(), list.end());
    }
  }
}

// The pointer leads into fixed_, so it must not outlive these rules.
const Modification* ModificationRules::fixedOnResidue(char residue) const {
  const std::int32_t f = fixedAt_[index(Anchor::residue)][index(residue)];
  return f < 0 ? nullptr : &fixed_[static_cast<std::size_t>(f)].modification;
}

// The protein entry counts only at the protein's own start. Trying the peptide entry first loses
// nothing, because placeFixedAt refuses two different specs on these overlapping anchors, and a
// spec on both is returned once.
const Modification* ModificationRules::fixedNTerm(char residue, PeptideEnds ends) const {
  std::int32_t f = fixedAt_[index(Anchor::peptideNTerm)][index(residue)];
  if (f < 0 && ends.proteinNTerm) f = fixedAt_[index(Anchor::proteinNTerm)][index(residue)];
  return f < 0 ? nullptr : &fixed_[static_cast<std::size_t>(f)].modification;
}

const Modification* ModificationRules::fixedCTerm(char residue, PeptideEnds ends) const {
  std::int32_t f = fixedAt_[index(Anchor::peptideCTerm)][index(residue)];
  if (f < 0 && ends.proteinCTerm) f = fixedAt_[index(Anchor::proteinCTerm)][index(residue)];
  return f < 0 ? nullptr : &fixed_[static_cast<std::size_t>(f)].modification;
}

// Slot k is bit k of a mask: for MAMK with Oxidation@M the slots are at positions 0 and 2, so mask
// 2 modifies the second M. Changing this order changes what masks mean and breaks ResidueMassWalk,
// which counts slots the same way. The count is not capped here; variableModificationMasks
// compares it with maxVariableSlots.
void ModificationRules::slotsOf(std::string_view residues, PeptideEnds ends, std::vector<Slot>& slots) const {
  slots.clear();
  // An empty peptide has no first residue, and size() - 1 below would wrap around.
  if (residues.empty() || variable_.empty()) return;
  const auto add = [&](std::size_t position, Anchor anchor) {
    for (const std::uint16_t v : variableAt(anchor, residues[position])) {
      slots.push_back({static_cast<std::uint32_t>(position), anchor, v});
    }
  };
  // Peptide and protein slots of one terminus stay adjacent, which takesOneSiteTwice needs, as it
  // compares only neighbouring taken slots.
  add(0, Anchor::peptideNTerm);
  if (ends.proteinNTerm) add(0, Anchor::proteinNTerm);
  for (std::size_t i = 0; i < residues.size(); ++i) add(i, Anchor::residue);
  add(residues.size() - 1, Anchor::peptideCTerm);
  if (ends.proteinCTerm) add(residues.size() - 1, Anchor::proteinCTerm);
}

bool sharesSite(const ModificationRules::Slot& a, const ModificationRules::Slot& b) {
  if (a.position != b.position) return false;
  // Each residue has three separate places: side chain, N-terminal and C-terminal. On a first M,
  // an N-terminal slot and a residue slot can both be taken, but a peptide N-terminal and a
  // protein N-terminal one cannot.
  const auto side = [](Anchor anchor) { return anchor == Anchor::residue ? 0 : nTerminal(anchor) ? 1 : 2; };
  return side(a.anchor) == side(b.anchor);
}

}  // namespace chemistry
