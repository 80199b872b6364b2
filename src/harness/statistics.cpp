/*
 * Reduces samples to their summary figures and formats a time for display. summarize works on a
 * sorted copy, which leaves the caller's samples in their order and lets the median, minimum and
 * maximum be read by position.
 */
#include "harness/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace harness {

SampleStatistics summarize(std::span<const double> samples) {
  if (samples.empty()) throw std::invalid_argument("no samples to summarize");
  for (const double sample : samples) {
    // Checked before sorting because a NaN breaks the ordering that std::sort requires.
    if (!std::isfinite(sample)) throw std::invalid_argument("a sample is not a finite number");
  }
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t count = sorted.size();

  double sum = 0.0;
  for (const double sample : sorted) sum += sample;
  const double mean = sum / static_cast<double>(count);
  // Two passes: the squares of the deviations, not of the values, so that a
  // small spread around a large mean is not lost to cancellation.
  double squares = 0.0;
  for (const double sample : sorted) squares += (sample - mean) * (sample - mean);
  // A single sample would make the divisor n - 1 zero.
  const double stddev = count > 1 ? std::sqrt(squares / static_cast<double>(count - 1)) : 0.0;

  const std::size_t middle = count / 2;
  // Five samples take sorted[2]; four take the mean of sorted[1] and sorted[2].
  const double median = count % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
  return SampleStatistics{.count = count,
                          .mean = mean,
                          .median = median,
                          .min = sorted.front(),
                          .max = sorted.back(),
                          .stddev = stddev,
                          .noise = mean != 0.0 ? stddev / mean : 0.0};
}

std::string formatMilliseconds(double milliseconds) {
  constexpr double kOneDecimalFrom = 100.0;
  char buffer[48];
  // The value is compared before rounding, so 99.9996 still gets three decimals and prints as
  // "100.000".
  std::snprintf(buffer, sizeof buffer, milliseconds >= kOneDecimalFrom ? "%.1f" : "%.3f", milliseconds);
  return buffer;
}

}  // namespace harness
