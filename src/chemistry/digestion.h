#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chemistry {

// Where an enzyme cuts: beside any residue of `cleaveAt`, after it (the
// C-terminal side, as trypsin) or before it, unless the residue on the far
// side of the cut is one of `restrict`. Two kinds need no residues: whole
// proteins, and every sub-sequence.
struct CleavageRule {
  enum class Kind { specific, noCleavage, unspecific };
  std::string name;
  std::string cleaveAt;
  std::string restrict;
  bool before = false;
  Kind kind = Kind::specific;
};

// The named enzymes, trypsin first (the default).
const std::vector<CleavageRule>& namedEnzymes();
// The named enzyme, or nothing.
std::optional<CleavageRule> enzymeNamed(std::string_view name);
CleavageRule trypsin();

struct DigestionRules {
  int missedCleavages = 2;
  int minLength = 7;
  int maxLength = 50;
  CleavageRule enzyme = trypsin();
  bool semiSpecific = false;  // one end may lie anywhere
  bool clipNTermMet = false;  // a protein's first M also removed, beside it kept
};

struct PeptideSpan {
  std::uint32_t begin = 0;  // offset in the protein sequence
  std::uint32_t length = 0;
  int missedCleavages = 0;
};

// Every span of 1 to rules.missedCleavages + 1 consecutive cleavage
// products whose length lies in [minLength, maxLength], in order of begin,
// then length, each once; semi-specific spans and every sub-sequence (for
// an unspecific rule) likewise. Mass limits are the caller's: they depend on
// modifications.
std::vector<PeptideSpan> digest(std::string_view protein, const DigestionRules& rules);

// The rule's sites inside a peptide: cuts it would make but did not.
int missedCleavages(std::string_view residues, const CleavageRule& rule);

}  // namespace chemistry
