#pragma once

#include <ostream>
#include <string>

namespace score_kernels {

// score-kernels compare BASE.json NEW.json [--threshold T] [--alpha A]: the
// comparison of two bench result files as a table on `out`. Returns the exit
// status: 0 when no point got SLOWER, 1 when one did, 2 for bad input (a file
// that cannot be read, is not JSON or is not a result; a threshold or alpha
// out of range), with one line on `err` starting "score-kernels: " and
// nothing on `out`.
int compareCommand(const std::string& basePath, const std::string& newPath, double threshold, double alpha,
                   std::ostream& out, std::ostream& err);

}  // namespace score_kernels
