#pragma once
// The values of one bench axis as typed: a list ("1024,4096"), a range with a
// step ("1024:65536:x2" doubles, "1:8:+1" adds), or both ("1,2,8:64:x2").

#include <string>
#include <string_view>
#include <vector>

namespace score_kernels {

// Whole numbers from `minimum` to INT_MAX, in the order written (ranges
// ascending), repeats dropped. A range without a step counts up by one.
// Throws InputError naming the option and what is wrong with the text.
std::vector<int> parseWholeSweep(std::string_view text, std::string_view option, int minimum);

// Finite numbers, a list only: a range of doubles would hang on rounding.
std::vector<double> parseNumberSweep(std::string_view text, std::string_view option);

// "1024,4096" back from values, for messages and reports.
std::string sweepText(const std::vector<int>& values);

}  // namespace score_kernels
