#pragma once

#include <cstddef>
#include <cstdint>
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

// What a search kernel's bench scored, as generated.
struct SearchWorkload {
  std::size_t targetSequences = 0;
  std::size_t indexedPeptides = 0;  // targets and decoys with their modified forms
  std::uint64_t pairs = 0;          // (spectrum, candidate) pairs scored
  int rankedCapacity = 0;           // best matches kept of each spectrum
};

// Two lines: what was timed where, then min, median and max in milliseconds.
// `search` is set for the search kernels alone.
void writeBenchText(std::ostream& out, const BenchOptions& options, const BenchSetting& setting,
                    const TimingSummary& times, const std::optional<SearchWorkload>& search);

// One JSON object on one line: scorer, the four sizes, tolerance (null for
// the KSDP kernels, which take none), repeat, threads (null when a GPU ran
// the grid), min_ms, median_ms, max_ms. For the search kernels peptides is
// the target sequences, peptide_peaks and tolerance are null, and
// indexed_peptides, pairs and ranked_capacity follow threads.
void writeBenchJson(std::ostream& out, const BenchOptions& options, const BenchSetting& setting,
                    const TimingSummary& times, const std::optional<SearchWorkload>& search);

}  // namespace runner
