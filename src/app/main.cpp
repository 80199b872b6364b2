#include <cstdio>
#include <iostream>

#include <cuda_runtime.h>

#include "app/workflow.h"
#include "platform/memory_budget.h"

int main(int argc, char** argv) {
  // Its status is not looked at: a missing device shows at the GPU run's first tested call.
  cudaSetDevice(0);
  console::Console console{std::cin, std::cout, std::cerr, [] { return std::getchar(); },
                           platform::availableMemoryBytes()};
  return app::runWorkflowMenu(console, argc, argv);
}
