#pragma once

#include <string>

namespace platform {

// What a failed run tells: the exit status it ends with, and one line of why.
struct Failure {
  int status = 1;
  std::string message;
};

}  // namespace platform
