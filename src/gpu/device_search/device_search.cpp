#include "gpu/device_search/device_search.h"

#include <omp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "gpu/device_search/search_layout.h"
#include "gpu/kernels/Search_kernel.h"
#include "gpu/kernels/device_buffer.h"
#include "platform/memory_budget.h"
#include "platform/stopwatch.h"
#include "scoring/score_histogram.h"
#include "search/spectrum_search.h"

namespace device_search {
namespace {

using platform::Stopwatch;

std::uint64_t defaultBudget() {
  std::size_t free = 0;
  std::size_t total = 0;
  kernels::requireSuccess(cudaMemGetInfo(&free, &total), "cudaMemGetInfo");
  return static_cast<std::uint64_t>(static_cast<double>(free) * defaultBudgetShareOfFreeMemory);
}

// The device's value of `attribute`, or 0 where the runtime cannot say.
int attributeOf(int device, cudaDeviceAttr attribute) {
  int value = 0;
  return cudaDeviceGetAttribute(&value, attribute, device) == cudaSuccess ? value : 0;
}

// A device that shares the host's memory and reads pageable memory itself
// (the host backend, an integrated GPU with that access) reads the host's
// arrays where they are: a copy would only fault in a second set of pages.
// Where the runtime cannot say, the arrays are copied.
bool readsHostArraysInPlace(int device) {
  return attributeOf(device, cudaDevAttrIntegrated) == 1 && attributeOf(device, cudaDevAttrPageableMemoryAccess) == 1;
}

// SEARCH_PAIRS's threads at most: as many as the device holds at once,
// since more would only add ion scratch. Where the runtime cannot say, the
// cap alone.
std::uint64_t residentPairThreads(int device) {
  const int multiprocessors = attributeOf(device, cudaDevAttrMultiProcessorCount);
  const int perMultiprocessor = attributeOf(device, cudaDevAttrMaxThreadsPerMultiProcessor);
  if (multiprocessors < 1 || perMultiprocessor < 1) return kMaxPairThreads;
  const std::uint64_t resident =
      static_cast<std::uint64_t>(multiprocessors) * static_cast<std::uint64_t>(perMultiprocessor);
  return std::clamp<std::uint64_t>(resident, kernels::kSearchBlockWidth, kMaxPairThreads);
}

}  // namespace

// A kernel's input: the host's array itself where the device reads it in
// place, else a device copy, allocated here and filled by upload().
template <class T>
class DeviceInput {
 public:
  DeviceInput(std::span<const T> values, bool inPlace, std::string what) : values_(values) {
    if (!inPlace) copy_.emplace(values.size(), std::move(what));
  }

  [[nodiscard]] const T* get() const { return copy_ ? copy_->get() : values_.data(); }

  void upload(DeviceTransfers& transfers) {
    if (!copy_) {
      transfers.bytesReadInPlace += values_.size_bytes();
      return;
    }
    const Stopwatch watch;
    copy_->upload(values_);
    transfers.uploadSeconds += watch.seconds();
    transfers.bytesToDevice += values_.size_bytes();
  }

  void release() {
    if (copy_) copy_->release();
  }

 private:
  std::span<const T> values_;
  std::optional<kernels::DeviceArray<T>> copy_;
};

// A device array kept from launch to launch and grown when one needs more,
// so that batch after batch writes memory already in use (on the host
// backend, rather than fresh pages to fault in and drop again).
template <class T>
class HeldDeviceArray {
 public:
  explicit HeldDeviceArray(std::string what) : what_(std::move(what)) {}

  [[nodiscard]] std::uint64_t bytes() const { return array_ ? array_->bytes() : 0; }

  // Room for at least `elements`.
  T* hold(std::size_t elements) {
    if (!array_ || bytes() < elements * sizeof(T)) {
      release();
      array_ = std::make_unique<kernels::DeviceArray<T>>(elements, what_);
    }
    return array_->get();
  }

  // Held no longer even when freeing it fails.
  void release() {
    if (const std::unique_ptr<kernels::DeviceArray<T>> held = std::move(array_)) held->release();
  }

