// The device module. Written once as CUDA C++: nvcc builds it for a GPU, and
// the host compiler builds it against the host backend of the runtime.
// Kernels test none of their inputs; the limits in Score_kernel.h are the
// caller's to keep. No kernel compares its spectrum index with nSpe.

#include <cmath>

#include "gpu/Score_kernel.h"
#include "gpu/sdp_merge.h"

namespace gpu {

// One thread per spectrum, 64 to a block; s is never compared with nSpe.
__global__ void SDP(const double* plfPepDev, const double* plfSpeDev, int nPep, int /*nSpe*/, int nPepPeak,
                    int nSpecPeak, double lfE, double* plfScoreDev) {
  const int s = static_cast<int>(kSdpBlockWidth * blockIdx.x + threadIdx.x);
  plfScoreDev[s] = sdpBestCount(plfPepDev, plfSpeDev + s * nSpecPeak, nPep, nPepPeak, nSpecPeak, lfE);
}

void launchSDP(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
               int nPepPeak, int nSpecPeak, double lfE, double* plfScoreDev) {
  void* args[] = {&plfPepDev, &plfSpeDev, &nPep, &nSpe, &nPepPeak, &nSpecPeak, &lfE, &plfScoreDev};
  cudaLaunchKernel(reinterpret_cast<const void*>(&SDP), grid, block, args, 0, nullptr);
}

#ifndef __CUDACC__
// What nvcc generates for this file when it builds for a GPU.
CUDA_HOST_REGISTER_KERNEL(SDP);
#endif

}  // namespace gpu
