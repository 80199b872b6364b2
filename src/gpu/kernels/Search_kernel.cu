// The search kernels, beside the console's in Score_kernel.cu: written once
// as CUDA C++ for nvcc and for the host backend of the runtime.

#include "gpu/kernels/Search_kernel.h"

#include "scoring/fragment_hits.h"
#include "scoring/pair_scores.h"
#include "scoring/score_histogram.h"

namespace kernels {
namespace {

// The range that holds pair p: the last whose firstPair is at most p.
__device__ inline const DeviceRange& rangeOfPair(const SearchLaunchArrays& a, std::uint64_t p) {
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
  return a.ranges[low];
}

__device__ inline scoring::Match scoreOnePair(const SearchLaunchArrays& a, std::uint64_t p, double* ions) {
  const DeviceRange& range = rangeOfPair(a, p);
  const DeviceSpectrum& spectrum = a.spectra[range.spectrum];
  const int peptide = range.firstPeptide + static_cast<int>(p - range.firstPair);
  const std::uint64_t rowStart = a.fragmentOffsets[peptide];
  const int perSeries = static_cast<int>((a.fragmentOffsets[peptide + 1] - rowStart) / 2);
  const scoring::FragmentMasses masses{a.fragmentMasses + rowStart, a.fragmentMasses + rowStart + perSeries, perSeries};
  const scoring::SpectrumPeaks peaks{a.peakMz + spectrum.firstPeak, a.peakIntensity + spectrum.firstPeak,
                                     spectrum.peakCount, spectrum.fragmentTolerance};
  const scoring::CrossCorrelationBins bins{a.bins + spectrum.firstBin, spectrum.binCount, spectrum.binning};
  const scoring::PairScores scores = scoring::scorePair(peaks, bins, masses, range.fragmentCharges, ions);
  scoring::Match match;
  match.peptide = a.peptidePositions[peptide];
  match.charge = range.charge;
  match.isotopeError = range.isotopeError;
  match.matchedPeaks = scores.matchedPeaks;
  match.crossCorrelation = scores.crossCorrelation;
  match.hyperscore = scores.hyperscore;
  return match;
}

}  // namespace

// Each thread takes a run of consecutive pairs, which are mostly candidates
// of one spectrum, so its peaks and bins stay in cache from pair to pair.
__global__ void SEARCH_PAIRS(SearchLaunchArrays a) {
  const std::uint64_t thread = 1ull * blockIdx.x * blockDim.x + threadIdx.x;
  if (thread >= a.pairThreads) return;
  const std::uint64_t perThread = (a.pairCount + a.pairThreads - 1) / a.pairThreads;
  const std::uint64_t first = thread * perThread;
  const std::uint64_t end = first + perThread < a.pairCount ? first + perThread : a.pairCount;
  double* ions = a.ionScratch + thread * static_cast<std::uint64_t>(a.ionsPerThread);
  // The arrays are a copy, but what they point to is device memory the host reads back.
  // cppcheck-suppress unreadVariable
  for (std::uint64_t p = first; p < end; ++p) a.pairMatches[p] = scoreOnePair(a, p, ions);
}

// Offers go in pair order, but the rank order is total, so the list kept is
// the host search's whatever that order.
__global__ void SEARCH_TOP_K(SearchLaunchArrays a) {
  const int s = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (s >= a.spectrumCount) return;
  const DeviceSpectrum& spectrum = a.spectra[s];
  scoring::Match* ranked = a.ranked + static_cast<std::uint64_t>(s) * a.rankedCapacity;
  std::uint32_t* histogram = a.scoreHistograms == nullptr
                                 ? nullptr
                                 : a.scoreHistograms + static_cast<std::uint64_t>(s) * scoring::scoreHistogramBins;
  int size = 0;
  for (int r = spectrum.firstRange; r < spectrum.firstRange + spectrum.rangeCount; ++r) {
    const DeviceRange& range = a.ranges[r];
    for (int k = 0; k < range.peptideCount; ++k) {
      const scoring::Match& match = a.pairMatches[range.firstPair + k];
      if (range.ranked != 0) scoring::offerRanked(ranked, size, a.rankedCapacity, match);
      if (histogram != nullptr && range.histogram != 0) ++histogram[scoring::scoreHistogramBin(match.crossCorrelation)];
    }
  }
  // cppcheck-suppress unreadVariable
  a.rankedSizes[s] = size;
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
