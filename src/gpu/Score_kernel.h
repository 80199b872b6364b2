#pragma once
// Host-side view of the device module: the launch entries of its kernels. Each
// entry hands its arguments to the runtime in order and launches the kernel
// with the given configuration (0 bytes of dynamic shared memory, default
// stream). Nothing is reported: a refused configuration simply launches
// nothing, and a caller learns of a failed kernel from later runtime calls.

#include <cuda_runtime.h>

#include <string_view>
#include <vector>

namespace gpu {

// Threads per block the kernels are written for; a launch must use exactly this width.
inline constexpr int kSdpBlockWidth = 64;
inline constexpr int kKsdpBlockWidth = 32;

// SDP: thread s = 64 * blockIdx.x + threadIdx.x writes plfScoreDev[s], the best
// shared-peak count of spectrum s over all peptides.
void launchSDP(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
               int nPepPeak, int nSpecPeak, double lfE, double* plfScoreDev);

// The KSDP family shares one parameter list and fills a score matrix of nSpe
// rows of nPep doubles: element s * nPep + k scores spectrum s against peptide k.
using KsdpLaunch = void (*)(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep,
                            int nSpe, int nPeak, double* plfScoreDev, int nIronType);

void launchKSDP(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
                int nPeak, double* plfScoreDev, int nIronType);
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

}  // namespace gpu
