#include "scoring/expect_fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "scoring/score_histogram.h"

namespace scoring {
namespace {

// Fewer points than this do not make a line worth extrapolating.
constexpr std::size_t minimumFitPoints = 3;

struct Line {
  double intercept = 0.0;
  double slope = 0.0;
};

Line leastSquares(const std::vector<double>& x, const std::vector<double>& y) {
  const auto n = static_cast<double>(x.size());
  const double meanX = std::accumulate(x.begin(), x.end(), 0.0) / n;
  const double meanY = std::accumulate(y.begin(), y.end(), 0.0) / n;
  double covariance = 0.0;
  double variance = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    covariance += (x[k] - meanX) * (y[k] - meanY);
    variance += (x[k] - meanX) * (x[k] - meanX);
  }
  const double slope = variance > 0.0 ? covariance / variance : 0.0;
  return {meanY - slope * meanX, slope};
}

}  // namespace

// The fit runs over the upper half of the chance scores: from the first bin
// whose survival count is at most half of them to the last bin holding one.
// Below that the body of the distribution bends the line.
ExpectFit fitExpect(const std::vector<std::uint32_t>& histogram, double bestScore, std::uint64_t candidates) {
  ExpectFit fit;
  std::vector<std::uint64_t> counts(histogram.begin(), histogram.end());
  fit.candidates = candidates;
  const auto bestBin = static_cast<std::size_t>(scoreHistogramBin(bestScore));
  if (bestBin < counts.size() && counts[bestBin] > 0) --counts[bestBin];
  const std::uint64_t chance = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
  fit.scored = chance;
  if (chance < minimumCandidatesForExpect) return fit;
  std::vector<std::uint64_t> survival(counts.size() + 1, 0);
  for (std::size_t bin = counts.size(); bin-- > 0;) survival[bin] = survival[bin + 1] + counts[bin];
  std::vector<double> x;
  std::vector<double> y;
  for (std::size_t bin = 0; bin < counts.size(); ++bin) {
    if (survival[bin] == 0) break;
    if (2 * survival[bin] > chance) continue;
    x.push_back(static_cast<double>(bin) * scoreHistogramBinWidth);
    y.push_back(std::log10(static_cast<double>(survival[bin])));
  }
  if (x.size() < minimumFitPoints) return fit;
  const Line line = leastSquares(x, y);
  if (!(line.slope < 0.0)) return fit;
  fit.fitted = true;
  fit.intercept = line.intercept;
  fit.slope = line.slope;
  return fit;
}

double expectAt(const ExpectFit& fit, double score) {
  const auto candidates = static_cast<double>(fit.candidates);
  if (!fit.fitted || fit.scored == 0) return candidates;
  const double share = std::pow(10.0, fit.intercept + fit.slope * score) / static_cast<double>(fit.scored);
  return std::min(candidates, candidates * share);
}

}  // namespace scoring
