#pragma once
// Host-side view of the search kernels: the flat arrays one launch reads and
// writes, and the launch entries. The scores are those of the host search,
// from the same source (search/pair_scores.h), so the counts are exact and
// every other score is the same operations in the same order.

#include <cuda_runtime.h>

#include <cstdint>

#include "scoring/binning.h"
#include "scoring/match_ranking.h"
#include "scoring/tolerance.h"

namespace kernels {

// A spectrum of a batch. Its peaks and bins are rows of the batch's flat
// arrays, found by offset and length; rows differ in length, unpadded.
struct DeviceSpectrum {
  std::uint64_t firstPeak = 0;
  std::uint64_t firstBin = 0;
  int peakCount = 0;
  int binCount = 0;
  scoring::Tolerance fragmentTolerance;
  scoring::Binning binning;
  int firstRange = 0;  // its candidate ranges, consecutive in the launch's ranges
  int rangeCount = 0;
};

// The candidates of one spectrum at one precursor charge and isotope error
// that lie in the launch's slice of peptides: slice peptides firstPeptide
// on, peptideCount of them, which are pairs firstPair on.
struct DeviceRange {
  std::uint64_t firstPair = 0;
  int spectrum = 0;  // in the batch
  int charge = 0;
  int isotopeError = 0;
  int fragmentCharges = 0;
  int firstPeptide = 0;
  int peptideCount = 0;
  int ranked = 1;     // 0: chance candidates, counted in the histogram only
  int histogram = 1;  // 0: passed by the fragment index, ranked only
};

// Everything one launch reads and writes, all in device memory.
struct SearchLaunchArrays {
  const DeviceSpectrum* spectra = nullptr;
  int spectrumCount = 0;
  const double* peakMz = nullptr;
  const double* peakIntensity = nullptr;
  const double* bins = nullptr;
  // Ascending firstPair, grouped by spectrum.
  const DeviceRange* ranges = nullptr;
  int rangeCount = 0;
  // The slice's peptides in index (neutral-mass) order: row k of
  // fragmentMasses is [fragmentOffsets[k], fragmentOffsets[k + 1]), its b
  // masses and then as many y masses; peptidePositions[k] is its place in the index.
  const std::uint64_t* fragmentOffsets = nullptr;
  const double* fragmentMasses = nullptr;
  const std::uint64_t* peptidePositions = nullptr;
  int peptideCount = 0;
  std::uint64_t pairCount = 0;
  // SEARCH_PAIRS shares the pairs out over its first pairThreads grid
  // threads (the rest of the last block does nothing); each sorts a pair's
  // ions into its own ionsPerThread doubles.
  std::uint64_t pairThreads = 0;
  double* ionScratch = nullptr;
  int ionsPerThread = 0;
  // Pair p's cross-correlation: SEARCH_TOP_K works out the rest of its
  // match from its range, for the few it keeps.
  double* pairCrossCorrelations = nullptr;  // pairCount
  // rankedCapacity matches per spectrum, best first, rankedSizes[s] of them kept.
  scoring::Match* ranked = nullptr;
  int* rankedSizes = nullptr;
  int rankedCapacity = 0;
  // scoring::scoreHistogramBins counts per spectrum, which SEARCH_TOP_K adds
  // the slice's pairs to; none when null.
  std::uint32_t* scoreHistograms = nullptr;
};

// A precursor window whose fragment hits SEARCH_HITS counts: index
// positions firstPeptide on, peptideCount of them, into hits firstHit on,
// with the spectrum's peaks firstPeak on.
struct DeviceHitWindow {
  std::uint64_t firstPeptide = 0;
  std::uint64_t peptideCount = 0;
  std::uint64_t firstHit = 0;
  std::uint64_t firstPeak = 0;
  int peakCount = 0;
  int fragmentCharges = 0;
  scoring::Tolerance fragmentTolerance;
};

// One bucket of the fragment-ion index that a window reaches: one thread's
// work. A window's buckets hold different peptides, so no two threads
// count into one counter.
struct DeviceHitTask {
  int window = 0;
  std::uint64_t bucket = 0;
};

struct HitLaunchArrays {
  // The fragment-ion index: bucket b's ions from bucketStarts[b] to
  // bucketStarts[b + 1], ascending in m/z, each with its peptide in the
  // bucket, which holds index positions b * peptidesPerBucket on.
  const float* ionMz = nullptr;
  const std::uint16_t* ionPeptides = nullptr;
  const std::uint64_t* bucketStarts = nullptr;
  std::uint64_t peptidesPerBucket = 0;
  const DeviceHitWindow* windows = nullptr;
  const DeviceHitTask* tasks = nullptr;
  std::uint64_t taskCount = 0;
  const double* peakMz = nullptr;
  std::uint16_t* hits = nullptr;  // each thread zeroes its own counters
  // SEARCH_KEEP: window w's kept positions from kept[w * keep], keptCounts[w] of them.
  int windowCount = 0;
  std::uint64_t keep = 0;
  std::uint64_t* kept = nullptr;
  std::uint64_t* keptCounts = nullptr;
};

// Threads per block of the search kernels.
inline constexpr int kSearchBlockWidth = 64;

// Blocks of `width` that hold `threads` threads.
constexpr std::uint64_t searchBlocksFor(std::uint64_t threads, int width = kSearchBlockWidth) {
  return (threads + static_cast<std::uint64_t>(width) - 1) / static_cast<std::uint64_t>(width);
}

// Threads per block of SEARCH_TOP_K. Each of its threads ranks whole
// spectra, and a batch has only a thousand or so: narrow blocks spread them
// over more multiprocessors (on the host backend, over more cores).
inline constexpr int kTopKBlockWidth = 16;

// SEARCH_PAIRS: every pair of a range and one of its peptides, shared out
// over pairThreads threads in runs of consecutive pairs, its
// cross-correlation into pairCrossCorrelations. The grid must hold at least
// pairThreads threads.
cudaError_t launchSEARCH_PAIRS(dim3 grid, dim3 block, const SearchLaunchArrays& arrays);

// SEARCH_TOP_K: ranks each spectrum's pairs and keeps the best
// rankedCapacity, so only those come back to the host, with the other
// scores of the pairs whose cross-correlation may enter the list (as the
// host search does), and counts the pairs' cross-correlations into the
// spectrum's histogram. Its threads take the spectra in turn, at most
// pairThreads of them, each with its slot of the ion scratch; the grid must
// hold the smaller of pairThreads and spectrumCount threads.
cudaError_t launchSEARCH_TOP_K(dim3 grid, dim3 block, const SearchLaunchArrays& arrays);

// SEARCH_HITS: thread t counts task t's hits, as the host's filter does
// (scoring/fragment_hits.h). The grid must hold at least taskCount threads.
cudaError_t launchSEARCH_HITS(dim3 grid, dim3 block, const HitLaunchArrays& arrays);

// SEARCH_KEEP: thread w keeps window w's `keep` best-counted positions, as
// the host's filter does (scoring::keepMostHits), so that only they come
// back. The grid must hold at least windowCount threads.
cudaError_t launchSEARCH_KEEP(dim3 grid, dim3 block, const HitLaunchArrays& arrays);

}  // namespace kernels
