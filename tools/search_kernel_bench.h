#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/Search_kernel.h"
#include "gpu/device_buffer.h"
#include "gpu/search_layout.h"
#include "search/match_ranking.h"
#include "tools/search_bench_data.h"

namespace runner {

// A batch as the search's device path lays it out, in one spectrum group and
// one peptide slice, with the SEARCH_PAIRS threads that budget allows.
struct SearchLayout {
  gpu::SpectrumGroup group;
  gpu::PeptideSlice slice;
  int rankedCapacity = 0;
  std::uint64_t pairThreads = 0;
};

// Throws InputError when the batch needs more than one group or slice within
// the device memory budget (a share of the free memory, as the search takes),
// DeviceError when the runtime cannot say how much is free.
SearchLayout layoutSearch(const SearchBenchData& data);

// The search kernels' arrays uploaded once, so that each launch can be timed
// on its own, as often as asked.
class LoadedSearch {
 public:
  // Throws DeviceError when a runtime call fails.
  explicit LoadedSearch(const SearchLayout& layout);

  // Each launches its kernel and waits for it; SEARCH_TOP_K ranks the pair
  // matches of the last SEARCH_PAIRS.
  void scorePairs() const;
  void rankPairs() const;

  // `into` holds pairCount() matches; `ranked` spectrumCount() * rankedCapacity()
  // and `sizes` spectrumCount().
  void downloadPairs(std::span<search::Match> into) const;
  void downloadRanked(std::span<search::Match> ranked, std::span<int> sizes) const;

  [[nodiscard]] std::uint64_t pairCount() const { return arrays_.pairCount; }
  [[nodiscard]] std::size_t spectrumCount() const { return static_cast<std::size_t>(arrays_.spectrumCount); }
  [[nodiscard]] int rankedCapacity() const { return arrays_.rankedCapacity; }

  // Frees the device arrays, reporting a failure.
  void release();

 private:
  // The launch's view of the arrays, set once they are on the device.
  void describeArrays(const SearchLayout& layout);

  gpu::DeviceArray<gpu::DeviceSpectrum> spectra_;
  gpu::DeviceArray<double> peakMz_;
  gpu::DeviceArray<double> peakIntensity_;
  gpu::DeviceArray<double> bins_;
  gpu::DeviceArray<gpu::DeviceRange> ranges_;
  gpu::DeviceArray<std::uint64_t> fragmentOffsets_;
  gpu::DeviceArray<double> fragmentMasses_;
  gpu::DeviceArray<std::uint64_t> peptidePositions_;
  gpu::DeviceArray<double> ionScratch_;
  gpu::DeviceArray<search::Match> pairMatches_;
  gpu::DeviceArray<search::Match> ranked_;
  gpu::DeviceArray<int> rankedSizes_;
  gpu::SearchLaunchArrays arrays_;
};

}  // namespace runner
