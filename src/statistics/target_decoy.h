#pragma once

#include <vector>

namespace statistics {

// Target-decoy competition at the spectrum level: each spectrum's best match
// is a target or a decoy. At a threshold t the false discovery rate is
// (decoys scoring >= t, plus one) / (targets scoring >= t), capped at 1, so
// that fewer than 100 targets never pass 1 %; a target and a decoy of equal
// score pass a threshold together, which counts the tie against the target.
// A match's q-value is the lowest rate of any threshold at or below its score.
class QValues {
 public:
  QValues(const std::vector<double>& bestScores, const std::vector<bool>& bestIsDecoy);
  // The q-value of any score, by the thresholds of the best matches; a score
  // below all of them gets the rate of the lowest.
  [[nodiscard]] double at(double score) const;

 private:
  std::vector<double> thresholds_;  // distinct scores, descending
  std::vector<double> qValues_;     // for each threshold
};

}  // namespace statistics
