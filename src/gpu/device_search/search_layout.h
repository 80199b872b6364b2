#pragma once
// The flat arrays of the search kernels, built on the host and sized to a
// memory budget: spectra go to the device in groups, each with its candidate
// ranges over the group's own list of peptides (every candidate of the group
// once, in index order), and that list goes in slices.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "gpu/kernels/Search_kernel.h"
#include "platform/default_init_allocator.h"
#include "platform/prefaulted_allocator.h"
#include "search/peptide_index.h"
#include "search/spectrum_search.h"

namespace device_search {

// A host array the layout fills in parallel right after sizing it: a large
// one has its pages faulted in and dropped on every core, which for a
// slice's fragment masses took longer on one than filling them.
template <class T>
using FilledArray = std::vector<T, platform::DefaultInitAllocator<T, platform::PrefaultedAllocator<T>>>;

// A searched query as the device path takes it: what the host search works
// out before it scores a candidate, worked out the same way.
// Its binned spectrum is made as the group's arrays are filled, so that a
// batch of high-resolution spectra is not held twice.
struct PreparedQuery {
  std::size_t query = 0;  // in the batch
  search::CrossCorrelationExtent binExtent;
  int binCount = 0;
  std::vector<search::CandidateRange> ranges;
};

// Candidates of one spectrum of a group at one charge and isotope error, as
// positions in the group's peptide list.
struct GroupRange {
  int spectrum = 0;
  int charge = 0;
  int isotopeError = 0;
  int fragmentCharges = 0;
  std::uint64_t firstPeptide = 0;
  std::uint64_t peptideCount = 0;
  bool ranked = true;     // false: chance candidates, for the histogram only
  bool histogram = true;  // false: passed by the fragment index, ranked only
};

struct SpectrumGroup {
  std::vector<const PreparedQuery*> members;  // one per spectrum
  std::vector<kernels::DeviceSpectrum> spectra;
  FilledArray<double> peakMz;
  FilledArray<double> peakIntensity;
  FilledArray<double> bins;
  std::vector<GroupRange> ranges;             // by spectrum, then as the query lists them
  std::vector<std::size_t> peptides;          // index positions, ascending
  std::vector<std::uint32_t> rowLengths;      // of each peptide: its b and y masses
  std::vector<std::uint32_t> pairsOfPeptide;  // how many ranges hold each peptide
  int maxFragmentCharges = 0;
};

// `members` are the group's spectra, in order. The second form lays them
// out into `group`, whose arrays keep their memory from the group before.
SpectrumGroup layoutGroup(std::span<const PreparedQuery* const> members, const search::Query* queries,
                          const search::PeptideIndex& index);
void layoutGroup(std::span<const PreparedQuery* const> members, const search::Query* queries,
                 const search::PeptideIndex& index, SpectrumGroup& group);

// What counts the fragment hits of windows on the device and keeps the best
// of each: the windows of some queries, and what each keeps.
struct HitRequest {
  const search::Query* query = nullptr;
  const std::vector<search::FilteredWindow>* windows = nullptr;
};
// Of each window asked for, in order, the positions mostHits keeps: window
// w's from positions[w * keep], counts[w] of them.
struct ChosenOnDevice {
  std::uint64_t keep = 0;
  FilledArray<std::uint64_t> positions;
  std::vector<std::uint64_t> counts;
};
using DeviceHitCounter = std::function<ChosenOnDevice(std::span<const HitRequest>)>;

// Each query's extent, bin count and candidate ranges, worked out on all
// cores. With `countHits`, the windows the fragment index filters have their
// hits counted by it, for queries in groups whose hits take at most
// `hitBytes`; a query whose hits alone take more is counted on the host.
std::vector<PreparedQuery> prepareQueries(const std::vector<search::Query>& queries, const search::PeptideIndex& index,
                                          const search::SearchSettings& settings,
                                          const DeviceHitCounter& countHits = {}, std::uint64_t hitBytes = 0);

struct PeptideSlice {
  std::size_t firstPeptide = 0;                // in the group's list
  std::vector<kernels::DeviceRange> ranges;    // one per group range, in order
  std::vector<std::uint64_t> fragmentOffsets;  // peptides + 1
  FilledArray<double> fragmentMasses;
  std::vector<std::uint64_t> peptidePositions;
  std::uint64_t pairCount = 0;
  int ionsPerPair = 0;  // scratch a SEARCH_PAIRS thread needs
};

// Group peptides [first, first + count); the second form into `slice`, as
// layoutGroup's does.
PeptideSlice layoutSlice(const SpectrumGroup& group, std::size_t first, std::size_t count,
                         const search::PeptideIndex& index, const search::SearchSettings& settings);
void layoutSlice(const SpectrumGroup& group, std::size_t first, std::size_t count, const search::PeptideIndex& index,
                 const search::SearchSettings& settings, PeptideSlice& slice);

// Device bytes, as the arrays are allocated: a group's spectrum arrays,
// ranges and top-k lists; one more spectrum of it; a slice's peptide arrays
// and pairs' cross-correlations (its ranges count with the group); one more
// peptide.
std::uint64_t groupBytes(const SpectrumGroup& group, int rankedCapacity);
std::uint64_t spectrumBytes(const PreparedQuery& prepared, const search::Query& query, int rankedCapacity);
std::uint64_t sliceBytes(const PeptideSlice& slice);
std::uint64_t peptideBytes(std::uint32_t rowLength, std::uint32_t pairs);
inline constexpr std::uint64_t ionScratchBytes(std::uint64_t threads, int ionsPerPair) {
  return threads * static_cast<std::uint64_t>(ionsPerPair) * sizeof(double);
}

// The least any spectrum with one candidate takes under these settings,
// before its peaks and bins are known: a budget below it cannot search at
// all, which can be said before the index is built.
std::uint64_t leastSpectrumBytes(const search::SearchSettings& settings);

// Where a budget cuts the work: groups of consecutive prepared queries, and
// for a group, its slices.
struct Span {
  std::size_t first = 0;
  std::size_t count = 0;
};
// Both throw std::runtime_error when the budget cannot hold one spectrum,
// or one spectrum with one of its peptides.
std::vector<Span> planGroups(std::span<const PreparedQuery> prepared, const search::Query* queries, int rankedCapacity,
                             std::uint64_t budget);
std::vector<Span> planSlices(const SpectrumGroup& group, int rankedCapacity, std::uint64_t budget);

// The fewest threads a SEARCH_PAIRS launch is planned for: one, so that even
// a budget that holds a single spectrum's bins can score its candidates.
inline constexpr std::uint64_t kMinPairThreads = 1;

// Threads of a SEARCH_PAIRS launch at most: enough to keep a GPU's
// schedulers busy, few enough that their ion scratch stays tens of MiB.
inline constexpr std::uint64_t kMaxPairThreads = 32768;

// Threads for a slice's SEARCH_PAIRS launch: as many as pairs, up to
// `maxThreads` (what the device holds at once, at most kMaxPairThreads) and
// to what the budget leaves for ion scratch once the group and the slice
// are held; whole blocks when the budget allows.
std::uint64_t pairThreads(const SpectrumGroup& group, const PeptideSlice& slice, int rankedCapacity,
                          std::uint64_t budget, std::uint64_t maxThreads = kMaxPairThreads);

// Merges one slice's ranked matches of a spectrum into those kept so far
// (`kept`, ranked, at most `capacity`): the rank order is total, so the
// result is the best of both whatever the slices.
void mergeRanked(std::vector<scoring::Match>& kept, int capacity, std::span<const scoring::Match> offered);

}  // namespace device_search
