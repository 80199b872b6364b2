#pragma once

#include <ostream>

#include "tools/score_kernels/command_line.h"
#include "tools/score_kernels/kernel_launch.h"

namespace score_kernels {

// `run`: reads both files, scores them with the chosen scorer and writes the
// scores to `out`. Writes nothing before every input has passed its checks.
// For the scorers that merge lists (SDP, SDP_SPLIT, host), a row out of
// ascending order in either file gets one warning line on `err` before the
// scores. Throws InputError for bad input and DeviceError for a failed runtime call.
void runScorer(const RunOptions& options, std::ostream& out, std::ostream& err);

// A kernel's problem from two peak-list files, checked as run checks them.
// Throws InputError as run does.
KernelProblem readKernelProblem(const Scorer& scorer, const std::string& spectraPath, const std::string& peptidesPath,
                                double tolerance);

}  // namespace score_kernels
