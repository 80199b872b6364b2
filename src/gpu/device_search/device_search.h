#pragma once
// The device path of the real-data search: every candidate of a batch scored
// by the search kernels (on a GPU, or on the host backend), within a memory
// budget, and only each spectrum's best matches brought back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/search_run.h"

namespace device_search {

// What the device path moved and how long the device took, apart from the
// host's own share of the scoring.
struct DeviceTransfers {
  std::uint64_t memoryBudget = 0;
  std::size_t spectrumGroups = 0;
  std::size_t peptideSlices = 0;
  std::uint64_t bytesToDevice = 0;
  // Inputs a device that shares the host's memory read where they were.
  std::uint64_t bytesReadInPlace = 0;
  std::uint64_t bytesFromDevice = 0;
  double uploadSeconds = 0.0;
  double kernelSeconds = 0.0;
  double downloadSeconds = 0.0;
  // Windows whose fragment hits SEARCH_HITS counted, and whether the
  // fragment-ion index was too large for the budget, so that the host counted them.
  std::size_t hitWindows = 0;
  std::size_t hitLaunches = 0;
  bool hitsOnHost = false;
};

// The fragment-ion index on the device, copied once (or read in place) and
// kept for the batches that follow. A budget of which the index would take
// more than this share leaves the counting on the host.
inline constexpr double maxFragmentShareOfBudget = 0.5;
class DeviceFragments;
struct Workspace;

// Share of the free device memory the default budget takes: on the host
// backend the device's memory is the host's, which the search's own arrays
// share, and on a GPU the runtime needs room of its own.
inline constexpr double defaultBudgetShareOfFreeMemory = 0.5;

// What the scorer asks of the device it selected.
struct DeviceTraits {
  bool readsInPlace = false;      // it shares the host's memory and reads host arrays where they are
  std::uint64_t pairThreads = 0;  // SEARCH_PAIRS's threads at most
};

class DeviceBatchScorer final : public search::BatchScorer {
 public:
  // Selects a device, so that processes on one node (numbered by
  // `rankOnNode`) take different ones while there are enough, and sets the
  // budget: `memoryBudget` bytes, or with 0 a share of the free memory the
  // runtime reports. Throws DeviceError.
  explicit DeviceBatchScorer(std::uint64_t memoryBudget, int rankOnNode = 0);
  DeviceBatchScorer(const DeviceBatchScorer&) = delete;
  DeviceBatchScorer& operator=(const DeviceBatchScorer&) = delete;
  DeviceBatchScorer(DeviceBatchScorer&&) = delete;
  DeviceBatchScorer& operator=(DeviceBatchScorer&&) = delete;
  ~DeviceBatchScorer() override;

  // Throws DeviceError when a runtime call fails, and std::runtime_error when
  // the budget cannot hold one spectrum with one candidate.
  std::vector<search::SpectrumResult> score(const std::vector<search::Query>& queries,
                                            const search::PeptideIndex& index,
                                            const search::SearchSettings& settings) override;

  [[nodiscard]] const DeviceTransfers& transfers() const { return transfers_; }

  // Throws std::runtime_error when the budget is below what any spectrum
  // takes under `settings`, so that a doomed run stops before its index.
  void refuseBudgetBelowOneSpectrum(const search::SearchSettings& settings) const;

 private:
  DeviceTransfers transfers_;
  DeviceTraits device_;
  std::unique_ptr<DeviceFragments> fragments_;
  std::unique_ptr<Workspace> workspace_;
};

}  // namespace device_search
