/*
 * Converts between peptides and their bracketed text, and makes reversed decoy sequences. For
 * writing, the slot mask is first resolved into an ordered list of placed modifications, which a
 * single cursor then merges with the residues. Reading goes the other way in one pass, collecting
 * residues and summing the deltas of the bracketed labels, and throws std::invalid_argument on
 * malformed text.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/masses.h"
#include "chemistry/modification.h"
#include "chemistry/peptide.h"
#include "chemistry/unimod.h"

namespace chemistry {

// Reverses all but one end residue, so length and composition stay the same. PEPTIDEK becomes
// EDITPEPK with the last residue kept, or PKEDITPE with the first kept.
std::string reversedDecoy(std::string_view residues, bool keepFirst) {
  std::string decoy(residues);
  if (decoy.size() < 2) return decoy;
  if (keepFirst) {
    std::reverse(decoy.begin() + 1, decoy.end());
  } else {
    std::reverse(decoy.begin(), decoy.end() - 1);
  }
  return decoy;
}

namespace {

bool nTerminal(Anchor anchor) { return anchor == Anchor::peptideNTerm || anchor == Anchor::proteinNTerm; }

// The taken slots at one anchor of residue i, advancing `slot` past all of them.
void placeTaken(std::string_view residues, std::size_t i, Anchor anchor, ModificationMask mask,
                const ModificationRules& rules, std::size_t& slot, std::vector<PlacedModification>& placed) {
  for (const std::uint16_t v : rules.variableAt(anchor, residues[i])) {
    if (slot < static_cast<std::size_t>(maxVariableSlots) && ((mask >> slot) & 1U) != 0) {
      // The entry holds a pointer into the rules, so the rules must outlive the returned list.
      placed.push_back({i, anchor, &rules.variable()[v].modification, false});
    }
    // Counts untaken slots too; otherwise later mask bits would name the wrong modifications.
    ++slot;
  }
}

// A terminus's taken slots, or its fixed modification when none is taken,
// as the masses count them.
void placeTerminal(std::string_view residues, std::size_t i, Anchor peptide, Anchor protein, bool atProteinEnd,
                   const Modification* fixed, ModificationMask mask, const ModificationRules& rules, std::size_t& slot,
                   std::vector<PlacedModification>& placed) {
  const std::size_t before = placed.size();
  placeTaken(residues, i, peptide, mask, rules, slot, placed);
  if (atProteinEnd) placeTaken(residues, i, protein, mask, rules, slot, placed);
  // An unchanged list size means no variable modification was taken here. The fixed one is filed
  // under the peptide anchor, even at a protein end.
  if (placed.size() == before && fixed != nullptr) placed.push_back({i, peptide, fixed, true});
}

}  // namespace

// The same walk as the masses' (N-terminal slots, residues, C-terminal
// slots), so a slot names the same modification in both.
std::vector<PlacedModification> placedModifications(std::string_view residues, ModificationMask mask,
                                                    const ModificationRules& rules, PeptideEnds ends) {
  std::vector<PlacedModification> placed;
  // Without this, size() - 1 would wrap around and residues[0] would be out of range.
  if (residues.empty()) return placed;
  const std::size_t last = residues.size() - 1;
  std::size_t slot = 0;
  placeTerminal(residues, 0, Anchor::peptideNTerm, Anchor::proteinNTerm, ends.proteinNTerm,
                rules.fixedNTerm(residues[0], ends), mask, rules, slot, placed);
  for (std::size_t i = 0; i < residues.size(); ++i) {
    // A fixed modification on a residue uses no slot and stays beside the taken variable ones,
    // unlike at a terminus.
    if (const Modification* fixed = rules.fixedOnResidue(residues[i])) {
      placed.push_back({i, Anchor::residue, fixed, true});
    }
    placeTaken(residues, i, Anchor::residue, mask, rules, slot, placed);
  }
  placeTerminal(residues, last, Anchor::peptideCTerm, Anchor::proteinCTerm, ends.proteinCTerm,
                rules.fixedCTerm(residues[last], ends), mask, rules, slot, placed);
  return placed;
}

// Relies on the list's order: N-terminal entries, then residues by position, then C-terminal ones.
// With labels a, b and c, the result looks like [a]-PEM[b]K-[c].
std::string modifiedSequenceText(std::string_view residues, ModificationMask mask, const ModificationRules& rules,
                                 PeptideEnds ends) {
  const std::vector<PlacedModification> placed = placedModifications(residues, mask, rules, ends);
  std::string text;
  text.reserve(residues.size() + 24 * placed.size());
  const auto bracket = [&text](const PlacedModification& p) {
    text += '[';
    text += p.modification->label();
    text += ']';
  };
  auto next = placed.begin();
  for (; next != placed.end() && nTerminal(next->anchor); ++next) bracket(*next);
  if (next != placed.begin()) text += '-';
  for (std::size_t i = 0; i < residues.size(); ++i) {
    text += residues[i];
    for (; next != placed.end() && next->position == i && next->anchor == Anchor::residue; ++next) bracket(*next);
  }
  // The cursor has passed all N-terminal and residue entries, so what is left belongs to the
  // C-terminus.
  if (next != placed.end()) text += '-';
  for (; next != placed.end(); ++next) bracket(*next);
  return text;
}

namespace {

// Tries the label as a Unimod name, then as a signed number. "+15.99" gives 15.99, while "15.99"
// fails for its missing sign and "+15.99x" because stod does not use it all.
double deltaOfLabel(std::string_view label, std::string_view text) {
  if (const UnimodEntry* entry = unimodNamed(label)) return entry->monoisotopicDelta;
  try {
    std::size_t used = 0;
    const double delta = std::stod(std::string(label), &used);
    // An empty label never gets here, since stod throws on it, so front() has a character to read.
    if (used == label.size() && (label.front() == '+' || label.front() == '-')) return delta;
  } catch (const std::logic_error&) {
  }
  throw std::invalid_argument("\"" + std::string(text) + "\": no modification \"" + std::string(label) + "\"");
}

}  // namespace

// [N-terminal]...-RESIDUE[mod]...-[C-terminal]...
ReadPeptide readModifiedSequence(std::string_view text) {
  const auto bad = [text](const std::string& why) {
    return std::invalid_argument("\"" + std::string(text) + "\" is no peptide text: " + why);
  };
  ReadPeptide peptide;
  double deltas = 0.0;
  std::size_t i = 0;
  // Reads consecutive bracket groups from i, leaving i just past the last one. The count tells the
  // caller whether there were any.
  const auto brackets = [&] {
    std::size_t count = 0;
    while (i < text.size() && text[i] == '[') {
      const std::size_t close = text.find(']', i);
      if (close == std::string_view::npos) throw bad("no closing ]");
      deltas += deltaOfLabel(text.substr(i + 1, close - i - 1), text);
      ++count;
      i = close + 1;
    }
    peptide.modifications += count;
    return count;
  };
  if (brackets() > 0) {
    if (i >= text.size() || text[i] != '-') throw bad("an N-terminal modification needs a - after it");
    ++i;
  }
  // Only a dash outside brackets ends the residues; one inside a label, as in [Gln->pyro-Glu], is
  // consumed by brackets().
  while (i < text.size() && text[i] != '-') {
    if (std::isnan(residueMass(text[i]))) throw bad("'" + std::string(1, text[i]) + "' is no residue");
    peptide.residues += text[i++];
    brackets();
  }
  if (i < text.size()) {
    ++i;
    // Refuses both "PEK-" and text after the last group, as in "PEK-[Amidated]A".
    if (brackets() == 0 || i != text.size()) throw bad("a - at the end needs C-terminal modifications after it");
  }
  if (peptide.residues.empty()) throw bad("no residues");
  double sum = 0.0;
  for (const char r : peptide.residues) sum += residueMass(r);
  // Only modifications written in the text count; no rules are applied. The deltas are added as
  // one sum, so the last bits can differ from peptideNeutralMass.
  peptide.neutralMass = sum + deltas + waterMass;
  return peptide;
}

}  // namespace chemistry