 private:
  std::string what_;
  std::unique_ptr<kernels::DeviceArray<T>> array_;
};

// What the scorer keeps from batch to batch: the host's layout arrays and
// the launches' largest outputs, each reused while it is large enough.
struct Workspace {
  SpectrumGroup group;
  PeptideSlice slice;
  HeldDeviceArray<double> pairs{"the pair scores"};
  HeldDeviceArray<double> scratch{"the ion scratch"};
};

namespace {

// One group's spectra on the device, and each of its slices in turn.
class GroupRun {
 public:
  GroupRun(const SpectrumGroup& group, int capacity, std::uint64_t budget, const DeviceTraits& device,
           Workspace& workspace, DeviceTransfers& transfers)
      : group_(group),
        capacity_(capacity),
        budget_(budget),
        workspace_(workspace),
        device_(device),
        transfers_(transfers),
        spectra_(std::span<const kernels::DeviceSpectrum>(group.spectra), device.readsInPlace, "the spectra"),
        peakMz_(std::span<const double>(group.peakMz), device.readsInPlace, "the peak masses"),
        peakIntensity_(std::span<const double>(group.peakIntensity), device.readsInPlace, "the peak intensities"),
        bins_(std::span<const double>(group.bins), device.readsInPlace, "the binned spectra"),
        ranked_(group.spectra.size() * static_cast<std::size_t>(capacity), "the best matches"),
        rankedSizes_(group.spectra.size(), "the numbers of best matches"),
        histograms_(group.spectra.size() * scoring::scoreHistogramBins, "the score histograms"),
        kept_(group.spectra.size()) {
    spectra_.upload(transfers);
    peakMz_.upload(transfers);
    peakIntensity_.upload(transfers);
    bins_.upload(transfers);
    // Every slice adds to the counts, which start at nought.
    histograms_.zero();
  }

  void scoreSlice(const PeptideSlice& slice) {
    const bool inPlace = device_.readsInPlace;
    DeviceInput<kernels::DeviceRange> ranges(slice.ranges, inPlace, "the candidate ranges");
    DeviceInput<std::uint64_t> offsets(slice.fragmentOffsets, inPlace, "the fragment offsets");
    DeviceInput<double> masses(std::span<const double>(slice.fragmentMasses), inPlace, "the fragment masses");
    DeviceInput<std::uint64_t> positions(slice.peptidePositions, inPlace, "the peptide positions");
    const std::uint64_t threads = pairThreads(group_, slice, capacity_, budget_, device_.pairThreads);
    const std::uint64_t pairBytes = slice.pairCount * sizeof(double);
    const std::uint64_t scratchBytes = ionScratchBytes(threads, slice.ionsPerPair);
    // What is held from earlier slices stays only while it fits the budget beside this one.
    const std::uint64_t beside = groupBytes(group_, capacity_) + sliceBytes(slice) - pairBytes;
    if (beside + std::max(workspace_.pairs.bytes(), pairBytes) + std::max(workspace_.scratch.bytes(), scratchBytes) >
        budget_) {
      workspace_.pairs.release();
      workspace_.scratch.release();
    }
    double* const pairs = workspace_.pairs.hold(slice.pairCount);
    double* const scratch = workspace_.scratch.hold(threads * static_cast<std::uint64_t>(slice.ionsPerPair));
    ranges.upload(transfers_);
    offsets.upload(transfers_);
    masses.upload(transfers_);
    positions.upload(transfers_);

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
                                             .ionScratch = scratch,
                                             .ionsPerThread = slice.ionsPerPair,
                                             .pairCrossCorrelations = pairs,
                                             .ranked = ranked_.get(),
                                             .rankedSizes = rankedSizes_.get(),
                                             .rankedCapacity = capacity_,
                                             .scoreHistograms = histograms_.get()};
    launch(arrays, threads);
    download(arrays);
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

  void launch(const kernels::SearchLaunchArrays& arrays, std::uint64_t threads) {
    const Stopwatch watch;
    const dim3 block(kernels::kSearchBlockWidth);
    kernels::requireSuccess(
        kernels::launchSEARCH_PAIRS(dim3(static_cast<unsigned>(kernels::searchBlocksFor(threads))), block, arrays),
        "the launch of SEARCH_PAIRS");
    kernels::requireSuccess(
        kernels::launchSEARCH_TOP_K(
            dim3(static_cast<unsigned>(kernels::searchBlocksFor(group_.spectra.size(), kernels::kTopKBlockWidth))),
            dim3(kernels::kTopKBlockWidth), arrays),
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
  Workspace& workspace_;
  DeviceTraits device_;
  DeviceTransfers& transfers_;
  DeviceInput<kernels::DeviceSpectrum> spectra_;
  DeviceInput<double> peakMz_;
  DeviceInput<double> peakIntensity_;
  DeviceInput<double> bins_;
  kernels::DeviceArray<scoring::Match> ranked_;
  kernels::DeviceArray<int> rankedSizes_;
  kernels::DeviceArray<std::uint32_t> histograms_;
  std::vector<std::vector<scoring::Match>> kept_;
};

}  // namespace

// The arrays of one fragment-ion index, named by its host arrays: an index
// searched batch after batch is copied once, or read in place.
class DeviceFragments {
 public:
  DeviceFragments(const search::FragmentIndex& fragments, bool inPlace, DeviceTransfers& transfers)
      : source_(fragments.ionMz().data()),
        ions_(fragments.fragmentCount()),
        inPlace_(inPlace),
        mz_(fragments.ionMz(), inPlace, "the fragment ions' m/z"),
        peptides_(fragments.ionPeptides(), inPlace, "the fragment ions' peptides"),
        starts_(fragments.bucketStarts(), inPlace, "the fragment buckets") {
    mz_.upload(transfers);
    peptides_.upload(transfers);
    starts_.upload(transfers);
  }

