/*
 * Cuts a protein string into peptide spans, each an offset, a length and a missed-cleavage count,
 * under a cleavage rule and inclusive length limits. For specific and uncut rules, digest() first
 * turns the protein into a list of product bounds, then walks the start products and lets the
 * helpers append spans that end at or inside later products. The unspecific rule skips the bounds
 * and enumerates substrings directly. One site test serves both digestion and the separate
 * missed-cleavage count, so the two agree on what a site is.
 */
#include "chemistry/digestion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

namespace chemistry {
namespace {

// A cut between residues cut - 1 and cut.
bool isSite(std::string_view protein, std::size_t cut, const CleavageRule& rule) {
  // Needs 1 <= cut < protein.size(), since both neighbours are read. With trypsin, K before A is a
  // site but K before P is not; a rule with `before` set swaps the roles of the two neighbours.
  const char left = protein[cut - 1];
  const char right = protein[cut];
  if (rule.before)
    return rule.cleaveAt.find(right) != std::string::npos && rule.restrict.find(left) == std::string::npos;
  return rule.cleaveAt.find(left) != std::string::npos && rule.restrict.find(right) == std::string::npos;
}

// Where the cleavage products begin, plus the protein's end: product k is
// [bounds[k], bounds[k + 1]). A site at the very end adds no empty product.
std::vector<std::size_t> productBounds(std::string_view protein, const CleavageRule& rule) {
  // For trypsin and AKRPG, the cut at 2 (K|R) counts and the cut at 3 (R|P) is blocked, giving {0,
  // 2, 5}. Rules of another kind keep the whole protein as one product.
  std::vector<std::size_t> bounds{0};
  if (rule.kind == CleavageRule::Kind::specific) {
    for (std::size_t cut = 1; cut < protein.size(); ++cut) {
      if (isSite(protein, cut, rule)) bounds.push_back(cut);
    }
  }
  bounds.push_back(protein.size());
  return bounds;
}

struct Limits {
  long long minLength;
  long long maxLength;
  bool fits(std::size_t length) const {
    // Signed 64-bit on both sides, so a negative limit is not turned into a huge unsigned number.
    const auto value = static_cast<long long>(length);
    return value >= minLength && value <= maxLength;
  }
};

void addSpan(std::vector<PeptideSpan>& spans, std::size_t begin, std::size_t end, int missed) {
  // Offsets and lengths are narrowed here, so they have to fit in 32 bits.
  spans.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin), missed});
}

// Spans from product `first` on, ending at product bounds; with a semi-specific
// rule also ending anywhere inside the last product.
void specificSpans(const std::vector<std::size_t>& bounds, std::size_t first, std::size_t maxMissed,
                   const Limits& limits, bool semiSpecific, std::vector<PeptideSpan>& spans) {
  const std::size_t productCount = bounds.size() - 1;
  for (std::size_t end = first + 1; end <= productCount && end - first - 1 <= maxMissed; ++end) {
    const auto missed = static_cast<int>(end - first - 1);
    if (semiSpecific) {
      // Runs before the length break below because a product too long as a whole can still give
      // short spans. With bounds {0, 3, 9} and a maximum of 5, stops 4 and 5 are kept although 9
      // is too far.
      for (std::size_t stop = bounds[end - 1] + 1; stop < bounds[end]; ++stop) {
        if (limits.fits(stop - bounds[first])) addSpan(spans, bounds[first], stop, missed);
      }
    }
    if (static_cast<long long>(bounds[end] - bounds[first]) > limits.maxLength) break;  // longer spans only grow
    if (limits.fits(bounds[end] - bounds[first])) addSpan(spans, bounds[first], bounds[end], missed);
  }
}

// Semi-specific spans that end at a product bound and begin inside the first product.
void semiSpecificStarts(const std::vector<std::size_t>& bounds, std::size_t first, std::size_t maxMissed,
                        const Limits& limits, std::vector<PeptideSpan>& spans) {
  const std::size_t productCount = bounds.size() - 1;
  // Starting past the bound avoids repeating what specificSpans() yields. With bounds {0, 3, 5}
  // and one missed cleavage, starts 1 and 2 each pair with ends 3 and 5.
  for (std::size_t start = bounds[first] + 1; start < bounds[first + 1]; ++start) {
    for (std::size_t end = first + 1; end <= productCount && end - first - 1 <= maxMissed; ++end) {
      if (limits.fits(bounds[end] - start)) addSpan(spans, start, bounds[end], static_cast<int>(end - first - 1));
    }
  }
}

