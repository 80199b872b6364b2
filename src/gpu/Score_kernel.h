#pragma once
// Host-side view of the device module: the launch entries of its kernels. Each
// entry hands its arguments to the runtime in order and launches the kernel
// with the given configuration (0 bytes of dynamic shared memory, default
// stream). Nothing is reported: a refused configuration simply launches
// nothing, and a caller learns of a failed kernel from later runtime calls.

#include <cuda_runtime.h>

namespace gpu {

// Threads per block the kernels are written for; a launch must use exactly this width.
inline constexpr int kSdpBlockWidth = 64;
inline constexpr int kKsdpBlockWidth = 32;

// SDP: thread s = 64 * blockIdx.x + threadIdx.x writes plfScoreDev[s], the best
// shared-peak count of spectrum s over all peptides.
void launchSDP(dim3 grid, dim3 block, const double* plfPepDev, const double* plfSpeDev, int nPep, int nSpe,
               int nPepPeak, int nSpecPeak, double lfE, double* plfScoreDev);

}  // namespace gpu