  [[nodiscard]] bool holds(const search::FragmentIndex& fragments) const {
    return fragments.ionMz().data() == source_ && fragments.fragmentCount() == ions_;
  }
  static std::uint64_t bytesOf(const search::FragmentIndex& fragments) {
    return fragments.ionMz().size_bytes() + fragments.ionPeptides().size_bytes() +
           fragments.bucketStarts().size_bytes();
  }

  // Of every window asked for, the positions the filter keeps: counted by
  // SEARCH_HITS and chosen by SEARCH_KEEP, so only those come back.
  ChosenOnDevice choose(std::span<const HitRequest> requests, std::uint64_t keep, DeviceTransfers& transfers) const {
    std::vector<kernels::DeviceHitWindow> windows;
    std::vector<kernels::DeviceHitTask> tasks;
    std::vector<double> peaks;
    std::uint64_t hits = 0;
    for (const HitRequest& request : requests) {
      const search::Query& query = *request.query;
      const std::uint64_t firstPeak = peaks.size();
      peaks.insert(peaks.end(), query.peaks.mz.begin(), query.peaks.mz.end());
      for (const search::FilteredWindow& window : *request.windows) {
        const search::FragmentIndex::BucketSpan buckets =
            search::FragmentIndex::bucketsOf(window.peptides.first, window.peptides.count);
        for (std::size_t b = buckets.first; b < buckets.first + buckets.count; ++b) {
          tasks.push_back({static_cast<int>(windows.size()), b});
        }
        windows.push_back({window.peptides.first, window.peptides.count, hits, firstPeak,
                           static_cast<int>(query.peaks.mz.size()), window.fragmentCharges, query.fragmentTolerance});
        hits += window.peptides.count;
      }
    }
    ChosenOnDevice chosen{keep, FilledArray<std::uint64_t>(windows.size() * keep),
                          std::vector<std::uint64_t>(windows.size())};
    if (tasks.empty()) return chosen;
    DeviceInput<kernels::DeviceHitWindow> deviceWindows(windows, inPlace_, "the filtered windows");
    DeviceInput<kernels::DeviceHitTask> deviceTasks(tasks, inPlace_, "the hit-counting tasks");
    DeviceInput<double> devicePeaks(peaks, inPlace_, "the filtered spectra's peaks");
    kernels::DeviceArray<std::uint16_t> deviceHits(hits, "the fragment hits");
    kernels::DeviceArray<std::uint64_t> deviceKept(std::max<std::size_t>(1, chosen.positions.size()),
                                                   "the positions kept");
    kernels::DeviceArray<std::uint64_t> deviceCounts(windows.size(), "the numbers of positions kept");
    deviceWindows.upload(transfers);
    deviceTasks.upload(transfers);
    devicePeaks.upload(transfers);
    const kernels::HitLaunchArrays arrays{.ionMz = mz_.get(),
                                          .ionPeptides = peptides_.get(),
                                          .bucketStarts = starts_.get(),
                                          .peptidesPerBucket = search::FragmentIndex::peptidesPerBucket,
                                          .windows = deviceWindows.get(),
                                          .tasks = deviceTasks.get(),
                                          .taskCount = tasks.size(),
                                          .peakMz = devicePeaks.get(),
                                          .hits = deviceHits.get(),
                                          .windowCount = static_cast<int>(windows.size()),
                                          .keep = keep,
                                          .kept = deviceKept.get(),
                                          .keptCounts = deviceCounts.get()};
    const Stopwatch running;
    const dim3 block(kernels::kSearchBlockWidth);
    kernels::requireSuccess(
        kernels::launchSEARCH_HITS(dim3(static_cast<unsigned>(kernels::searchBlocksFor(tasks.size()))), block, arrays),
        "the launch of SEARCH_HITS");
    // A window a block: each thread scans a whole window's counters, and a
    // launch holds only a hundred or so windows, which blocks of 64 would put
    // on two multiprocessors (two cores here) and leave the rest idle.
    kernels::requireSuccess(kernels::launchSEARCH_KEEP(dim3(static_cast<unsigned>(windows.size())), dim3(1), arrays),
                            "the launch of SEARCH_KEEP");
    kernels::requireSuccess(cudaDeviceSynchronize(), "cudaDeviceSynchronize after SEARCH_HITS and SEARCH_KEEP");
    transfers.kernelSeconds += running.seconds();
    const Stopwatch downloading;
    deviceKept.download(chosen.positions);
    deviceCounts.download(chosen.counts);
    transfers.downloadSeconds += downloading.seconds();
    transfers.bytesFromDevice += std::span<const std::uint64_t>(chosen.positions).size_bytes() +
                                 std::span<const std::uint64_t>(chosen.counts).size_bytes();
    transfers.hitWindows += windows.size();
    ++transfers.hitLaunches;
    return chosen;
  }

