/*
 * Learns one linear score per fold from the spectra outside that fold, then applies it to the
 * spectra inside it. The training rate is settled first, as one at which every fold has enough
 * targets to start from. Each fold then begins with its best single feature, alternates between
 * picking confident targets and refitting, and returns to that feature if fewer targets pass in
 * the end. A model travels with the means, spreads and calibration of its own training set, since
 * its weights mean nothing without them. The fallback scores stay in place until every fold has a
 * model.
 */
#include "statistics/rescoring.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <optional>

#include "statistics/target_decoy.h"

namespace statistics {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// The rows of one fold's training set, standardised by their own means and spreads.
struct TrainingSet {
  // Indices into RescoreInput::rows; scores and decoy flags computed for the set follow this
  // order.
  std::vector<std::size_t> rows;
  VectorXd mean;
  VectorXd spread;
};

// Held-out rows also go through the training set's mean and spread, so that a weight means the
// same for both.
VectorXd standardised(const FeatureRow& row, const TrainingSet& set) {
  VectorXd x(static_cast<Eigen::Index>(featureCount));
  for (std::size_t j = 0; j < featureCount; ++j) {
    const auto i = static_cast<Eigen::Index>(j);
    x(i) = (row[j] - set.mean(i)) / set.spread(i);
  }
  return x;
}

// `fold` is the one left out. Rows that do not compete are skipped too, so they neither train the
// model nor shift the means.
TrainingSet trainingSet(const RescoreInput& input, std::size_t fold, const RescoreSettings& settings) {
  TrainingSet set;
  for (std::size_t r = 0; r < input.rows.size(); ++r) {
    if (input.competes[r] && foldOf(input.spectrum[r], settings) != fold) set.rows.push_back(r);
  }
  const auto p = static_cast<Eigen::Index>(featureCount);
  set.mean = VectorXd::Zero(p);
  set.spread = VectorXd::Zero(p);
  for (const std::size_t r : set.rows) set.mean += Eigen::Map<const VectorXd>(input.rows[r].data(), p);
  if (!set.rows.empty()) set.mean /= static_cast<double>(set.rows.size());
  for (const std::size_t r : set.rows) {
    set.spread += (Eigen::Map<const VectorXd>(input.rows[r].data(), p) - set.mean).cwiseAbs2();
  }
  if (!set.rows.empty()) set.spread /= static_cast<double>(set.rows.size());
  // A feature that never varies gets no weight; a spread of 1 keeps it finite.
  set.spread = set.spread.cwiseSqrt().unaryExpr([](double s) { return s > 0.0 ? s : 1.0; });
  return set;
}

// A linear score: weights on the standardised features, and a bias.
struct LinearModel {
  VectorXd weights;
  double bias = 0.0;
};

std::vector<double> scoresOf(const LinearModel& model, const RescoreInput& input, const TrainingSet& set,
                             const std::vector<std::size_t>& rows) {
  std::vector<double> scores;
  scores.reserve(rows.size());
  for (const std::size_t r : rows) scores.push_back(model.weights.dot(standardised(input.rows[r], set)) + model.bias);
  return scores;
}

std::vector<bool> decoysOf(const RescoreInput& input, const std::vector<std::size_t>& rows) {
  std::vector<bool> decoys;
  decoys.reserve(rows.size());
  for (const std::size_t r : rows) decoys.push_back(input.decoy[r]);
  return decoys;
}

std::size_t targetsPassing(const std::vector<double>& scores, const std::vector<bool>& decoys, double rate) {
  const QValues q(scores, decoys);
  std::size_t passing = 0;
  for (std::size_t k = 0; k < scores.size(); ++k) passing += !decoys[k] && q.at(scores[k]) <= rate ? 1 : 0;
  return passing;
}

// The one feature, either way round, that passes the most targets; ties go
// to the earlier feature, the positive sense first.
LinearModel startingModel(const RescoreInput& input, const TrainingSet& set, double rate, std::size_t& passing) {
  const std::vector<bool> decoys = decoysOf(input, set.rows);
  LinearModel best{VectorXd::Zero(static_cast<Eigen::Index>(featureCount)), 0.0};
  passing = 0;
  bool chosen = false;
  for (std::size_t j = 0; j < featureCount; ++j) {
    for (const double sense : {1.0, -1.0}) {
      LinearModel model{VectorXd::Zero(static_cast<Eigen::Index>(featureCount)), 0.0};
      model.weights(static_cast<Eigen::Index>(j)) = sense;
      const std::size_t count = targetsPassing(scoresOf(model, input, set, set.rows), decoys, rate);
      // The first candidate is taken even when it passes nothing, so the result rests on a feature
      // with `passing` at 0.
      if (!chosen || count > passing) {
        best = model;
        passing = count;
        chosen = true;
      }
    }
  }
  return best;
}

// L2-penalised logistic regression by Newton's method, the classes weighted
// equally whatever their sizes; the bias is not penalised.
LinearModel fitLogistic(const MatrixXd& x, const VectorXd& labels, double ridge) {
  const Eigen::Index n = x.rows();
  const Eigen::Index p = x.cols();
  MatrixXd design(n, p + 1);
  // The column of ones puts the bias last in beta, which is why entry p is exempt from the penalty
  // and split off at the end.
  design << x, VectorXd::Ones(n);
  const double positives = labels.sum();
  const double negatives = static_cast<double>(n) - positives;
  // Each class sums to 0.5: with 20 targets and 80 decoys a target weighs 0.025 and a decoy
  // 0.00625.
  VectorXd weight = labels.unaryExpr([&](double y) { return y > 0.5 ? 0.5 / positives : 0.5 / negatives; });
  VectorXd beta = VectorXd::Zero(p + 1);
  // The row weights sum to 1 instead of n, so the ridge is divided by n to keep its strength
  // relative to the data: 10 over 100 rows gives 0.1.
  VectorXd penalty = VectorXd::Constant(p + 1, ridge / static_cast<double>(n));
  penalty(p) = 0.0;
  for (int step = 0; step < 50; ++step) {
    const VectorXd probability = ((-(design * beta)).array().exp() + 1.0).inverse().matrix();
    const VectorXd gradient =
        design.transpose() * (weight.array() * (labels - probability).array()).matrix() - penalty.cwiseProduct(beta);
    const VectorXd curvature = weight.array() * probability.array() * (1.0 - probability.array());
    MatrixXd hessian = design.transpose() * curvature.asDiagonal() * design;
    // The tiny constant keeps the diagonal above zero for the unpenalised bias when every
    // curvature vanishes.
    hessian.diagonal() += penalty + VectorXd::Constant(p + 1, 1e-12);
    const VectorXd change = hessian.ldlt().solve(gradient);
    beta += change;
    if (change.cwiseAbs().maxCoeff() < 1e-10) break;
  }
  return {beta.head(p), beta(p)};
}

// `scores` come from the previous model and run parallel to set.rows. They decide which targets
// are believed enough to serve as positives; all decoys serve as negatives, whatever their score.
LinearModel trainOn(const RescoreInput& input, const TrainingSet& set, const std::vector<double>& scores, double rate,
                    double ridge) {
  const std::vector<bool> decoys = decoysOf(input, set.rows);
  const QValues q(scores, decoys);
  std::vector<std::size_t> chosen;
  for (std::size_t k = 0; k < set.rows.size(); ++k) {
    if (decoys[k] || q.at(scores[k]) <= rate) chosen.push_back(k);
  }
  MatrixXd x(static_cast<Eigen::Index>(chosen.size()), static_cast<Eigen::Index>(featureCount));
  VectorXd labels(static_cast<Eigen::Index>(chosen.size()));
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const auto i = static_cast<Eigen::Index>(k);
    // `chosen` holds positions in set.rows, so a feature row is reached through both.
    x.row(i) = standardised(input.rows[set.rows[chosen[k]]], set).transpose();
    labels(i) = decoys[chosen[k]] ? 0.0 : 1.0;
  }
  return fitLogistic(x, labels, ridge);
}

