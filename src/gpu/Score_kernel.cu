// The device module. Written once as CUDA C++: nvcc builds it for a GPU, and
// the host compiler builds it against the host backend of the runtime.
// Kernels test none of their inputs; the limits in Score_kernel.h are the
// caller's to keep. No kernel compares its spectrum index with nSpe.

#include <cmath>

#include "gpu/Score_kernel.h"

namespace gpu {

// Best shared-peak count of one spectrum over all peptides: per peptide, a
// merge in which the list with the smaller current peak moves on, and both
// move on when the peaks lie within lfE (equal peaks always count).
__global__ void SDP(const double* plfPepDev, const double* plfSpeDev, int nPep, int /*nSpe*/, int nPepPeak,
                    int nSpecPeak, double lfE, double* plfScoreDev) {
  const int s = static_cast<int>(kSdpBlockWidth * blockIdx.x + threadIdx.x);
  const double* spectrum = plfSpeDev + s * nSpecPeak;
  double best = 0.0;
  for (int k = 0; k < nPep; ++k) {
    const double* peptide = plfPepDev + k * nPepPeak;
    double count = 0.0;
    int i = 0;
    int j = 0;
    while (i < nPepPeak && j < nSpecPeak) {
      const double p = peptide[i];
      const double q = spectrum[j];
      if (q == p) {
        count += 1.0;
        ++i;
        ++j;
      } else if (q > p) {
        if (q - p <= lfE) {
          count += 1.0;
          ++i;
          ++j;
        } else {
          ++i;
        }
      } else {
        // q < p, or a NaN on either side: moving the spectrum on keeps every
        // thread finite and treats NaN as the host count does.
        if (p - q <= lfE) {
          count += 1.0;
          ++i;
          ++j;
        } else {
          ++j;
        }
      }
    }
    if (count > best) best = count;
  }
  plfScoreDev[s] = best;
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
