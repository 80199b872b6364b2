#pragma once

#include <ostream>
#include <string>

#include "tools/score_kernels/command_line.h"

namespace score_kernels {

// score-kernels compare BASE.json NEW.json [options]: the comparison of two
// bench result files as a table on `out`. Returns the exit status: 0 when no
// point got SLOWER (NOISY too, unless strict: then 3), 1 when one did, 2 for
// bad input (a file that cannot be read, is not JSON or is not a result; an
// option out of range), with one line on `err` starting "score-kernels: "
// and nothing on `out`.
int compareCommand(const CompareOptions& options, std::ostream& out, std::ostream& err);

}  // namespace score_kernels
