// The search kernels, beside the console's in Score_kernel.cu: written once
// as CUDA C++ for nvcc and for the host backend of the runtime.

#include "gpu/kernels/Search_kernel.h"

#include "scoring/fragment_hits.h"
#include "scoring/pair_scores.h"
#include "scoring/score_histogram.h"

namespace kernels {
namespace {

// The range that holds pair p: the last whose firstPair is at most p.
__device__ inline int rangeOfPair(const SearchLaunchArrays& a, std::uint64_t p) {
  int low = 0;
  int high = a.rangeCount - 1;
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (a.ranges[middle].firstPair <= p) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

__device__ inline int peptideOfPair(const DeviceRange& range, std::uint64_t p) {
  return range.firstPeptide + static_cast<int>(p - range.firstPair);
}

__device__ inline scoring::FragmentMasses massesOf(const SearchLaunchArrays& a, int peptide) {
  const std::uint64_t rowStart = a.fragmentOffsets[peptide];
  const int perSeries = static_cast<int>((a.fragmentOffsets[peptide + 1] - rowStart) / 2);
  return {a.fragmentMasses + rowStart, a.fragmentMasses + rowStart + perSeries, perSeries};
}

__device__ inline scoring::CrossCorrelationBins binsOf(const SearchLaunchArrays& a, const DeviceSpectrum& spectrum) {
  return {a.bins + spectrum.firstBin, spectrum.binCount, spectrum.binning};
}

__device__ inline scoring::SpectrumPeaks peaksOf(const SearchLaunchArrays& a, const DeviceSpectrum& spectrum) {
  return {a.peakMz + spectrum.firstPeak, a.peakIntensity + spectrum.firstPeak, spectrum.peakCount,
          spectrum.fragmentTolerance};
}

// A pair's cross-correlation alone: SEARCH_TOP_K adds the other scores to
// the few pairs that may be kept.
__device__ inline double crossCorrelationOfPair(const SearchLaunchArrays& a, const DeviceRange& range, std::uint64_t p,
                                                double* ions) {
  return scoring::pairCrossCorrelation(binsOf(a, a.spectra[range.spectrum]), massesOf(a, peptideOfPair(range, p)),
                                       range.fragmentCharges, ions);
}

__device__ inline scoring::Match completed(const SearchLaunchArrays& a, const DeviceSpectrum& spectrum,
                                           const DeviceRange& range, std::uint64_t p, double* ions) {
  const int peptide = peptideOfPair(range, p);
  const scoring::FragmentMasses masses = massesOf(a, peptide);
  scoring::sortedIons(masses, range.fragmentCharges, ions);
  scoring::Match match;
  match.peptide = a.peptidePositions[peptide];
  match.charge = range.charge;
  match.isotopeError = range.isotopeError;
  match.crossCorrelation = a.pairCrossCorrelations[p];
  const scoring::PairScores scores =
      scoring::completePairScores(peaksOf(a, spectrum), masses, range.fragmentCharges, ions, match.crossCorrelation);
  match.matchedPeaks = scores.matchedPeaks;
  match.hyperscore = scores.hyperscore;
  return match;
}

// Spectrum s's pairs ranked into its best rankedCapacity so far, the other
// scores worked out for each pair whose cross-correlation may enter, and
// the pairs' cross-correlations counted into its histogram.
__device__ inline void rankSpectrum(const SearchLaunchArrays& a, int s, double* ions) {
  const DeviceSpectrum& spectrum = a.spectra[s];
  scoring::Match* ranked = a.ranked + static_cast<std::uint64_t>(s) * a.rankedCapacity;
  std::uint32_t* histogram = a.scoreHistograms == nullptr
                                 ? nullptr
                                 : a.scoreHistograms + static_cast<std::uint64_t>(s) * scoring::scoreHistogramBins;
  int size = 0;  // each slice keeps its own best, which the host merges
  for (int r = spectrum.firstRange; r < spectrum.firstRange + spectrum.rangeCount; ++r) {
    const DeviceRange& range = a.ranges[r];
    for (int k = 0; k < range.peptideCount; ++k) {
      const std::uint64_t p = range.firstPair + static_cast<std::uint64_t>(k);
      const double crossCorrelation = a.pairCrossCorrelations[p];
      if (histogram != nullptr && range.histogram != 0) ++histogram[scoring::scoreHistogramBin(crossCorrelation)];
      if (range.ranked == 0 || !scoring::mayEnterRanked(ranked, size, a.rankedCapacity, crossCorrelation)) continue;
      scoring::offerRanked(ranked, size, a.rankedCapacity, completed(a, spectrum, range, p, ions));
    }
  }
  // cppcheck-suppress unreadVariable
  a.rankedSizes[s] = size;
}

}  // namespace

// Each thread takes a run of consecutive pairs, which are mostly candidates
// of one spectrum, so its peaks and bins stay in cache from pair to pair;
// it looks up the range of its first pair and steps on to the next from there.
__global__ void SEARCH_PAIRS(SearchLaunchArrays a) {
  const std::uint64_t thread = 1ull * blockIdx.x * blockDim.x + threadIdx.x;
  if (thread >= a.pairThreads) return;
  const std::uint64_t perThread = (a.pairCount + a.pairThreads - 1) / a.pairThreads;
  const std::uint64_t first = thread * perThread;
  const std::uint64_t end = first + perThread < a.pairCount ? first + perThread : a.pairCount;
  double* ions = a.ionScratch + thread * static_cast<std::uint64_t>(a.ionsPerThread);
  int range = first < end ? rangeOfPair(a, first) : 0;
  for (std::uint64_t p = first; p < end; ++p) {
    while (range + 1 < a.rangeCount && a.ranges[range + 1].firstPair <= p) ++range;
    // The arrays are a copy, but what they point to is device memory the host reads back.
    // cppcheck-suppress unreadVariable
    a.pairCrossCorrelations[p] = crossCorrelationOfPair(a, a.ranges[range], p, ions);
  }
}

// Offers go in pair order, but the rank order is total, so the list kept is
// the host search's whatever that order. The threads share SEARCH_PAIRS's
// ion scratch, a slot each, so there are at most pairThreads of them, and
// each takes every stride-th spectrum.
__global__ void SEARCH_TOP_K(SearchLaunchArrays a) {
  const std::uint64_t thread = 1ull * blockIdx.x * blockDim.x + threadIdx.x;
  const auto spectra = static_cast<std::uint64_t>(a.spectrumCount);
  const std::uint64_t stride = a.pairThreads < spectra ? a.pairThreads : spectra;
  if (thread >= stride) return;
  double* ions = a.ionScratch + thread * static_cast<std::uint64_t>(a.ionsPerThread);
  for (std::uint64_t s = thread; s < spectra; s += stride) rankSpectrum(a, static_cast<int>(s), ions);
}

__global__ void SEARCH_HITS(HitLaunchArrays a) {
  const std::uint64_t t = 1ull * blockIdx.x * blockDim.x + threadIdx.x;
  if (t >= a.taskCount) return;
  const DeviceHitTask task = a.tasks[t];
  const DeviceHitWindow& window = a.windows[task.window];
  const std::uint64_t start = a.bucketStarts[task.bucket];
  const std::uint64_t bucketFirst = task.bucket * a.peptidesPerBucket;
  const scoring::FragmentBucket bucket{a.ionMz + start, a.ionPeptides + start, a.bucketStarts[task.bucket + 1] - start,
                                       bucketFirst};
  // The window's counters of this bucket's peptides are this thread's alone,
  // so it zeroes them first, which saves uploading zeros.
  const std::uint64_t windowEnd = window.firstPeptide + window.peptideCount;
  const std::uint64_t from = bucketFirst > window.firstPeptide ? bucketFirst : window.firstPeptide;
  const std::uint64_t bucketEnd = bucketFirst + a.peptidesPerBucket;
  const std::uint64_t to = bucketEnd < windowEnd ? bucketEnd : windowEnd;
  for (std::uint64_t position = from; position < to; ++position) {
    a.hits[window.firstHit + (position - window.firstPeptide)] = 0;
  }
  scoring::countBucketHits(bucket, a.peakMz + window.firstPeak, window.peakCount, window.fragmentTolerance,
                           window.fragmentCharges, window.firstPeptide, window.peptideCount, a.hits + window.firstHit);
}

__global__ void SEARCH_KEEP(HitLaunchArrays a) {
  const int w = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (w >= a.windowCount) return;
  const DeviceHitWindow& window = a.windows[w];
  // cppcheck-suppress unreadVariable
  a.keptCounts[w] = scoring::keepMostHits(a.hits + window.firstHit, window.peptideCount, window.firstPeptide, a.keep,
                                          a.kept + static_cast<std::uint64_t>(w) * a.keep);
}

cudaError_t launchSEARCH_KEEP(dim3 grid, dim3 block, const HitLaunchArrays& arrays) {
  HitLaunchArrays copy = arrays;
  void* args[] = {&copy};
  return cudaLaunchKernel(reinterpret_cast<const void*>(&SEARCH_KEEP), grid, block, args, 0, nullptr);
}

cudaError_t launchSEARCH_HITS(dim3 grid, dim3 block, const HitLaunchArrays& arrays) {
  HitLaunchArrays copy = arrays;
  void* args[] = {&copy};
  return cudaLaunchKernel(reinterpret_cast<const void*>(&SEARCH_HITS), grid, block, args, 0, nullptr);
}

cudaError_t launchSEARCH_PAIRS(dim3 grid, dim3 block, const SearchLaunchArrays& arrays) {
  SearchLaunchArrays copy = arrays;
  void* args[] = {&copy};
  return cudaLaunchKernel(reinterpret_cast<const void*>(&SEARCH_PAIRS), grid, block, args, 0, nullptr);
}

cudaError_t launchSEARCH_TOP_K(dim3 grid, dim3 block, const SearchLaunchArrays& arrays) {
  SearchLaunchArrays copy = arrays;
  void* args[] = {&copy};
  return cudaLaunchKernel(reinterpret_cast<const void*>(&SEARCH_TOP_K), grid, block, args, 0, nullptr);
}

#ifndef __CUDACC__
// What nvcc generates for this file when it builds for a GPU.
CUDA_HOST_REGISTER_KERNEL(SEARCH_HITS);
CUDA_HOST_REGISTER_KERNEL(SEARCH_KEEP);
CUDA_HOST_REGISTER_KERNEL(SEARCH_PAIRS);
CUDA_HOST_REGISTER_KERNEL(SEARCH_TOP_K);
#endif

}  // namespace kernels
