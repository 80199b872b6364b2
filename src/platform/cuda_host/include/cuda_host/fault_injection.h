#pragma once
// For tests only: makes a chosen runtime call fail, or the device present
// memory of its own, so that every path of a caller can be exercised without
// a broken device or a discrete one.

#include <cuda_runtime.h>

namespace cuda_host::testing {

enum class RuntimeCall { SetDevice, Malloc, Memcpy, Free, Launch, Synchronize, MemGetInfo, Memset };

// The nth call of this kind from now on (1 for the next one) returns `status`
// without doing anything. One pending fault per kind.
void failNthCall(RuntimeCall call, int nth, cudaError_t status);
void clearFaults();

// With true, the device reports that it neither shares the host's memory nor
// reads pageable memory (cudaDevAttrIntegrated and
// cudaDevAttrPageableMemoryAccess 0), as a discrete GPU does, so that a
// caller copies its inputs; with false, as it is, that it does both.
void presentOwnMemory(bool own);

}  // namespace cuda_host::testing
