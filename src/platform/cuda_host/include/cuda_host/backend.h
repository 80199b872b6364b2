#pragma once

#include <string>
#include <vector>

namespace cuda_host {

// How many host threads run a launch's grid: OpenMP's team size, so
// OMP_NUM_THREADS sets it.
int hostThreadCount();

// Names of the kernels registered so far, in registration order.
std::vector<std::string> registeredKernelNames();

}  // namespace cuda_host
