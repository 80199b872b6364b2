#pragma once
// How many steps the shared-peak merge takes over every pair of a bench's
// data: the throughput of a merge is steps per second, which a pair count
// hides when lists differ in length and overlap.

#include <cstdint>

#include "host_scorer/peak_lists.h"
#include "tools/score_kernels/kernel_launch.h"

namespace score_kernels {

// Every spectrum against every peptide, spectrum as the first list, as SDP and SDP_SPLIT merge them.
std::uint64_t flatMergeSteps(const KernelProblem& problem);

// The host scorer's pairs.
std::uint64_t listMergeSteps(const host_scorer::PeakListSet& spectra, const host_scorer::PeakListSet& peptides,
                             double tolerance);

}  // namespace score_kernels
