/*
 * Carries host arrays to the device, runs one kernel launch on them and brings the scores back for
 * an exact comparison. runKsdp holds each buffer in a DeviceArray, which frees it on return, and
 * gives the kernel a pointer into the middle of a larger score buffer, so that both ends can be
 * checked afterwards. Failed runtime calls and changed guard slots are recorded with EXPECT, so
 * they fail the calling test without ending it.
 */
#include "ksdp_launch.h"

#include <cuda_runtime.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>

namespace ksdp_test {
namespace {

// Counted in doubles. A matrix of 32 rows and 3 peptides takes 64 + 96 + 64 = 224 slots.
constexpr int kGuardSlots = 64;

// A device copy of a host array, released when it goes out of scope.
class DeviceArray {
 public:
  // An empty array still gets one slot, so that the kernel receives a real device address; the
  // copy below uses host.size(), as there is no host element for that slot.
  explicit DeviceArray(const std::vector<double>& host) : size_(std::max<std::size_t>(host.size(), 1)) {
    EXPECT_EQ(cudaMalloc(&data_, sizeof(double) * size_), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(data_, host.data(), sizeof(double) * host.size(), cudaMemcpyHostToDevice), cudaSuccess);
  }
  ~DeviceArray() { cudaFree(data_); }
  // A copy would hold the same pointer, and both destructors would free it.
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;

  double* data() const { return data_; }

  std::vector<double> download() const {
    std::vector<double> host(size_);
    EXPECT_EQ(cudaMemcpy(host.data(), data_, sizeof(double) * size_, cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }

 private:
  std::size_t size_;
  double* data_ = nullptr;
};

bool sameScore(double actual, double expected) {
  // A NaN where a number is expected still fails, through the bit comparison below.
  if (std::isnan(expected)) return std::isnan(actual);
  return std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected);
}

}  // namespace

std::vector<double> runKsdp(kernels::KsdpLaunch launch, const KsdpInput& input) {
  // A negative nPep converted to size_t would ask for an enormous buffer, so it counts as an empty
  // matrix, while the kernel still gets the original value.
  const std::size_t matrixSize = input.nPep > 0 ? static_cast<std::size_t>(input.scoreRows) * input.nPep : 0;
  const DeviceArray peptides(input.peptides);
  const DeviceArray spectra(input.spectra);
  const DeviceArray scores(std::vector<double>(matrixSize + 2 * kGuardSlots, kUnwritten));
  launch(dim3(input.blocks), dim3(kernels::kKsdpBlockWidth), peptides.data(), spectra.data(), input.nPep,
         input.nSpe.value_or(input.scoreRows), input.nPeak, scores.data() + kGuardSlots, input.nIronType);
  // The copy back waits for the launched kernel to finish, so the buffer holds its final writes.
  const std::vector<double> buffer = scores.download();
  const std::vector<double> before(buffer.begin(), buffer.begin() + kGuardSlots);
  const std::vector<double> after(buffer.end() - kGuardSlots, buffer.end());
  const std::vector<double> untouched(kGuardSlots, kUnwritten);
  EXPECT_TRUE(sameScores(before, untouched)) << "a write before the score matrix";
  EXPECT_TRUE(sameScores(after, untouched)) << "a write after the score matrix";
  return {buffer.begin() + kGuardSlots, buffer.end() - kGuardSlots};
}

::testing::AssertionResult sameScores(const std::vector<double>& actual, const std::vector<double>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " scores, expected " << expected.size();
  for (std::size_t n = 0; n < actual.size(); ++n) {
    // Reports only the first difference. Hexfloat shows neighbouring doubles apart, and 17 digits
    // are enough to identify a double in decimal.
    if (!sameScore(actual[n], expected[n]))
      return ::testing::AssertionFailure()
             << "element " << n << " is " << std::hexfloat << actual[n] << ", expected " << expected[n]
             << std::defaultfloat << std::setprecision(17) << " (" << actual[n] << " vs " << expected[n] << ")";
  }
  return ::testing::AssertionSuccess();
}

std::vector<double> repeatRow(const std::vector<double>& row, int count) {
  std::vector<double> rows;
  for (int copy = 0; copy < count; ++copy) rows.insert(rows.end(), row.begin(), row.end());
  return rows;
}

}  // namespace ksdp_test
