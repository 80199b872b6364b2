#pragma once
// The summary of one bench point's samples (milliseconds, or any unit).

#include <cstddef>
#include <span>

namespace harness {

struct SampleStatistics {
  std::size_t count;
  double mean;
  double median;  // the mean of the two middle values when count is even
  double min;
  double max;
  double stddev;  // sample standard deviation (n - 1); 0 for one sample
  double noise;   // relative standard deviation, stddev / mean (a fraction); 0 when mean is 0
};

// Throws std::invalid_argument when `samples` is empty or holds a value that
// is not finite.
SampleStatistics summarize(std::span<const double> samples);

}  // namespace harness
