#pragma once

#include <stdexcept>
#include <string>

namespace msdata {

// Bad or unreadable input. what() is one line that names the file and the
// place: "FILE: line N: TEXT", "FILE: spectrum \"ID\": TEXT",
// "FILE: byte N: TEXT" or "FILE: TEXT" when there is no place.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace msdata
