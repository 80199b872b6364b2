#pragma once

#include <ostream>

namespace gpu {

// On the host backend, one line saying that the GPU run's kernels execute on
// the host processor and with how many threads, so that no one takes its
// time for a GPU's. Nothing on the cuda backend.
void announceDeviceBackend(std::ostream& err);

}  // namespace gpu
