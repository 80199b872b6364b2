/*
 * Prepares one generated search for the device and runs the two search kernels on it. layoutSearch
 * plans the batch and accepts it only as one spectrum group and one peptide slice. LoadedSearch
 * then allocates the arrays, uploads the inputs and fills arrays_, the view that both launches
 * share. scorePairs must run before rankPairs, which reads its scores from the device; downloads
 * follow the launch that fills them, and release() comes last.
 */
#include "tools/score_kernels/search_kernel_bench.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/device_search/device_search.h"
#include "platform/input_error.h"
#include "platform/memory_budget.h"

namespace score_kernels {
namespace {

// Reads the free memory at the moment of the call, so device arrays already allocated shrink the
// budget. layoutSearch calls it once and uses that figure throughout, so all its plans agree.
std::uint64_t deviceBudget() {
  std::size_t free = 0;
  std::size_t total = 0;
  kernels::requireSuccess(cudaMemGetInfo(&free, &total), "cudaMemGetInfo");
  return static_cast<std::uint64_t>(static_cast<double>(free) * device_search::defaultBudgetShareOfFreeMemory);
}

// The planners refuse a budget too small for one spectrum and one candidate:
// a size the user can fix.
template <class Plan>
std::vector<device_search::Span> plannedWithin(const Plan& plan) {
  // Each std::runtime_error from the planner becomes an InputError with the same text, which
  // changes the tool's exit status from 1 to 2.
  try {
    return plan();
  } catch (const std::runtime_error& error) {
    throw platform::InputError(error.what());
  }
}

void requireOneSpan(std::size_t spans, std::string_view what, std::uint64_t budget, std::string_view fewer) {
  if (spans == 1) return;
  // No span at all means there is nothing to score, so the advice to choose smaller sizes would
  // not help and the message differs.
  if (spans == 0) throw platform::InputError("the generated search has no candidates to score");
  throw platform::InputError("the generated search takes " + std::to_string(spans) + " " + std::string(what) +
                             " within the device memory budget of " +
                             platform::describeBytes(static_cast<double>(budget)) + " and bench times one: choose " +
                             std::string(fewer));
}

}  // namespace

SearchLayout layoutSearch(const SearchBenchData& data) {
  const std::uint64_t budget = deviceBudget();
  SearchLayout layout;
  // One capacity serves both plans, the thread count and later the size of the ranked array; these
  // must agree, or the budget would be reckoned for other arrays than those allocated.
  layout.rankedCapacity = search::rankedCapacity(data.settings);
  const std::vector<device_search::PreparedQuery> prepared =
      device_search::prepareQueries(data.queries, data.index, data.settings);
  const std::vector<device_search::Span> groups = plannedWithin(
      [&] { return device_search::planGroups(prepared, data.queries.data(), layout.rankedCapacity, budget); });
  // Must precede layoutGroup, which is given all the queries: that is right only when the plan put
  // them in one group.
  requireOneSpan(groups.size(), "spectrum groups", budget, "fewer --spectra");
  std::vector<const device_search::PreparedQuery*> members;
  members.reserve(prepared.size());
  // These addresses stay valid because `prepared` is const and does not change after this loop.
  for (const device_search::PreparedQuery& query : prepared) members.push_back(&query);
  layout.group = device_search::layoutGroup(members, data.queries.data(), data.index);
  // They point into `prepared`, which ends here; nothing past the layout reads them.
  layout.group.members.clear();
  const std::vector<device_search::Span> slices =
      plannedWithin([&] { return device_search::planSlices(layout.group, layout.rankedCapacity, budget); });
  requireOneSpan(slices.size(), "peptide slices", budget, "fewer --spectra or --peptides");
  // With a single slice the peptide range is the whole group, from 0 to its peptide count.
  layout.slice = device_search::layoutSlice(layout.group, 0, layout.group.peptides.size(), data.index, data.settings);
  // Comes last because it needs the finished slice as well as the group.
  layout.pairThreads = device_search::pairThreads(layout.group, layout.slice, layout.rankedCapacity, budget);
  return layout;
}

// Allocates each array at the size the layout gives, uploads the inputs and then records the
// addresses. The ion scratch grows with the threads, not with the pairs: 1000 threads at 40 ions
// take 40000 doubles however many pairs they share. The scratch, the pair scores, the ranked
// matches and their counts get no upload, as the kernels fill them.
LoadedSearch::LoadedSearch(const SearchLayout& layout)
    : spectra_(layout.group.spectra.size(), "the spectra"),
      peakMz_(layout.group.peakMz.size(), "the peak masses"),
      peakIntensity_(layout.group.peakIntensity.size(), "the peak intensities"),
      bins_(layout.group.bins.size(), "the binned spectra"),
      ranges_(layout.slice.ranges.size(), "the candidate ranges"),
      fragmentOffsets_(layout.slice.fragmentOffsets.size(), "the fragment offsets"),
      fragmentMasses_(layout.slice.fragmentMasses.size(), "the fragment masses"),
      peptidePositions_(layout.slice.peptidePositions.size(), "the peptide positions"),
      ionScratch_(layout.pairThreads * static_cast<std::uint64_t>(layout.slice.ionsPerPair), "the ion scratch"),
      pairCrossCorrelations_(layout.slice.pairCount, "the pair scores"),
      ranked_(layout.group.spectra.size() * static_cast<std::size_t>(layout.rankedCapacity), "the best matches"),
      rankedSizes_(layout.group.spectra.size(), "the numbers of best matches") {
  spectra_.upload(layout.group.spectra);
  peakMz_.upload(layout.group.peakMz);
  peakIntensity_.upload(layout.group.peakIntensity);
  bins_.upload(layout.group.bins);
  ranges_.upload(layout.slice.ranges);
  fragmentOffsets_.upload(layout.slice.fragmentOffsets);
  fragmentMasses_.upload(layout.slice.fragmentMasses);
  peptidePositions_.upload(layout.slice.peptidePositions);
  describeArrays(layout);
}

// Copies addresses and counts only; the DeviceArray members go on owning the memory. An array
// added to the class has to be entered here too, or the kernels will not see it.
void LoadedSearch::describeArrays(const SearchLayout& layout) {
  arrays_.spectra = spectra_.get();
  arrays_.spectrumCount = static_cast<int>(layout.group.spectra.size());
  arrays_.peakMz = peakMz_.get();
  arrays_.peakIntensity = peakIntensity_.get();
  arrays_.bins = bins_.get();
  arrays_.ranges = ranges_.get();
  arrays_.rangeCount = static_cast<int>(layout.slice.ranges.size());
  arrays_.fragmentOffsets = fragmentOffsets_.get();
  arrays_.fragmentMasses = fragmentMasses_.get();
  arrays_.peptidePositions = peptidePositions_.get();
  arrays_.peptideCount = static_cast<int>(layout.slice.peptidePositions.size());
  arrays_.pairCount = layout.slice.pairCount;
  arrays_.pairThreads = layout.pairThreads;
  arrays_.ionScratch = ionScratch_.get();
  // Room for one pair's ions per thread, which the thread reuses for each pair of its run.
  arrays_.ionsPerThread = layout.slice.ionsPerPair;
  arrays_.pairCrossCorrelations = pairCrossCorrelations_.get();
  arrays_.ranked = ranked_.get();
  arrays_.rankedSizes = rankedSizes_.get();
  arrays_.rankedCapacity = layout.rankedCapacity;
}

// The launch returns before the kernel has finished, so the wait is what makes a timing of this
// call cover the work. It has its own check because errors raised while the kernel runs show up
// only there.
void LoadedSearch::scorePairs() const {
  const dim3 grid(static_cast<unsigned>(kernels::searchBlocksFor(arrays_.pairThreads)));
  kernels::requireSuccess(kernels::launchSEARCH_PAIRS(grid, dim3(kernels::kSearchBlockWidth), arrays_),
                          "the launch of SEARCH_PAIRS");
  kernels::requireSuccess(cudaDeviceSynchronize(), "cudaDeviceSynchronize after SEARCH_PAIRS");
}

void LoadedSearch::rankPairs() const {
  // The grid is sized by spectra, one thread each, and by a block width of its own, where
  // scorePairs sizes its grid by pairThreads.
  const dim3 grid(static_cast<unsigned>(kernels::searchBlocksFor(spectrumCount(), kernels::kTopKBlockWidth)));
  kernels::requireSuccess(kernels::launchSEARCH_TOP_K(grid, dim3(kernels::kTopKBlockWidth), arrays_),
                          "the launch of SEARCH_TOP_K");
  kernels::requireSuccess(cudaDeviceSynchronize(), "cudaDeviceSynchronize after SEARCH_TOP_K");
}

void LoadedSearch::downloadPairs(std::span<double> into) const { pairCrossCorrelations_.download(into); }

// Both arrays are needed to read the result: `ranked` brings down the full capacity for each
// spectrum, filled or not, and `sizes` tells how many matches count.
void LoadedSearch::downloadRanked(std::span<scoring::Match> ranked, std::span<int> sizes) const {
  rankedSizes_.download(sizes);
  ranked_.download(ranked);
}

// Frees the arrays in the reverse of their order in the class. arrays_ keeps its old addresses, so
// no launch or download may follow, while the counts can still be read.
void LoadedSearch::release() {
  rankedSizes_.release();
  ranked_.release();
  pairCrossCorrelations_.release();
  ionScratch_.release();
  peptidePositions_.release();
  fragmentMasses_.release();
  fragmentOffsets_.release();
  ranges_.release();
  bins_.release();
  peakIntensity_.release();
  peakMz_.release();
  spectra_.release();
}

}  // namespace score_kernels
