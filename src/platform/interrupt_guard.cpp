#include "platform/interrupt_guard.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_output_file.h"

namespace platform {
namespace {

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
  }
}

}  // namespace

InterruptGuard::InterruptGuard(std::string program) : program_(std::move(program)) {
  sigemptyset(&signals_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, signal);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  waiter_ = std::thread([this] { wait(); });
}

InterruptGuard::~InterruptGuard() {
  stopping_ = true;
  pthread_kill(waiter_.native_handle(), SIGHUP);
  waiter_.join();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptGuard::wait() const {
  while (true) {
    siginfo_t info{};
    if (sigwaitinfo(&signals_, &info) < 0) continue;  // EINTR: a signal outside the set
    // The destructor's own signal; one from another process still ends the program.
    if (stopping_ && info.si_pid == getpid()) return;
    end(info.si_signo);
  }
}

void InterruptGuard::end(int signal) const {
  const bool written = abandonOutputs();
  if (!silent_) {
    const std::string line = program_ + ": interrupted (" + signalName(signal) + ")" +
                             (written ? " after its output was written" : "; no output written") + "\n";
    // Nothing to do if it fails: the program ends either way.
    [[maybe_unused]] const ssize_t told = write(STDERR_FILENO, line.data(), line.size());
  }
  _exit(128 + signal);
}

}  // namespace platform
