#pragma once
// An exception may not leave an OpenMP region (the runtime would terminate
// the process), so each iteration's failure is caught, the first one kept,
// and thrown again once the region has ended.

#include <atomic>
#include <exception>
#include <mutex>

namespace search {

class ParallelFailure {
 public:
  // Runs `work`; a failure is kept instead of thrown. Later calls after a
  // failure do nothing, so the loop drains quickly.
  template <typename Work>
  void run(Work&& work) noexcept {
    if (failed_.load(std::memory_order_relaxed)) return;
    try {
      work();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
  }
  // After the region: throws the first failure, if any.
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr failure_;
};

}  // namespace search
