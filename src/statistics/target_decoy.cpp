#include "statistics/target_decoy.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <numeric>

namespace statistics {

QValues::QValues(const std::vector<double>& bestScores, const std::vector<bool>& bestIsDecoy) {
  std::vector<std::size_t> order(bestScores.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&bestScores](std::size_t a, std::size_t b) {
    return bestScores[a] != bestScores[b] ? bestScores[a] > bestScores[b] : a < b;
  });
  std::vector<double> rates;
  std::size_t targets = 0;
  std::size_t decoys = 0;
  // Matches of equal score pass or fail a threshold together.
  for (std::size_t k = 0; k < order.size();) {
    const double score = bestScores[order[k]];
    for (; k < order.size() && bestScores[order[k]] == score; ++k) ++(bestIsDecoy[order[k]] ? decoys : targets);
    thresholds_.push_back(score);
    // One decoy more than seen: with few matches, the decoys that could as
    // well have been drawn above the threshold keep the estimate honest.
    rates.push_back(targets == 0 ? 1.0 : std::min(1.0, static_cast<double>(decoys + 1) / static_cast<double>(targets)));
  }
  qValues_.resize(rates.size());
  double lowest = 1.0;
  for (std::size_t k = rates.size(); k-- > 0;) {
    lowest = std::min(lowest, rates[k]);
    qValues_[k] = lowest;
  }
}

double QValues::at(double score) const {
  if (thresholds_.empty()) return 1.0;
  // The lowest threshold still at or below the score.
  const auto passed = std::lower_bound(thresholds_.begin(), thresholds_.end(), score, std::greater<>());
  if (passed == thresholds_.end()) return qValues_.back();
  return qValues_[static_cast<std::size_t>(passed - thresholds_.begin())];
}

}  // namespace statistics
