/*
 * Turns the text of a sweep option into a list of distinct values, kept in the order they first
 * appear. The text is split at commas; whole-number sweeps also accept ranges, which appendRange
 * expands. Wherever the text is refused, the InputError names the option and quotes its full
 * value, which is why both are handed down through the helpers.
 */
#include "tools/score_kernels/sweep.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/input_error.h"
#include "tools/score_kernels/number_tokens.h"

namespace score_kernels {
namespace {

// Ranges longer than this are a typo, not a sweep.
constexpr std::size_t kMaxSweepPoints = 1000;

// Empty parts are kept: "1,,2" gives "1", "" and "2", so a stray comma reaches the number check
// instead of vanishing. There is always at least one part, and the parts point into `text`, which
// must outlive them.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string quoted(std::string_view item) {
  std::string text(1, '\'');
  text += item;
  text += '\'';
  return text;
}

[[noreturn]] void refuse(std::string_view option, std::string_view text, const std::string& why) {
  throw platform::InputError(std::string(option) + " '" + std::string(text) + "': " + why);
}

// The upper bound of INT_MAX is what lets the callers cast the result to int without loss.
long long wholeIn(std::string_view item, std::string_view option, std::string_view text, long long minimum) {
  const std::optional<long long> number = parseWholeNumber(item);
  if (!number) refuse(option, text, quoted(item) + " is not a whole number");
  if (*number < minimum || *number > INT_MAX) {
    refuse(option, text,
           std::string(item) + " is outside " + std::to_string(minimum) + " to " + std::to_string(INT_MAX));
  }
  return *number;
}

// The caller passes only items that hold a ':', so parts[0] and parts[1] exist.
void appendRange(std::vector<int>& values, std::string_view item, std::string_view option, std::string_view text,
                 int minimum) {
  const std::vector<std::string_view> parts = splitOn(item, ':');
  if (parts.size() > 3) refuse(option, text, "a range is START:END or START:END:STEP");
  const long long start = wholeIn(parts[0], option, text, minimum);
  const long long end = wholeIn(parts[1], option, text, minimum);
  if (end < start) refuse(option, text, "the range " + std::string(item) + " ends below its start");
  const std::string_view step = parts.size() == 3 ? parts[2] : "+1";
  const bool multiply = step.starts_with('x');
  if (!multiply && !step.starts_with('+')) refuse(option, text, "a step is +N (adds) or xN (multiplies)");
  // The smallest step must still move the value: adding 0 or multiplying by 1 would repeat the
  // start until the limit on values stopped it.
  const long long by = wholeIn(step.substr(1), option, text, multiply ? 2 : 1);
  if (multiply && start == 0) refuse(option, text, "a range from 0 cannot grow by multiplying");
  // 100:1000:x3 gives 100, 300 and 900, and 2700 ends the loop. `value` and `by` are at most
  // INT_MAX when combined, so the next value fits a long long, where an int could overflow before
  // the test.
  for (long long value = start; value <= end; value = multiply ? value * by : value + by) {
    // `values` already holds what earlier items of the list gave, so the limit counts them too,
    // repeats included.
    if (values.size() == kMaxSweepPoints) refuse(option, text, "more than 1000 values");
    values.push_back(static_cast<int>(value));
  }
}

}  // namespace

std::vector<int> parseWholeSweep(std::string_view text, std::string_view option, int minimum) {
  if (text.empty()) refuse(option, text, "no value");
  std::vector<int> values;
  for (const std::string_view item : splitOn(text, ',')) {
    if (item.find(':') != std::string_view::npos) {
      appendRange(values, item, option, text, minimum);
    } else {
      values.push_back(static_cast<int>(wholeIn(item, option, text, minimum)));
    }
  }
  // Repeats go only after all items are expanded, so overlaps between items are caught: "1,4,2:5"
  // expands to 1, 4, 2, 3, 4, 5 and leaves 1, 4, 2, 3, 5.
  std::vector<int> unique;
  for (const int value : values) {
    if (std::find(unique.begin(), unique.end(), value) == unique.end()) unique.push_back(value);
  }
  return unique;
}

std::vector<double> parseNumberSweep(std::string_view text, std::string_view option) {
  if (text.empty()) refuse(option, text, "no value");
  std::vector<double> values;
  for (const std::string_view item : splitOn(text, ',')) {
    if (item.find(':') != std::string_view::npos) refuse(option, text, "takes a list of numbers, not a range");
    const std::optional<double> number = parseNumber(item);
    // Refusing NaN also keeps the search for repeats below sound, since NaN never equals itself.
    if (!number || !std::isfinite(*number)) refuse(option, text, quoted(item) + " is not a finite number");
    // Compares the numbers, not their spelling, so "0.5,0.50" gives one value.
    if (std::find(values.begin(), values.end(), *number) == values.end()) values.push_back(*number);
  }
  return values;
}

// Ranges come back written out: the values of "1:4:x2" read "1,2,4", which parseWholeSweep accepts
// again.
std::string sweepText(const std::vector<int>& values) {
  std::string text;
  for (const int value : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(value);
  }
  return text;
}

}  // namespace score_kernels
