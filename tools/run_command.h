#pragma once

#include <ostream>

#include "tools/command_line.h"

namespace runner {

// `run`: reads both files, scores them with the chosen scorer and writes the
// scores to `out`. Writes nothing before every input has passed its checks.
// Throws InputError for bad input and DeviceError for a failed runtime call.
void runScorer(const RunOptions& options, std::ostream& out);

}  // namespace runner
