#pragma once

#include "console/console_io.h"
#include "console/run_parameters.h"

namespace host_scorer {

// The timed host benchmark: resets the four counts of `parameters` to their
// defaults (the tolerance keeps its value), runs the host dialog, generates
// sorted spectra and peptides, scores all pairs and prints the two spans.
// Returns 0 when done, 1 after writing one line to `console.err` when the
// parameters cannot be processed or memory runs out.
int runHostBenchmark(console::RunParameters& parameters, console::Console& console);

}  // namespace host_scorer
