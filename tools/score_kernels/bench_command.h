#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "harness/stopping_rule.h"
#include "tools/score_kernels/bench_context.h"
#include "tools/score_kernels/bench_points.h"
#include "tools/score_kernels/command_line.h"

namespace score_kernels {

// What a point's timed span did, counted (not estimated).
struct PointWork {
  std::uint64_t pairs = 0;                     // (spectrum, peptide) pairs scored per span
  std::optional<std::uint64_t> mergeSteps;     // steps of the shared-peak merge over those pairs (SDP, SDP_SPLIT, host)
  std::optional<std::uint64_t> bytesToDevice;  // copied to the device within the span (kernels)
  std::optional<std::uint64_t> bytesFromDevice;
  std::optional<std::uint64_t> indexedPeptides;  // the search kernels' database with modified forms and decoys
  std::optional<int> rankedCapacity;
};

struct PointResult {
  BenchPoint point;  // with the sizes of the files when it timed files
  harness::Samples samples;
  PointWork work;
};

struct BenchResult {
  BenchContext context;
  harness::StoppingRule stopping;
  std::vector<PointResult> points;
};

// Times every point in turn. `progress` (standard error on a terminal, or
// nothing) hears of each point and its samples as they come.
// Throws InputError when sizes do not fit, DeviceError for a failed runtime call.
BenchResult benchScorers(const BenchOptions& options, std::ostream* progress);

}  // namespace score_kernels
