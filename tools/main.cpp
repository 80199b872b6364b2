#include <iostream>
#include <string_view>
#include <vector>

#include "tools/runner.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return runner::runCommandLine(arguments, std::cout, std::cerr);
}
