#pragma once

#include <csignal>

#include <atomic>
#include <string>
#include <thread>

namespace platform {

// While it lives, SIGINT, SIGTERM and SIGHUP end the program with status
// 128 + the signal's number and one line on standard error ("PROGRAM:
// interrupted (SIGINT); no output written"), after removing the temporary
// file of every AtomicOutputFile not yet committed.
//
// No signal handler runs: the guard blocks the signals in the thread that
// makes it, and so in every thread started after it (OpenMP's, the CUDA
// runtime's, MPI's), and a thread of its own takes them with sigwait. The
// cleanup is then ordinary code under the outputs' lock, which never finds
// a temporary half made nor a set of outputs half committed. Make it first
// in main, before any other thread starts.
class InterruptGuard {
 public:
  explicit InterruptGuard(std::string program);
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  InterruptGuard(InterruptGuard&&) = delete;
  InterruptGuard& operator=(InterruptGuard&&) = delete;
  // Stops the waiting thread and unblocks the signals again.
  ~InterruptGuard();

  // No line when interrupted: for the ranks of a job but the first, which
  // would only repeat it.
  void silence() { silent_ = true; }

 private:
  void wait() const;
  [[noreturn]] void end(int signal) const;

  std::string program_;
  sigset_t signals_{};
  sigset_t previous_{};
  std::atomic<bool> silent_ = false;
  std::atomic<bool> stopping_ = false;
  std::thread waiter_;
};

}  // namespace platform
