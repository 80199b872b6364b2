#pragma once

#include <stdexcept>

#include "gpu/device_buffer.h"

namespace runner {

// Input the user can fix: a bad file, option or size. The tool exits with status 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A runtime call that failed on the device. The tool exits with status 1.
using gpu::DeviceError;

}  // namespace runner
