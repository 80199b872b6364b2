/*
 * Decides how many chunks a peptide index is split into so that it fits the memory limit beside
 * the proteins, and adds up counts over successive calls. planChunks sets the estimated peak
 * against what the proteins leave of the limit, and gives one chunk, several, or an error that
 * says what to change.
 */
#include "search/index_chunks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/memory_budget.h"

namespace search {

namespace {

// Bytes the proteins hold in memory, which the limit counts.
std::uint64_t proteinBytes(const std::vector<msdata::Protein>& proteins) {
  // Capacities rather than sizes, because reserved memory is held even when unused.
  std::uint64_t bytes = proteins.capacity() * sizeof(msdata::Protein);
  for (const msdata::Protein& protein : proteins) {
    bytes += protein.accession.capacity() + protein.description.capacity() + protein.sequence.capacity();
  }
  return bytes;
}

}  // namespace

ChunkPlan planChunks(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings) {
  const IndexSizeEstimate estimate = estimateIndexSize(proteins, settings);
  const double peak = estimate.peakBytes;
  const std::uint64_t memoryLimit = memoryLimitOf(settings);
  const auto limit = static_cast<double>(memoryLimit);
  // Worked out in double so that it can go negative when the proteins alone pass the limit.
  double left = limit - static_cast<double>(proteinBytes(proteins));
  if (peak <= left) return {1, memoryLimit};
  // Chunks keep each span's chunk beside the proteins.
  left -= estimate.spans * sizeof(std::uint8_t) + static_cast<double>(proteins.size() * sizeof(std::uint64_t));
  const std::string limitText = platform::describeBytes(limit);
  if (usesFragmentIndex(settings)) {
    // The limit the user chose is kept; the default one is not for this index.
    if (settings.memoryLimit == 0) return {1, memoryLimit};
    throw std::runtime_error("the fragment-ion index is built whole and would need about " +
                             platform::describeBytes(peak) + ", more than --memory-limit " + limitText +
                             " leaves; give a larger limit, or --candidate-path window, whose index goes in chunks");
  }
  // A peak of 10 GB with 4 GB left gives 3 chunks. With nothing left the result is infinite, so
  // the check below throws before the cast to an integer, which would be undefined for infinity.
  const double chunks = left > 0.0 ? std::ceil(peak / left) : INFINITY;
  if (chunks > static_cast<double>(maxIndexChunks)) {
    throw std::runtime_error("a memory limit of " + limitText + " cannot hold the proteins (" +
                             platform::describeBytes(static_cast<double>(proteinBytes(proteins))) + ") and 1/" +
                             std::to_string(maxIndexChunks) + " of the peptide index (" +
                             platform::describeBytes(peak) + " whole); give --memory-limit more");
  }
  return {static_cast<std::size_t>(chunks), memoryLimit};
}

// Adds counts to the running total and returns a copy of it. The total grows to the longest input
// and never shrinks: {1, 2} and then {3, 0, 4} give {4, 2, 4}. Passing the same counts twice adds
// them twice.
std::vector<std::uint64_t> SequentialPartners::sum(const std::vector<std::uint64_t>& counts) {
  if (total_.size() < counts.size()) total_.resize(counts.size(), 0);
  for (std::size_t k = 0; k < counts.size(); ++k) total_[k] += counts[k];
  return total_;
}

}  // namespace search