 private:
  const float* source_;
  std::size_t ions_;
  bool inPlace_;
  DeviceInput<float> mz_;
  DeviceInput<std::uint16_t> peptides_;
  DeviceInput<std::uint64_t> starts_;
};

namespace {

// What counts the hits on the device, or nothing: where the index has no
// fragments, or they would take more than their share of the budget.
DeviceHitCounter hitCounterFor(const search::PeptideIndex& index, const search::SearchSettings& settings, bool inPlace,
                               std::unique_ptr<DeviceFragments>& onDevice, DeviceTransfers& transfers) {
  const auto keep = static_cast<std::uint64_t>(settings.prefilter);
  const search::FragmentIndex& fragments = index.fragments();
  if (fragments.empty()) return {};
  const auto share = static_cast<double>(DeviceFragments::bytesOf(fragments)) /
                     static_cast<double>(std::max<std::uint64_t>(1, transfers.memoryBudget));
  if (share > maxFragmentShareOfBudget) {
    transfers.hitsOnHost = true;
    return {};
  }
  if (!onDevice || !onDevice->holds(fragments)) {
    onDevice.reset();
    onDevice = std::make_unique<DeviceFragments>(fragments, inPlace, transfers);
  }
  const DeviceFragments& device = *onDevice;
  return [&device, &transfers, keep](std::span<const HitRequest> requests) {
    return device.choose(requests, keep, transfers);
  };
}

// A chunk's chance scores are kept apart by ring until the last chunk, which
// the device's histograms cannot do: the host scores those candidates.
void scoreChanceOnHost(const std::vector<search::Query>& queries, const search::PeptideIndex& index,
                       const search::SearchSettings& settings, std::vector<search::SpectrumResult>& results) {
  search::forEachQuery(queries.size(), [&](std::size_t q, search::SearchScratch& scratch) {
    search::scoreChanceByRing(queries[q], index, settings, scratch, results[q]);
  });
}

}  // namespace

DeviceBatchScorer::~DeviceBatchScorer() = default;

DeviceBatchScorer::DeviceBatchScorer(std::uint64_t memoryBudget, int rankOnNode)
    : workspace_(std::make_unique<Workspace>()) {
  // The count only spreads the processes; where it fails, selecting the
  // device fails too and tells why.
  int devices = 0;
  if (cudaGetDeviceCount(&devices) != cudaSuccess || devices < 1) devices = 1;
  const int device = rankOnNode % devices;
  kernels::requireSuccess(cudaSetDevice(device), "cudaSetDevice");
  device_ = {readsHostArraysInPlace(device), residentPairThreads(device)};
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
  const int capacity = search::rankedCapacity(settings);
  const DeviceHitCounter countHits = hitCounterFor(index, settings, device_.readsInPlace, fragments_, transfers_);
  // The fragment-ion index stays on the device while the groups are scored.
  const std::uint64_t fragmentBytes = countHits ? DeviceFragments::bytesOf(index.fragments()) : 0;
  const std::uint64_t budget = transfers_.memoryBudget - fragmentBytes;
  // A launch's hits take a quarter of what the index leaves of the budget:
  // its windows, tasks and peaks are small beside them.
  const std::vector<PreparedQuery> prepared = prepareQueries(queries, index, settings, countHits, budget / 4);
  for (const Span& groupSpan : planGroups(prepared, queries.data(), capacity, budget)) {
    std::vector<const PreparedQuery*> members;
    for (std::size_t k = groupSpan.first; k < groupSpan.first + groupSpan.count; ++k) members.push_back(&prepared[k]);
    SpectrumGroup& group = workspace_->group;
    layoutGroup(members, queries.data(), index, group);
    GroupRun run(group, capacity, budget, device_, *workspace_, transfers_);
    for (const Span& sliceSpan : planSlices(group, capacity, budget)) {
      layoutSlice(group, sliceSpan.first, sliceSpan.count, index, settings, workspace_->slice);
      run.scoreSlice(workspace_->slice);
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
  workspace_->group.members.clear();  // they point into this batch
  if (index.densityOfPartsSoFar()) scoreChanceOnHost(queries, index, settings, results);
  return results;
}

}  // namespace device_search
