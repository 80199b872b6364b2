#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/interrupt_guard.h"
#include "tools/score_kernels/runner.h"

int main(int argc, char** argv) {
  // First, before the threads of OpenMP and the device runtime start.
  const platform::InterruptGuard interruptions("score-kernels");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return score_kernels::runCommandLine(arguments, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
