#include "gpu/device_search/device_search.h"

#include <omp.h>

#include <algorithm>
#include <span>
#include <stdexcept>

#include "gpu/device_search/search_layout.h"
#include "gpu/kernels/Search_kernel.h"
#include "gpu/kernels/device_buffer.h"
#include "platform/memory_budget.h"
#include "platform/stopwatch.h"
#include "scoring/score_histogram.h"

namespace device_search {
namespace {

using platform::Stopwatch;

std::uint64_t defaultBudget() {
  std::size_t free = 0;
  std::size_t total = 0;
  kernels::requireSuccess(cudaMemGetInfo(&free, &total), "cudaMemGetInfo");
  return static_cast<std::uint64_t>(static_cast<double>(free) * defaultBudgetShareOfFreeMemory);
}

// One group's spectra on the device, and each of its slices in turn.
class GroupRun {
 public:
  GroupRun(const SpectrumGroup& group, int capacity, std::uint64_t budget, DeviceTransfers& transfers)
      : group_(group),
        capacity_(capacity),
        budget_(budget),
        transfers_(transfers),
        spectra_(group.spectra.size(), "the spectra"),
        peakMz_(group.peakMz.size(), "the peak masses"),
        peakIntensity_(group.peakIntensity.size(), "the peak intensities"),
        bins_(group.bins.size(), "the binned spectra"),
        ranked_(group.spectra.size() * static_cast<std::size_t>(capacity), "the best matches"),
        rankedSizes_(group.spectra.size(), "the numbers of best matches"),
        histograms_(group.spectra.size() * scoring::scoreHistogramBins, "the score histograms"),
        kept_(group.spectra.size()) {
    upload(spectra_, std::span<const kernels::DeviceSpectrum>(group.spectra));
    upload(peakMz_, std::span<const double>(group.peakMz));
    upload(peakIntensity_, std::span<const double>(group.peakIntensity));
    upload(bins_, std::span<const double>(group.bins));
    // Every slice adds to the counts, which start at nought.
    upload(histograms_, std::span<const std::uint32_t>(
                            std::vector<std::uint32_t>(group.spectra.size() * scoring::scoreHistogramBins)));
  }

  void scoreSlice(const PeptideSlice& slice) {
    kernels::DeviceArray<kernels::DeviceRange> ranges(slice.ranges.size(), "the candidate ranges");
    kernels::DeviceArray<std::uint64_t> offsets(slice.fragmentOffsets.size(), "the fragment offsets");
    kernels::DeviceArray<double> masses(slice.fragmentMasses.size(), "the fragment masses");
    kernels::DeviceArray<std::uint64_t> positions(slice.peptidePositions.size(), "the peptide positions");
    kernels::DeviceArray<scoring::Match> pairs(slice.pairCount, "the pair scores");
    const std::uint64_t threads = pairThreads(group_, slice, capacity_, budget_);
    kernels::DeviceArray<double> scratch(threads * static_cast<std::uint64_t>(slice.ionsPerPair), "the ion scratch");
    upload(ranges, std::span<const kernels::DeviceRange>(slice.ranges));
    upload(offsets, std::span<const std::uint64_t>(slice.fragmentOffsets));
    upload(masses, std::span<const double>(slice.fragmentMasses));
    upload(positions, std::span<const std::uint64_t>(slice.peptidePositions));

    const kernels::SearchLaunchArrays arrays{.spectra = spectra_.get(),
                                             .spectrumCount = static_cast<int>(group_.spectra.size()),
                                             .peakMz = peakMz_.get(),
                                             .peakIntensity = peakIntensity_.get(),
                                             .bins = bins_.get(),
                                             .ranges = ranges.get(),
                                             .rangeCount = static_cast<int>(slice.ranges.size()),
                                             .fragmentOffsets = offsets.get(),
                                             .fragmentMasses = masses.get(),
                                             .peptidePositions = positions.get(),
                                             .peptideCount = static_cast<int>(slice.peptidePositions.size()),
                                             .pairCount = slice.pairCount,
                                             .pairThreads = threads,
                                             .ionScratch = scratch.get(),
                                             .ionsPerThread = slice.ionsPerPair,
                                             .pairMatches = pairs.get(),
                                             .ranked = ranked_.get(),
                                             .rankedSizes = rankedSizes_.get(),
                                             .rankedCapacity = capacity_,
                                             .scoreHistograms = histograms_.get()};
    launch(arrays, threads);
    download(arrays);
    pairs.release();
    scratch.release();
    positions.release();
    masses.release();
    offsets.release();
    ranges.release();
  }

  struct Kept {
    std::vector<std::vector<scoring::Match>> best;
    std::vector<std::vector<std::uint32_t>> histograms;
  };

  // The matches kept of each spectrum and its histogram, and the group's arrays freed.
  Kept finish() {
    Kept kept{std::move(kept_), downloadHistograms()};
    histograms_.release();
    rankedSizes_.release();
    ranked_.release();
    bins_.release();
    peakIntensity_.release();
    peakMz_.release();
    spectra_.release();
    return kept;
  }

 private:
  std::vector<std::vector<std::uint32_t>> downloadHistograms() {
    const Stopwatch watch;
    std::vector<std::uint32_t> all(group_.spectra.size() * scoring::scoreHistogramBins);
    histograms_.download(all);
    transfers_.downloadSeconds += watch.seconds();
    transfers_.bytesFromDevice += std::span<const std::uint32_t>(all).size_bytes();
    std::vector<std::vector<std::uint32_t>> histograms(group_.spectra.size());
    for (std::size_t s = 0; s < histograms.size(); ++s) {
      const auto first = all.begin() + static_cast<std::ptrdiff_t>(s * scoring::scoreHistogramBins);
      histograms[s].assign(first, first + scoring::scoreHistogramBins);
    }
    return histograms;
  }

