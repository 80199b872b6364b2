/*
 * Passes the words after the program name to runCommandLine and exits with its status.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/runner.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return runner::runCommandLine(arguments, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
