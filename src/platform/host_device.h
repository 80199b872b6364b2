#pragma once
// Code shared by the host libraries and the device kernels: nvcc needs both
// annotations to call it from a kernel; every other compiler (the host
// backend included, whose kernels are plain C++) needs none, and host-only
// libraries must not depend on a CUDA header for them.
#if defined(__CUDACC__)
#define SCORE_HOST_DEVICE __host__ __device__
#else
#define SCORE_HOST_DEVICE
#endif