  template <class T>
  void upload(kernels::DeviceArray<T>& array, std::span<const T> values) {
    const Stopwatch watch;
    array.upload(values);
    transfers_.uploadSeconds += watch.seconds();
    transfers_.bytesToDevice += values.size_bytes();
  }

  void launch(const kernels::SearchLaunchArrays& arrays, std::uint64_t threads) {
    const Stopwatch watch;
    const dim3 block(kernels::kSearchBlockWidth);
    kernels::requireSuccess(
        kernels::launchSEARCH_PAIRS(dim3(static_cast<unsigned>(kernels::searchBlocksFor(threads))), block, arrays),
        "the launch of SEARCH_PAIRS");
    kernels::requireSuccess(
        kernels::launchSEARCH_TOP_K(dim3(static_cast<unsigned>(kernels::searchBlocksFor(group_.spectra.size()))), block,
                                    arrays),
        "the launch of SEARCH_TOP_K");
    kernels::requireSuccess(cudaDeviceSynchronize(), "cudaDeviceSynchronize after the search kernels");
    transfers_.kernelSeconds += watch.seconds();
  }

  void download(const kernels::SearchLaunchArrays& arrays) {
    const Stopwatch watch;
    std::vector<int> sizes(group_.spectra.size());
    std::vector<scoring::Match> ranked(group_.spectra.size() * static_cast<std::size_t>(capacity_));
    rankedSizes_.download(sizes);
    ranked_.download(ranked);
    transfers_.downloadSeconds += watch.seconds();
    transfers_.bytesFromDevice +=
        std::span<const int>(sizes).size_bytes() + std::span<const scoring::Match>(ranked).size_bytes();
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      const std::span<const scoring::Match> best(ranked.data() + s * static_cast<std::size_t>(arrays.rankedCapacity),
                                                 static_cast<std::size_t>(sizes[s]));
      mergeRanked(kept_[s], capacity_, best);
    }
  }

  const SpectrumGroup& group_;
  int capacity_;
  std::uint64_t budget_;
  DeviceTransfers& transfers_;
  kernels::DeviceArray<kernels::DeviceSpectrum> spectra_;
  kernels::DeviceArray<double> peakMz_;
  kernels::DeviceArray<double> peakIntensity_;
  kernels::DeviceArray<double> bins_;
  kernels::DeviceArray<scoring::Match> ranked_;
  kernels::DeviceArray<int> rankedSizes_;
  kernels::DeviceArray<std::uint32_t> histograms_;
  std::vector<std::vector<scoring::Match>> kept_;
};

}  // namespace

DeviceBatchScorer::DeviceBatchScorer(std::uint64_t memoryBudget, int rankOnNode) {
  // The count only spreads the processes; where it fails, selecting the
  // device fails too and tells why.
  int devices = 0;
  if (cudaGetDeviceCount(&devices) != cudaSuccess || devices < 1) devices = 1;
  kernels::requireSuccess(cudaSetDevice(rankOnNode % devices), "cudaSetDevice");
  transfers_.memoryBudget = memoryBudget > 0 ? memoryBudget : defaultBudget();
}

void DeviceBatchScorer::refuseBudgetBelowOneSpectrum(const search::SearchSettings& settings) const {
  const std::uint64_t least = leastSpectrumBytes(settings);
  if (transfers_.memoryBudget >= least) return;
  throw std::runtime_error("a device memory budget of " +
                           platform::describeBytes(static_cast<double>(transfers_.memoryBudget)) +
                           " cannot hold one spectrum and one of its candidates (" +
                           platform::describeBytes(static_cast<double>(least)) + " needed)");
}

std::vector<search::SpectrumResult> DeviceBatchScorer::score(const std::vector<search::Query>& queries,
                                                             const search::PeptideIndex& index,
                                                             const search::SearchSettings& settings) {
  std::vector<search::SpectrumResult> results(queries.size());
  const std::vector<PreparedQuery> prepared = prepareQueries(queries, index, settings);
  const int capacity = search::rankedCapacity(settings);
  const std::uint64_t budget = transfers_.memoryBudget;
  for (const Span& groupSpan : planGroups(prepared, queries.data(), capacity, budget)) {
    std::vector<const PreparedQuery*> members;
    for (std::size_t k = groupSpan.first; k < groupSpan.first + groupSpan.count; ++k) members.push_back(&prepared[k]);
    const SpectrumGroup group = layoutGroup(members, queries.data(), index);
    GroupRun run(group, capacity, budget, transfers_);
    for (const Span& sliceSpan : planSlices(group, capacity, budget)) {
      run.scoreSlice(layoutSlice(group, sliceSpan.first, sliceSpan.count, index, settings));
      ++transfers_.peptideSlices;
    }
    GroupRun::Kept kept = run.finish();
    for (std::size_t s = 0; s < members.size(); ++s) {
      search::SpectrumResult& result = results[members[s]->query];
      result.best = std::move(kept.best[s]);
      result.scoreHistogram = std::move(kept.histograms[s]);
      for (const search::CandidateRange& range : members[s]->ranges)
        result.candidatesScored += range.precursorCandidates;
    }
    ++transfers_.spectrumGroups;
  }
  return results;
}

}  // namespace device_search
