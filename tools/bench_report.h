#pragma once

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "tools/command_line.h"

namespace runner {

struct TimingSummary {
  double minMs;
  double medianMs;  // the mean of the two middle spans when there is an even number
  double maxMs;
};

// `spansMs` holds at least one span.
TimingSummary summarizeSpans(std::vector<double> spansMs);

// Where the timed work ran.
struct BenchSetting {
  std::string_view device;  // "the host processor"
  std::optional<int> threads;  // host threads that ran it; nothing when a GPU ran it
};

// Two lines: what was timed where, then min, median and max in milliseconds.
void writeBenchText(std::ostream& out, const BenchOptions& options, const BenchSetting& setting,
                    const TimingSummary& times);

// One JSON object on one line: scorer, the four sizes, tolerance (null for
// the KSDP kernels, which take none), repeat, threads (null when a GPU ran
// the grid), min_ms, median_ms, max_ms.
void writeBenchJson(std::ostream& out, const BenchOptions& options, const BenchSetting& setting,
                    const TimingSummary& times);

}  // namespace runner
