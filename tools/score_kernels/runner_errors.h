#pragma once

#include <stdexcept>

#include "gpu/kernels/device_buffer.h"

namespace score_kernels {

// Input the user can fix: a bad file, option or size. The tool exits with status 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A runtime call that failed on the device. The tool exits with status 1.
using kernels::DeviceError;

}  // namespace score_kernels
