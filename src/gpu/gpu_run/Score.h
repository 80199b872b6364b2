#pragma once

#include "console/console_io.h"

namespace gpu_run {

// The timed GPU benchmark: its own parameters through the GPU dialog, random
// unsorted masses from 0 to 1999, one SDP launch of nSpe/64 blocks of 64
// threads, and the two timing lines. Returns 0 when done, 1 after one line on
// `console.err` when the parameters cannot be processed. A failed allocation,
// copy or release writes the runtime's failure message to standard error and
// ends the process with status 1.
int runGpuBenchmark(console::Console& console);

}  // namespace gpu_run
