#pragma once

#include <stdexcept>

namespace platform {

// Input the user can fix: a bad file, option or value; the tools exit with
// status 2. what() is one line that names the file or option and the place:
// "FILE: line N: TEXT", "FILE: spectrum \"ID\": TEXT", "FILE: byte N: TEXT",
// or "FILE: TEXT" when there is no place.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace platform