// Maps the fold's scores so that its training threshold lands on 0 and its
// median training decoy on -1.
struct Calibration {
  double threshold = 0.0;
  double scale = 1.0;
  [[nodiscard]] double operator()(double score) const { return (score - threshold) / scale; }
};

// With the lowest passing target at 2.0 and the median decoy at -1.0, the threshold is 2.0 and the
// scale 3.0: a score of 2.0 maps to 0, -1.0 to -1 and 5.0 to 1.
Calibration calibrate(const std::vector<double>& scores, const std::vector<bool>& decoys, double rate) {
  const QValues q(scores, decoys);
  std::optional<double> threshold;
  std::vector<double> decoyScores;
  for (std::size_t k = 0; k < scores.size(); ++k) {
    if (decoys[k]) decoyScores.push_back(scores[k]);
    if (!decoys[k] && q.at(scores[k]) <= rate) threshold = std::min(threshold.value_or(scores[k]), scores[k]);
  }
  Calibration calibration;
  if (threshold) calibration.threshold = *threshold;
  if (decoyScores.empty()) return calibration;
  // For an even count this is the upper of the two middle scores; nth_element orders the list only
  // as far as needed to place it.
  const auto middle = decoyScores.begin() + static_cast<std::ptrdiff_t>(decoyScores.size() / 2);
  std::nth_element(decoyScores.begin(), middle, decoyScores.end());
  const double spread = calibration.threshold - *middle;
  // A median decoy at or above the threshold would divide by zero or flip the ranking, so the
  // scale then stays 1.
  if (spread > 0.0) calibration.scale = spread;
  return calibration;
}

