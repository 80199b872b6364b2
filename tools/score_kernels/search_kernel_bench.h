#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/device_search/search_layout.h"
#include "gpu/kernels/Search_kernel.h"
#include "gpu/kernels/device_buffer.h"
#include "scoring/match_ranking.h"
#include "tools/score_kernels/search_bench_data.h"

namespace score_kernels {

// A batch as the search's device path lays it out, in one spectrum group and
// one peptide slice, with the SEARCH_PAIRS threads that budget allows.
struct SearchLayout {
  device_search::SpectrumGroup group;
  device_search::PeptideSlice slice;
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
  void downloadPairs(std::span<double> into) const;
  void downloadRanked(std::span<scoring::Match> ranked, std::span<int> sizes) const;

  [[nodiscard]] std::uint64_t pairCount() const { return arrays_.pairCount; }
  [[nodiscard]] std::size_t spectrumCount() const { return static_cast<std::size_t>(arrays_.spectrumCount); }
  [[nodiscard]] int rankedCapacity() const { return arrays_.rankedCapacity; }

  // Frees the device arrays, reporting a failure.
  void release();

 private:
  // The launch's view of the arrays, set once they are on the device.
  void describeArrays(const SearchLayout& layout);

  kernels::DeviceArray<kernels::DeviceSpectrum> spectra_;
  kernels::DeviceArray<double> peakMz_;
  kernels::DeviceArray<double> peakIntensity_;
  kernels::DeviceArray<double> bins_;
  kernels::DeviceArray<kernels::DeviceRange> ranges_;
  kernels::DeviceArray<std::uint64_t> fragmentOffsets_;
  kernels::DeviceArray<double> fragmentMasses_;
  kernels::DeviceArray<std::uint64_t> peptidePositions_;
  kernels::DeviceArray<double> ionScratch_;
  kernels::DeviceArray<double> pairCrossCorrelations_;
  kernels::DeviceArray<scoring::Match> ranked_;
  kernels::DeviceArray<int> rankedSizes_;
  kernels::SearchLaunchArrays arrays_;
};

}  // namespace score_kernels
