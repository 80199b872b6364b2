#pragma once
// Modifications as data: a Unimod entry or a bare mass, placed on residues
// and termini by a site list, fixed or variable. The search knows no
// modification by name beyond the Unimod table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chemistry {

struct Modification {
  std::string name;         // Unimod's name, or empty for a mass given as such
  int unimodAccession = 0;  // 0 for a mass
  double delta = 0.0;       // monoisotopic, in daltons
  // What a peptide's text puts in brackets: the name, or the signed mass.
  [[nodiscard]] std::string label() const;
};

// Where a modification may sit. A terminus with no residues takes any residue there.
enum class Anchor : std::uint8_t { residue, peptideNTerm, peptideCTerm, proteinNTerm, proteinCTerm };

struct ModificationSite {
  Anchor anchor = Anchor::residue;
  std::string residues;  // upper-case letters; for a terminus, empty for any
};

// One --fixed-mod or --variable-mod: NAME@SITES or +MASS@SITES / -MASS@SITES.
// SITES are residue letters, and termini: ^ (peptide N), $ (peptide C),
// [ (protein N), ] (protein C). Letters right after a terminus restrict it
// to those residues ("^Q": an N-terminal Q); letters before any terminus
// are residues anywhere ("K^": every K and every peptide N-terminus).
struct ModificationSpec {
  Modification modification;
  std::vector<ModificationSite> sites;
  // The form that reads back to the same spec: "TMT6plex@K^".
  [[nodiscard]] std::string text() const;
};

// Throws std::invalid_argument with a message that quotes the text given.
ModificationSpec parseModificationSpec(std::string_view text);

// The peptide's place in its protein, which protein-terminal sites need.
struct PeptideEnds {
  bool proteinNTerm = false;
  bool proteinCTerm = false;
};

// The fixed and variable modifications of a search, with the tables the
// mass sums read. Variable modifications add to any fixed one on the same
// residue; two fixed ones on one site are refused.
class ModificationRules {
 public:
  // Carbamidomethyl on C fixed, Oxidation on M variable.
  ModificationRules();
  // Throws std::invalid_argument when two fixed modifications share a site.
  ModificationRules(std::vector<ModificationSpec> fixed, std::vector<ModificationSpec> variable,
                    int maxVariablePerPeptide = 2);
  static ModificationRules none();

  [[nodiscard]] const std::vector<ModificationSpec>& fixed() const { return fixed_; }
  [[nodiscard]] const std::vector<ModificationSpec>& variable() const { return variable_; }

  int maxVariablePerPeptide = 2;

  // A residue's mass with its fixed residue modification; NaN when it has none.
  [[nodiscard]] double residueMass(char residue) const { return residueMass_[index(residue)]; }
  // The fixed modification at a terminus or on a residue, or nullptr.
  [[nodiscard]] const Modification* fixedNTerm(char residue, PeptideEnds ends) const;
  [[nodiscard]] const Modification* fixedCTerm(char residue, PeptideEnds ends) const;
  [[nodiscard]] const Modification* fixedOnResidue(char residue) const;

  // A variable modification a peptide may carry at one place: bit k of its
  // mask stands for its k-th slot. A terminal slot sits on the first or the
  // last residue, as `anchor` says.
  struct Slot {
    std::uint32_t position = 0;
    Anchor anchor = Anchor::residue;
    std::uint16_t variable = 0;  // into variable()
  };
  // The slots of a peptide, in the order of its mask's bits: N-terminal
  // ones, then residue by residue, then C-terminal ones. Replaces `slots`.
  void slotsOf(std::string_view residues, PeptideEnds ends, std::vector<Slot>& slots) const;
  // The variable modifications that may sit on this residue at this anchor,
  // as indices into variable().
  [[nodiscard]] std::span<const std::uint16_t> variableAt(Anchor anchor, char residue) const {
    const ListRange range = variableAt_[index(anchor)][index(residue)];
    return std::span<const std::uint16_t>(variableList_).subspan(range.first, range.count);
  }
  [[nodiscard]] double variableDelta(std::uint16_t variable) const { return variable_[variable].modification.delta; }

 private:
  static constexpr std::size_t anchorCount = 5;
  static std::size_t index(char residue) { return static_cast<unsigned char>(residue); }
  static std::size_t index(Anchor anchor) { return static_cast<std::size_t>(anchor); }
  void placeFixed(std::size_t number);
  void placeFixedAt(std::size_t number, Anchor anchor, char residue);
  void placeVariable(const std::vector<std::vector<std::uint16_t>>& byPlace);

  struct ListRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  std::vector<ModificationSpec> fixed_;
  std::vector<ModificationSpec> variable_;
  std::array<double, 256> residueMass_{};
  // Fixed modification by anchor and residue: an index into fixed_, or -1.
  std::array<std::array<std::int32_t, 256>, anchorCount> fixedAt_{};
  // Variable modifications by anchor and residue, as ranges of variableList_.
  std::array<std::array<ListRange, 256>, anchorCount> variableAt_{};
  std::vector<std::uint16_t> variableList_;
};

// Whether two slots would put two modifications on one site: the same
// terminus, or the same residue's side chain.
bool sharesSite(const ModificationRules::Slot& a, const ModificationRules::Slot& b);

}  // namespace chemistry