struct FoldModel {
  TrainingSet set;
  LinearModel model;
  Calibration calibration;
  bool onStartingFeature = false;
};

// Learns the model that will score `fold`, from all the others; returns nothing when even the best
// single feature passes too few targets.
std::optional<FoldModel> learnFold(const RescoreInput& input, std::size_t fold, double rate,
                                   const RescoreSettings& settings) {
  FoldModel learned{trainingSet(input, fold, settings), {}, {}, false};
  std::size_t startPassing = 0;
  const LinearModel start = startingModel(input, learned.set, rate, startPassing);
  if (startPassing < settings.minimumTrainingTargets) return std::nullopt;
  const std::vector<bool> decoys = decoysOf(input, learned.set.rows);
  LinearModel model = start;
  for (int iteration = 0; iteration < settings.iterations; ++iteration) {
    // Each round scores the training rows with the last model, and those scores choose the targets
    // for the next fit.
    model = trainOn(input, learned.set, scoresOf(model, input, learned.set, learned.set.rows), rate, settings.ridge);
  }
  std::vector<double> trained = scoresOf(model, input, learned.set, learned.set.rows);
  // Both counts are taken on the training rows at the same rate; an equal count keeps the refitted
  // model.
  if (targetsPassing(trained, decoys, rate) < startPassing) {
    model = start;
    trained = scoresOf(model, input, learned.set, learned.set.rows);
    learned.onStartingFeature = true;
  }
  learned.model = model;
  learned.calibration = calibrate(trained, decoys, rate);
  return learned;
}

// The first rate at which every fold's starting feature passes enough targets.
std::optional<double> trainingRate(const RescoreInput& input, const RescoreSettings& settings) {
  for (const double rate : settings.trainingRates) {
    bool everyFold = true;
    for (std::size_t fold = 0; fold < settings.folds && everyFold; ++fold) {
      std::size_t passing = 0;
      // Only the count is wanted here; learnFold finds the same starting model again at the chosen
      // rate.
      startingModel(input, trainingSet(input, fold, settings), rate, passing);
      everyFold = passing >= settings.minimumTrainingTargets;
    }
    if (everyFold) return rate;
  }
  return std::nullopt;
}

}  // namespace

std::size_t foldOf(std::size_t spectrum, const RescoreSettings& settings) {
  // splitmix64: folds of about equal size whatever the order of the spectra.
  std::uint64_t z = settings.seed + 0x9e3779b97f4a7c15ull * (static_cast<std::uint64_t>(spectrum) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<std::size_t>(z % settings.folds);
}

RescoreOutcome rescore(const RescoreInput& input, const std::vector<double>& fallback,
                       const RescoreSettings& settings) {
  RescoreOutcome outcome;
  outcome.scores = fallback;
  outcome.folds = settings.folds;
  const std::optional<double> rate = trainingRate(input, settings);
  if (!rate) return outcome;
  std::vector<FoldModel> models;
  for (std::size_t fold = 0; fold < settings.folds; ++fold) {
    std::optional<FoldModel> learned = learnFold(input, fold, *rate, settings);
    if (!learned) return outcome;
    outcome.foldsOnStartingFeature += learned->onStartingFeature ? 1 : 0;
    models.push_back(std::move(*learned));
  }
  // Rows that do not compete are scored as well, each by the model whose training left its fold
  // out.
  for (std::size_t r = 0; r < input.rows.size(); ++r) {
    const FoldModel& fold = models[foldOf(input.spectrum[r], settings)];
    const double raw = fold.model.weights.dot(standardised(input.rows[r], fold.set)) + fold.model.bias;
    outcome.scores[r] = fold.calibration(raw);
  }
  outcome.learned = true;
  outcome.trainingRate = *rate;
  return outcome;
}

}  // namespace statistics
