/*
 * Holds a countdown per kind of runtime call, under one mutex, and an atomic flag for the device's
 * memory. Tests set both; the runtime functions query them through the detail functions.
 */
#include <array>
#include <atomic>
#include <mutex>

#include "detail/faults.h"

namespace cuda_host {
namespace {

struct PendingFault {
  int callsLeft = 0;  // 0: none pending
  cudaError_t status = cudaSuccess;
};

// The enumerators of RuntimeCall index the table, so a new one needs this raised.
constexpr std::size_t kCallKinds = 8;

struct FaultTable {
  std::mutex mutex;
  std::array<PendingFault, kCallKinds> pending{};
};

FaultTable& faultTable() {
  static FaultTable table;
  return table;
}

std::atomic<bool>& ownMemory() {
  static std::atomic<bool> own{false};
  return own;
}

}  // namespace

namespace testing {

void failNthCall(RuntimeCall call, int nth, cudaError_t status) {
  FaultTable& table = faultTable();
  const std::lock_guard lock(table.mutex);
  // Replaces a fault still pending for this kind; zero or less cancels it.
  table.pending[static_cast<std::size_t>(call)] = PendingFault{nth > 0 ? nth : 0, status};
}

void clearFaults() {
  FaultTable& table = faultTable();
  const std::lock_guard lock(table.mutex);
  table.pending.fill(PendingFault{});
}

void presentOwnMemory(bool own) { ownMemory().store(own); }

}  // namespace testing

namespace detail {

std::optional<cudaError_t> takeFault(testing::RuntimeCall call) {
  FaultTable& table = faultTable();
  const std::lock_guard lock(table.mutex);
  PendingFault& fault = table.pending[static_cast<std::size_t>(call)];
  // With callsLeft 3, two calls pass and the third gets the status; the count then rests at 0.
  if (fault.callsLeft == 0 || --fault.callsLeft > 0) return std::nullopt;
  return fault.status;
}

bool presentsOwnMemory() { return ownMemory().load(); }

}  // namespace detail
}  // namespace cuda_host