void unspecificSpans(std::size_t proteinLength, const Limits& limits, std::vector<PeptideSpan>& spans) {
  for (std::size_t begin = 0; begin < proteinLength; ++begin) {
    for (std::size_t end = begin + 1; end <= proteinLength; ++end) {
      if (static_cast<long long>(end - begin) > limits.maxLength) break;
      if (limits.fits(end - begin)) addSpan(spans, begin, end, 0);
    }
  }
}

}  // namespace

const std::vector<CleavageRule>& namedEnzymes() {
  using Kind = CleavageRule::Kind;
  // trypsin() returns the first entry, so that one has to stay in front.
  static const std::vector<CleavageRule> enzymes = {
      {"trypsin", "KR", "P", false, Kind::specific},    {"trypsin/p", "KR", "", false, Kind::specific},
      {"lys-c", "K", "P", false, Kind::specific},       {"lys-n", "K", "", true, Kind::specific},
      {"arg-c", "R", "P", false, Kind::specific},       {"asp-n", "D", "", true, Kind::specific},
      {"glu-c", "DE", "P", false, Kind::specific},      {"chymotrypsin", "FWYL", "P", false, Kind::specific},
      {"no-cleavage", "", "", false, Kind::noCleavage}, {"unspecific", "", "", false, Kind::unspecific},
  };
  return enzymes;
}

std::optional<CleavageRule> enzymeNamed(std::string_view name) {
  for (const CleavageRule& rule : namedEnzymes()) {
    // The match is exact and case-sensitive: "Trypsin" finds nothing.
    if (rule.name == name) return rule;
  }
  return std::nullopt;
}

CleavageRule trypsin() { return namedEnzymes().front(); }

std::vector<PeptideSpan> digest(std::string_view protein, const DigestionRules& rules) {
  std::vector<PeptideSpan> spans;
  if (protein.empty() || rules.missedCleavages < 0 || rules.minLength > rules.maxLength) return spans;
  // Compared in 64 bits so a huge rule cannot overflow.
  const Limits limits{rules.minLength, rules.maxLength};
  // The check for a negative count has to come first, as -1 would become a huge allowance here.
  const auto maxMissed = static_cast<std::size_t>(rules.missedCleavages);
  if (rules.enzyme.kind == CleavageRule::Kind::unspecific) {
    unspecificSpans(protein.size(), limits, spans);
    // These spans already come out ordered by begin and length without repeats, so the sort below
    // is not needed.
    return spans;
  }
  std::vector<std::size_t> bounds = productBounds(protein, rules.enzyme);
  // A bound already at 1 means an ordinary site follows the methionine; inserting another would
  // create an empty product.
  const bool clip = rules.clipNTermMet && protein.front() == 'M' && protein.size() > 1 && bounds[1] != 1;
  if (clip) bounds.insert(bounds.begin() + 1, 1);
  std::vector<PeptideSpan> from;  // one list for every start, not an allocation each
  for (std::size_t first = 0; first + 1 < bounds.size(); ++first) {
    // The clipped methionine is no missed cleavage of the spans that keep it.
    const std::size_t allowed = clip && first == 0 ? maxMissed + 1 : maxMissed;
    from.clear();
    specificSpans(bounds, first, allowed, limits, rules.semiSpecific, from);
    if (rules.semiSpecific) semiSpecificStarts(bounds, first, allowed, limits, from);
    for (const PeptideSpan& span : from) {
      if (clip && first == 0) {
        if (span.length == 1) continue;  // the methionine alone is no peptide
        // What remains here crosses the inserted bound, which counted as one miss. MAKGR with
        // trypsin and no misses allowed has bounds {0, 1, 3, 5} and gives MAK, AK and GR, all with
        // 0.
        spans.push_back({span.begin, span.length, std::max(0, span.missedCleavages - 1)});
      } else {
        spans.push_back(span);
      }
    }
  }
  std::sort(spans.begin(), spans.end(), [](const PeptideSpan& a, const PeptideSpan& b) {
    return std::tuple(a.begin, a.length, a.missedCleavages) < std::tuple(b.begin, b.length, b.missedCleavages);
  });
  // unique() compares neighbours only and so depends on the sort, which also puts the lowest
  // missed count first among equal spans.
  spans.erase(std::unique(spans.begin(), spans.end(),
                          [](const PeptideSpan& a, const PeptideSpan& b) {
                            return a.begin == b.begin && a.length == b.length;
                          }),
              spans.end());
  return spans;
}

int missedCleavages(std::string_view residues, const CleavageRule& rule) {
  if (rule.kind != CleavageRule::Kind::specific) return 0;
  int missed = 0;
  // Only cuts inside the string count, so a final K or R adds nothing: AKGR under trypsin gives 1.
  for (std::size_t cut = 1; cut < residues.size(); ++cut) missed += isSite(residues, cut, rule) ? 1 : 0;
  return missed;
}

}  // namespace chemistry
