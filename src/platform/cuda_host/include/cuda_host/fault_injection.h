#pragma once
// For tests only: makes a chosen runtime call fail, so that every failure path
// of a caller can be exercised without a broken device.

#include <cuda_runtime.h>

namespace cuda_host::testing {

enum class RuntimeCall { SetDevice, Malloc, Memcpy, Free, Launch, Synchronize, MemGetInfo };

// The nth call of this kind from now on (1 for the next one) returns `status`
// without doing anything. One pending fault per kind.
void failNthCall(RuntimeCall call, int nth, cudaError_t status);
void clearFaults();

}  // namespace cuda_host::testing
