#pragma once
// Semi-supervised rescoring, the idea of Percolator (Käll et al., Nature
// Methods 2007): a linear model over the matches' features, learned
// iteratively from the targets that pass a q-value threshold against all
// decoys, with cross-validation so that no match is scored by a model that
// saw it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "statistics/features.h"

namespace statistics {

struct RescoreSettings {
  std::size_t folds = 3;
  std::uint64_t seed = 1;
  int iterations = 5;
  // Tried in turn until the starting feature passes enough targets to learn from.
  std::vector<double> trainingRates{0.01, 0.05, 0.10};
  std::size_t minimumTrainingTargets = 20;
  double ridge = 10.0;  // the penalty on the standardised weights
};

// What rescoring is given: one row per match, and which rows compete for
// the spectrum's place in the target-decoy count (the best of each).
struct RescoreInput {
  const std::vector<FeatureRow>& rows;
  const std::vector<bool>& decoy;
  const std::vector<bool>& competes;
  const std::vector<std::size_t>& spectrum;  // a spectrum's rows share a fold
};

struct RescoreOutcome {
  bool learned = false;  // false: `scores` are `fallback`, as given
  std::size_t folds = 0;
  double trainingRate = 0.0;
  std::size_t foldsOnStartingFeature = 0;  // folds whose model did no better than where it started
  std::vector<double> scores;
};

// The fold of a spectrum, from its place alone: the same for any thread count or device.
std::size_t foldOf(std::size_t spectrum, const RescoreSettings& settings);

// Scores on one scale across folds: each fold's scores are calibrated so
// that its training threshold is 0 and its median decoy -1. Where any fold
// has too few targets to learn from, every match keeps its `fallback` score.
RescoreOutcome rescore(const RescoreInput& input, const std::vector<double>& fallback, const RescoreSettings& settings);

}  // namespace statistics
