#pragma once

#include <ostream>
#include <span>
#include <string>

#include "host_scorer/score_matrix.h"

namespace score_kernels {

// A score that reads back as the same double: %.17g, which already gives
// inf, -inf and -0, and "nan" for every NaN whatever its sign or payload.
std::string formatScore(double score);

// `scores` as rows of `perRow` numbers, one row a line, separated by single blanks.
void writeScoreRows(std::ostream& out, std::span<const double> scores, int perRow);
void writeScoreMatrix(std::ostream& out, const host_scorer::ScoreMatrix& scores);

}  // namespace score_kernels
