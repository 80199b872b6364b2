#include "chemistry/digestion.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace chemistry {
namespace {

bool isTrypsinSite(std::string_view protein, std::size_t cut) {
  const char before = protein[cut - 1];
  return (before == 'K' || before == 'R') && protein[cut] != 'P';
}

// Where the cleavage products begin, plus the protein's end: product k is
// [bounds[k], bounds[k + 1]). A K or R at the very end adds no empty product.
std::vector<std::size_t> productBounds(std::string_view protein) {
  std::vector<std::size_t> bounds{0};
  for (std::size_t cut = 1; cut < protein.size(); ++cut) {
    if (isTrypsinSite(protein, cut)) bounds.push_back(cut);
  }
  bounds.push_back(protein.size());
  return bounds;
}

}  // namespace

std::vector<PeptideSpan> digestTrypsin(std::string_view protein, const DigestionRules& rules) {
  std::vector<PeptideSpan> spans;
  if (protein.empty() || rules.missedCleavages < 0 || rules.minLength > rules.maxLength) return spans;
  const std::vector<std::size_t> bounds = productBounds(protein);
  const std::size_t productCount = bounds.size() - 1;
  // Compared in 64 bits so a huge rule cannot overflow.
  const auto maxMissed = static_cast<std::size_t>(rules.missedCleavages);
  const auto minLength = static_cast<long long>(rules.minLength);
  const auto maxLength = static_cast<long long>(rules.maxLength);
  for (std::size_t first = 0; first < productCount; ++first) {
    for (std::size_t end = first + 1; end <= productCount && end - first - 1 <= maxMissed; ++end) {
      const auto length = static_cast<long long>(bounds[end] - bounds[first]);
      if (length > maxLength) break;  // longer spans only grow
      if (length < minLength) continue;
      spans.push_back({static_cast<std::uint32_t>(bounds[first]), static_cast<std::uint32_t>(length),
                       static_cast<int>(end - first - 1)});
    }
  }
  return spans;
}

}  // namespace chemistry
