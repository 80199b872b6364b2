// The device module. Written once as CUDA C++: nvcc builds it for a GPU, and
// the host compiler builds it against the host backend of the runtime.
// Kernels test none of their inputs; the limits in Score_kernel.h are the
// caller's to keep. No kernel compares its spectrum index with nSpe.

#include <cmath>

#include "gpu/kernels/Score_kernel.h"
#include "scoring/sdp_merge.h"

namespace kernels {

// One thread per spectrum, 64 to a block; s is never compared with nSpe.
__global__ void SDP(const double* plfPepDev, const double* plfSpeDev, int nPep, int /*nSpe*/, int nPepPeak,
                    int nSpecPeak, double lfE, double* plfScoreDev) {
  const int s = static_cast<int>(kSdpBlockWidth * blockIdx.x + threadIdx.x);
  // A 32-bit row offset: the caller keeps nSpe * nSpecPeak below 2^31.
  const double* spectrum = plfSpeDev + s * nSpecPeak;  // NOLINT(bugprone-implicit-widening-of-multiplication-result)
  plfScoreDev[s] = scoring::sdpBestCount(plfPepDev, spectrum, nPep, nPepPeak, nSpecPeak, lfE);
}

void launchSDP(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
               int nPepPeak, int nSpecPeak, double lfE, double* plfScoreDev) {
  void* args[] = {&plfPepDev, &plfSpeDev, &nPep, &nSpe, &nPepPeak, &nSpecPeak, &lfE, &plfScoreDev};
  cudaLaunchKernel(reinterpret_cast<const void*>(&SDP), grid, block, args, 0, nullptr);
}

namespace {

// Where part `part` of nPart starts among n peptides: the first n % nPart parts take one peptide more. No
// product passes n, so no int overflows for any n.
__device__ inline int partStart(int n, int nPart, int part) {
  const int longer = n % nPart;
  return (n / nPart) * part + (part < longer ? part : longer);
}

}  // namespace

// One thread per spectrum and part, 64 to a block, parts along blockIdx.y. Each part goes through
// sdpBestCount, so both kernels count every pair with the one merge. s is never compared with nSpe.
__global__ void SDP_SPLIT(const double* plfPepDev, const double* plfSpeDev, int nPep, int /*nSpe*/, int nPepPeak,
                          int nSpecPeak, double lfE, double* plfPartialDev) {
  const int s = static_cast<int>(kSdpBlockWidth * blockIdx.x + threadIdx.x);
  const int rows = static_cast<int>(kSdpBlockWidth * gridDim.x);
  const int nPart = static_cast<int>(gridDim.y);
  const int part = static_cast<int>(blockIdx.y);
  // SDP scores no peptide for nPep <= 0; as 0 peptides, every part is empty and every partial 0.
  const int n = nPep > 0 ? nPep : 0;
  const int first = partStart(n, nPart, part);
  const int count = partStart(n, nPart, part + 1) - first;
  // 32-bit offsets, as SDP's: the caller keeps every element index below 2^31.
  const double* spectrum = plfSpeDev + s * nSpecPeak;     // NOLINT(bugprone-implicit-widening-of-multiplication-result)
  const double* peptides = plfPepDev + first * nPepPeak;  // NOLINT(bugprone-implicit-widening-of-multiplication-result)
  plfPartialDev[part * rows + s] = scoring::sdpBestCount(peptides, spectrum, count, nPepPeak, nSpecPeak, lfE);
}

// One thread per spectrum, 64 to a block, on SDP_SPLIT's grid.x. The maximum starts from 0.0 and takes a
// larger value only, as sdpBestCount does, so the best of the parts' bests is SDP's best, bit for bit.
__global__ void SDP_SPLIT_REDUCE(const double* plfPartialDev, int nPart, double* plfScoreDev) {
  const int s = static_cast<int>(kSdpBlockWidth * blockIdx.x + threadIdx.x);
  const int rows = static_cast<int>(kSdpBlockWidth * gridDim.x);
  double best = 0.0;
  for (int part = 0; part < nPart; ++part) {
    const double partial = plfPartialDev[part * rows + s];
    if (partial > best) best = partial;
  }
  plfScoreDev[s] = best;
}

void launchSDP_SPLIT(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
                     int nPepPeak, int nSpecPeak, double lfE, double* plfPartialDev, double* plfScoreDev) {
  void* args[] = {&plfPepDev, &plfSpeDev, &nPep, &nSpe, &nPepPeak, &nSpecPeak, &lfE, &plfPartialDev};
  // A refused first launch wrote no partial maxima, and the reduction would turn what the buffer held into scores.
  if (cudaLaunchKernel(reinterpret_cast<const void*>(&SDP_SPLIT), grid, block, args, 0, nullptr) != cudaSuccess) {
    return;
  }
  int nPart = static_cast<int>(grid.y);
  void* reduceArgs[] = {&plfPartialDev, &nPart, &plfScoreDev};
  cudaLaunchKernel(reinterpret_cast<const void*>(&SDP_SPLIT_REDUCE), dim3(grid.x), block, reduceArgs, 0, nullptr);
}

namespace {

// One term of a decay sum: exp(-0.9 * w) for a window count w.
__device__ inline double decayTerm(int nCount) { return exp(static_cast<double>(nCount) * -0.9); }

// The product first, then one division, so that every backend rounds the same two operations. The divisor is
// nPeak - 1 formed in double, where the int subtraction would overflow for the most negative nPeak.
__device__ inline double kernelScore(double lfMassSum, double lfDecaySum, int nPeak) {
  return (lfMassSum * pow(lfDecaySum, 0.5)) / (static_cast<double>(nPeak) - 1.0);
}

// KSDP's counts depend on nPeak alone. Position 0 counts every peak, not a window's worth, and the window
// (half-width 2) never takes in the last position, so the counts never fall below nPeak.
__device__ inline double peakNumberDecaySum(int nPeak) {
  int nCount = nPeak > 0 ? nPeak : 0;
  double lfDecaySum = decayTerm(nCount);
  for (int t = 1; t + 2 <= nPeak; ++t) {
    if (t + 2 < nPeak - 1) ++nCount;
    if (t >= 3) --nCount;
    lfDecaySum += decayTerm(nCount);
  }
  return lfDecaySum;
}

// Where the matching stage reads a mass: KSDP_B reduces every element index modulo 8, so it only ever sees
// the first eight masses of each array; KSDP_2 reads the index as it is.
enum class MassIndex { FirstEight, Plain };

template <MassIndex kIndex>
__device__ inline int matchIndex(int nElement) {
  if constexpr (kIndex == MassIndex::FirstEight) {
    return nElement % 8;
  } else {
    return nElement;
  }
}

// Flags the peptide peaks that find a spectrum peak in their window (vIonTag) and the spectrum peaks inside
// some window (vMatched). The cursor never moves back within a peptide and stops at the last peak, and the
// scan tests only the upper bound, so any window above that last peak takes it. Ordered comparisons make a
// NaN stop both loops, and each loop is bounded by nPeak, so no thread hangs on one.
template <MassIndex kIndex>
__device__ void walkPeaks(const double* plfPepDev, const double* plfSpeDev, int i, int s, int nPeak,
                          unsigned char* vIonTag, unsigned char* vMatched) {
  int j = 0;
  for (int k = 0; k < nPeak; ++k) {
    const double lfPep = plfPepDev[matchIndex<kIndex>(i * nPeak + k)];
    const double lfLow = lfPep - 0.5;
    const double lfHigh = lfPep + 0.5;
    while (j < nPeak - 1 && plfSpeDev[matchIndex<kIndex>(s * nPeak + j)] < lfLow) ++j;
    for (int m = j; m < nPeak && plfSpeDev[matchIndex<kIndex>(s * nPeak + m)] <= lfHigh; ++m) {
      vMatched[m] = 1;
      vIonTag[k] = 1;
    }
  }
}

__device__ inline int countUnmatched(const unsigned char* vIonTag, int nPeak) {
  int nUnmatched = 0;
  for (int k = 0; k < nPeak; ++k) nUnmatched += vIonTag[k] == 0 ? 1 : 0;
  return nUnmatched;
}

// Always the thread's own spectrum row at plain indices, also where matching read reduced ones.
__device__ inline double matchedMassSum(const double* plfSpeDev, int s, int nPeak, const unsigned char* vMatched) {
  double lfMassSum = 0.0;
  for (int n = 0; n < nPeak; ++n) {
    if (vMatched[n] == 1) lfMassSum += plfSpeDev[s * nPeak + n];
  }
  return lfMassSum;
}

// KSDP_2's decay sum: the count starts from every unmatched peptide peak, not a window's worth, then slides
// (half-width 2) over positions 1 to nPeak - 2; the last position never enters.
__device__ inline double slidingDecaySum(const unsigned char* vIonTag, int nPeak) {
  int nUnmatched = countUnmatched(vIonTag, nPeak);
  double lfDecaySum = decayTerm(nUnmatched);
  for (int t = 1; t + 2 <= nPeak; ++t) {
    if (t + 2 < nPeak - 1 && vIonTag[t + 2] == 0) ++nUnmatched;
    if (t >= 3 && vIonTag[t - 3] == 0) --nUnmatched;
    lfDecaySum += decayTerm(nUnmatched);
  }
  return lfDecaySum;
}

}  // namespace

// One thread per spectrum, 32 to a block. No score depends on the peptide, so the row's one score is computed
// once, and the peptides' peak walk is left out: nothing it finds reaches any output.
__global__ void KSDP(const double* /*plfPepDev*/, const double* plfSpeDev, int nPep, int /*nSpe*/, int nPeak,
                     double* plfScoreDev, int /*nIronType*/) {
  if (nPep < 1) return;  // no entry to write, so nothing is read either
  const int s = static_cast<int>(kKsdpBlockWidth * blockIdx.x + threadIdx.x);
  double lfMassSum = 0.0;
  for (int n = 0; n < nPeak; ++n) lfMassSum += plfSpeDev[s * nPeak + n];
  const double lfScore = kernelScore(lfMassSum, peakNumberDecaySum(nPeak), nPeak);
  for (int i = 0; i < nPep; ++i) plfScoreDev[s * nPep + i] = lfScore;
}

// One thread per spectrum, 32 to a block; matching sees only the first eight masses of each array, and the
// decay sum has the single term of window position 0.
__global__ void KSDP_B(const double* plfPepDev, const double* plfSpeDev, int nPep, int /*nSpe*/, int nPeak,
                       double* plfScoreDev, int /*nIronType*/) {
  const int s = static_cast<int>(kKsdpBlockWidth * blockIdx.x + threadIdx.x);
  for (int i = 0; i < nPep; ++i) {
    unsigned char vIonTag[kFlagArraySize] = {};  // cleared for every peptide
    unsigned char vMatched[kFlagArraySize] = {};
    walkPeaks<MassIndex::FirstEight>(plfPepDev, plfSpeDev, i, s, nPeak, vIonTag, vMatched);
    const double lfDecaySum = decayTerm(countUnmatched(vIonTag, nPeak));
    plfScoreDev[s * nPep + i] = kernelScore(matchedMassSum(plfSpeDev, s, nPeak, vMatched), lfDecaySum, nPeak);
  }
}

// Two threads per spectrum, 32 to a block: the even one scores the first nPep / 2 peptides, the odd one the
// next nPep / 2, so with an odd nPep the last peptide is nobody's.
__global__ void KSDP_2(const double* plfPepDev, const double* plfSpeDev, int nPep, int /*nSpe*/, int nPeak,
                       double* plfScoreDev, int /*nIronType*/) {
  const unsigned x = kKsdpBlockWidth * blockIdx.x + threadIdx.x;
  const int s = static_cast<int>(x >> 1);
  const int h = static_cast<int>(x % 2);
  const int half = nPep / 2;
  for (int i = h * half; i < h * half + half; ++i) {
    unsigned char vIonTag[kFlagArraySize] = {};  // cleared for every peptide
    unsigned char vMatched[kFlagArraySize] = {};
    walkPeaks<MassIndex::Plain>(plfPepDev, plfSpeDev, i, s, nPeak, vIonTag, vMatched);
    const double lfDecaySum = slidingDecaySum(vIonTag, nPeak);
    plfScoreDev[s * nPep + i] = kernelScore(matchedMassSum(plfSpeDev, s, nPeak, vMatched), lfDecaySum, nPeak);
  }
}

void launchKSDP(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe, int nPeak,
                double* plfScoreDev, int nIronType) {
  void* args[] = {&plfPepDev, &plfSpeDev, &nPep, &nSpe, &nPeak, &plfScoreDev, &nIronType};
  cudaLaunchKernel(reinterpret_cast<const void*>(&KSDP), grid, block, args, 0, nullptr);
}

void launchKSDP_B(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
                  int nPeak, double* plfScoreDev, int nIronType) {
  void* args[] = {&plfPepDev, &plfSpeDev, &nPep, &nSpe, &nPeak, &plfScoreDev, &nIronType};
  cudaLaunchKernel(reinterpret_cast<const void*>(&KSDP_B), grid, block, args, 0, nullptr);
}

void launchKSDP_2(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
                  int nPeak, double* plfScoreDev, int nIronType) {
  void* args[] = {&plfPepDev, &plfSpeDev, &nPep, &nSpe, &nPeak, &plfScoreDev, &nIronType};
  cudaLaunchKernel(reinterpret_cast<const void*>(&KSDP_2), grid, block, args, 0, nullptr);
}

#ifndef __CUDACC__
// What nvcc generates for this file when it builds for a GPU.
CUDA_HOST_REGISTER_KERNEL(SDP);
CUDA_HOST_REGISTER_KERNEL(SDP_SPLIT);
CUDA_HOST_REGISTER_KERNEL(SDP_SPLIT_REDUCE);
CUDA_HOST_REGISTER_KERNEL(KSDP);
CUDA_HOST_REGISTER_KERNEL(KSDP_B);
CUDA_HOST_REGISTER_KERNEL(KSDP_2);
#endif

}  // namespace kernels
