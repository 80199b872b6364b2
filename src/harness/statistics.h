#pragma once
// The summary of one bench point's samples (milliseconds, or any unit).

#include <cstddef>
#include <span>
#include <string>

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

// Milliseconds with fixed decimals, the unit left to the caller: one decimal
// from 100 ms ("110.3"), else three ("0.052"), so that a column of times
// reads at a glance and no time turns into an exponent.
std::string formatMilliseconds(double milliseconds);

}  // namespace harness
