#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace chemistry {

struct DigestionRules {
  int missedCleavages = 2;
  int minLength = 7;
  int maxLength = 50;
};

struct PeptideSpan {
  std::uint32_t begin = 0;   // offset in the protein sequence
  std::uint32_t length = 0;
  int missedCleavages = 0;
};

// Trypsin: cleaves after K or R unless P follows. Every span of 1 to
// rules.missedCleavages + 1 consecutive cleavage products whose length lies in
// [minLength, maxLength], in order of begin, then length. Mass limits are the
// caller's: they depend on modifications.
std::vector<PeptideSpan> digestTrypsin(std::string_view protein, const DigestionRules& rules);

}  // namespace chemistry
