/*
 * Turns doubles into text that reads back exactly and writes them as rows of blank-separated
 * numbers, from a flat span or a matrix.
 */
#include "tools/score_kernels/score_output.h"

#include <cmath>
#include <cstdio>

namespace score_kernels {
namespace {

void writeRow(std::ostream& out, std::span<const double> row) {
  std::string line;
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (k > 0) line += ' ';
    line += formatScore(row[k]);
  }
  line += '\n';
  out << line;
}

}  // namespace

std::string formatScore(double score) {
  if (std::isnan(score)) return "nan";
  // The longest text is 24 characters, as in -1.7976931348623157e+308, plus the terminating null.
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", score);
  return text;
}

void writeScoreRows(std::ostream& out, std::span<const double> scores, int perRow) {
  const auto rowLength = static_cast<std::size_t>(perRow);
  // `perRow` must be positive and divide the number of scores, since subspan needs a full row: 6
  // scores in rows of 3 start at 0 and 3.
  for (std::size_t start = 0; start < scores.size(); start += rowLength) {
    writeRow(out, scores.subspan(start, rowLength));
  }
}

void writeScoreMatrix(std::ostream& out, const host_scorer::ScoreMatrix& scores) {
  for (const std::vector<double>& row : scores) writeRow(out, row);
}

}  // namespace score_kernels
