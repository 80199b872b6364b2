#include "statistics/target_decoy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace statistics {
namespace {

// Best matches given from the best score down: 'T' a target, 'D' a decoy,
// each one score lower than the one before unless `tied` says otherwise.
struct Case {
  std::string name;
  std::string labels;
  std::vector<double> scores;     // empty: labels.size() down to 1
  std::vector<double> expectedQ;  // of each match, in the same order
};

TEST(QValues, HandWorkedTables) {
  const std::vector<Case> cases = {
      // Rates (d + 1) / t down the list: 1, 1/2, 1, 2/3, 1/2, 3/4; each
      // q-value is the lowest rate at or below the match.
      {"running rate from the bottom up", "TTDTTD", {}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.75}},
      {"all targets: one decoy more than none", "TTTT", {}, {0.25, 0.25, 0.25, 0.25}},
      {"all decoys", "DDD", {}, {1.0, 1.0, 1.0}},
      {"a tie counts against the target", "TD", {3, 3}, {1.0, 1.0}},
      {"a decoy on top", "DT", {}, {1.0, 1.0}},
      {"a tie below targets", "TTTDT", {5, 4, 3, 2, 2}, {1.0 / 3, 1.0 / 3, 1.0 / 3, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> scores = c.scores;
    for (std::size_t k = 0; scores.size() < c.labels.size(); ++k) {
      scores.push_back(static_cast<double>(c.labels.size() - k));
    }
    std::vector<bool> decoys;
    for (const char label : c.labels) decoys.push_back(label == 'D');
    const QValues q(scores, decoys);
    for (std::size_t k = 0; k < scores.size(); ++k) EXPECT_DOUBLE_EQ(q.at(scores[k]), c.expectedQ[k]) << "match " << k;
  }
}

TEST(QValues, NoClaimOfOnePercentBelowAHundredTargets) {
  for (const int targets : {99, 100}) {
    const std::vector<double> scores = [targets] {
      std::vector<double> s;
      for (int k = targets; k > 0; --k) s.push_back(k);
      return s;
    }();
    const QValues q(scores, std::vector<bool>(scores.size(), false));
    EXPECT_EQ(q.at(1.0) <= 0.01, targets >= 100) << targets << " targets";
  }
}

TEST(QValues, ScoresBetweenAndBelowTheThresholds) {
  const QValues q({4, 3, 2, 1}, {false, false, true, false});  // rates 1, 1/2, 1, 2/3
  EXPECT_DOUBLE_EQ(q.at(3.5), 0.5);                            // between thresholds: the one below
  EXPECT_DOUBLE_EQ(q.at(0.5), 2.0 / 3);                        // below all: the lowest's
  EXPECT_DOUBLE_EQ(QValues({}, {}).at(1), 1.0);
}

}  // namespace
}  // namespace statistics
