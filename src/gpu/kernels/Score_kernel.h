#pragma once
// Host-side view of the device module: the launch entries of its kernels. Each
// entry hands its arguments to the runtime in order and launches the kernel
// with the given configuration (0 bytes of dynamic shared memory, default
// stream). Nothing is reported: a refused configuration simply launches
// nothing, and a caller learns of a failed kernel from later runtime calls.

#include <cuda_runtime.h>

#include <string_view>
#include <vector>

namespace kernels {

// Threads per block the kernels are written for; a launch must use exactly this width.
inline constexpr int kSdpBlockWidth = 64;
inline constexpr int kKsdpBlockWidth = 32;

// SDP: thread s = 64 * blockIdx.x + threadIdx.x writes plfScoreDev[s], the best
// shared-peak count of spectrum s over all peptides.
void launchSDP(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
               int nPepPeak, int nSpecPeak, double lfE, double* plfScoreDev);

// SDP_SPLIT: SDP's scores, bit for bit, from many threads per spectrum, since
// on a GPU one thread per spectrum leaves most of the device idle and each
// thread a loop over every peptide. The peptides are cut into grid.y parts of
// consecutive peptides whose sizes differ by at most one. Thread (s, part),
// s = 64 * blockIdx.x + threadIdx.x and part = blockIdx.y, writes the best
// count of spectrum s over its part to plfPartialDev[part * 64 * grid.x + s];
// then SDP_SPLIT_REDUCE, launched on grid.x blocks of 64, writes the best of
// each spectrum's grid.y partial maxima to plfScoreDev[s]. plfPartialDev holds
// 64 * grid.x * grid.y doubles. When the first launch is refused, the second
// is not made, so what no thread computed keeps what the score buffer held.
void launchSDP_SPLIT(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
                     int nPepPeak, int nSpecPeak, double lfE, double* plfPartialDev, double* plfScoreDev);

// Peptides per part that the kernel runner aims at: enough work per thread to
// cover its start, few enough that 4096 peptides give 64 parts.
inline constexpr int kSdpSplitPeptidesPerPart = 64;
// A grid's y extent is at most 65535 blocks.
inline constexpr int kSdpSplitMaxParts = 65535;

// The parts the runner launches for nPep peptides: ceil(nPep / 64), at least 1, at most 65535.
constexpr int sdpSplitParts(int nPep) {
  if (nPep <= 0) return 1;
  const int parts = nPep / kSdpSplitPeptidesPerPart + (nPep % kSdpSplitPeptidesPerPart != 0 ? 1 : 0);
  return parts < kSdpSplitMaxParts ? parts : kSdpSplitMaxParts;
}

// The KSDP family shares one parameter list and fills a score matrix of nSpe
// rows of nPep doubles: element s * nPep + k scores spectrum s against peptide k.
using KsdpLaunch = void (*)(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
                            int nPeak, double* plfScoreDev, int nIronType);

void launchKSDP(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe, int nPeak,
                double* plfScoreDev, int nIronType);
void launchKSDP_B(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
                  int nPeak, double* plfScoreDev, int nIronType);
void launchKSDP_2(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
                  int nPeak, double* plfScoreDev, int nIronType);

// Size of the per-thread flag arrays of KSDP_B and KSDP_2, and so their limit on nPeak.
inline constexpr int kFlagArraySize = 200;

// What a caller needs to launch a KSDP kernel by name.
struct KsdpKernel {
  const char* name;
  KsdpLaunch launch;
  int threadsPerSpectrum;  // 2 for KSDP_2, else 1
  int maxPeaks;            // largest nPeak the kernel can take; 0 when unlimited
  const char* summary;     // one honest line on what it computes
};

// KSDP, KSDP_B and KSDP_2, in that order.
const std::vector<KsdpKernel>& ksdpKernels();
const KsdpKernel* findKsdpKernel(std::string_view name);

}  // namespace kernels
