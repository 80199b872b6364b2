#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/score_kernels/runner.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return score_kernels::runCommandLine(arguments, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
