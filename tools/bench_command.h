#pragma once

#include <ostream>

#include "tools/command_line.h"

namespace runner {

// `bench`: generates data, times one warm-up and then options.repeat runs of
// the scorer, and writes the summary to `out` as text or JSON.
// Throws InputError when the sizes do not fit, DeviceError for a failed runtime call.
void benchScorer(const BenchOptions& options, std::ostream& out);

}  // namespace runner
