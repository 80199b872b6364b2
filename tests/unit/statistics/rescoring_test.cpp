#include "statistics/rescoring.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "statistics/target_decoy.h"

namespace statistics {
namespace {

// One best match per spectrum: decoys, wrong targets and, when `signal`,
// right targets whose hyperscore and matched fraction stand out together,
// each by less than either alone would show; xcorr is noise everywhere.
struct SyntheticSet {
  std::vector<FeatureRow> rows;
  std::vector<bool> decoy;
  std::vector<bool> competes;
  std::vector<std::size_t> spectrum;
  std::vector<double> fallback;
  [[nodiscard]] RescoreInput input() const { return {rows, decoy, competes, spectrum}; }
};

SyntheticSet syntheticSet(bool signal, unsigned seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  SyntheticSet set;
  for (std::size_t s = 0; s < 3000; ++s) {
    const bool decoy = s % 2 == 1;
    const bool right = signal && !decoy && s % 4 == 0;
    FeatureRow row{};
    for (double& value : row) value = noise(random);
    if (right) {
      row[hyperscore] += 2.5;
      row[matchedFraction] += 2.5;
    }
    set.rows.push_back(row);
    set.decoy.push_back(decoy);
    set.competes.push_back(true);
    set.spectrum.push_back(s);
    set.fallback.push_back(row[crossCorrelation]);
  }
  return set;
}

std::size_t targetsAt(const std::vector<double>& scores, const std::vector<bool>& decoys, double rate) {
  const QValues q(scores, decoys);
  std::size_t targets = 0;
  for (std::size_t k = 0; k < scores.size(); ++k) targets += !decoys[k] && q.at(scores[k]) <= rate ? 1 : 0;
  return targets;
}

TEST(Rescoring, LearnsASeparableSet) {
  const SyntheticSet set = syntheticSet(true, 7);
  const RescoreOutcome outcome = rescore(set.input(), set.fallback, RescoreSettings{});
  ASSERT_TRUE(outcome.learned);
  EXPECT_EQ(outcome.foldsOnStartingFeature, 0u);
  // 750 right targets; the pair of features finds most of them, which
  // neither the noise it started from nor one feature alone would.
  EXPECT_GE(targetsAt(outcome.scores, set.decoy, 0.01), 500u);
  EXPECT_EQ(targetsAt(set.fallback, set.decoy, 0.01), 0u);
  std::vector<double> hyperscoreAlone;
  for (const FeatureRow& row : set.rows) hyperscoreAlone.push_back(row[hyperscore]);
  EXPECT_LT(targetsAt(hyperscoreAlone, set.decoy, 0.01), targetsAt(outcome.scores, set.decoy, 0.01));
  // The same input, the same scores.
  EXPECT_EQ(rescore(set.input(), set.fallback, RescoreSettings{}).scores, outcome.scores);
}

TEST(Rescoring, NothingPassesWithoutSignal) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const SyntheticSet set = syntheticSet(false, seed);
    const RescoreOutcome outcome = rescore(set.input(), set.fallback, RescoreSettings{});
    EXPECT_EQ(targetsAt(outcome.scores, set.decoy, 0.01), 0u) << "seed " << seed;
    EXPECT_EQ(targetsAt(outcome.scores, set.decoy, 0.05), 0u) << "seed " << seed;
  }
}

TEST(Rescoring, FoldsDependOnTheSpectrumAlone) {
  const RescoreSettings settings;
  std::vector<std::size_t> sizes(settings.folds, 0);
  for (std::size_t s = 0; s < 3000; ++s) ++sizes[foldOf(s, settings)];
  for (const std::size_t size : sizes) EXPECT_NEAR(static_cast<double>(size), 1000.0, 100.0);
}

}  // namespace
}  // namespace statistics
