#pragma once

#include <exception>

#include "platform/input_error.h"

namespace msdata {

// How a reader's pulls end. A reader that failed fails again with the same
// error, since what lies past a fault is unknown; one that reached the end
// of its file stays there.
class PullGuard {
 public:
  // Runs pull() unless an earlier pull failed or the end was reached.
  template <typename Pull>
  bool next(const Pull& pull) {
    if (failure_) std::rethrow_exception(failure_);
    if (finished_) return false;
    try {
      return pull();
    } catch (const platform::InputError&) {
      failure_ = std::current_exception();
      throw;
    }
  }
  void finish() { finished_ = true; }

 private:
  std::exception_ptr failure_;  // the InputError that ended the reading
  bool finished_ = false;
};

}  // namespace msdata
