/*
 * Judges single numbers read from spectrum files and words the reason when one cannot be used. The
 * checks start from finiteFault(), then add their own bound on the sign.
 */
#include "msdata/value_checks.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace msdata {
namespace {

std::string finiteFault(std::string_view name, double value) {
  if (std::isfinite(value)) return {};
  return std::string(name) + " " + numberText(value) + " is not finite";
}

std::string notNegativeFault(std::string_view name, double value) {
  // Must come before the sign test: NaN < 0.0 is false, so NaN would pass it.
  if (std::string fault = finiteFault(name, value); !fault.empty()) return fault;
  if (value < 0.0) return std::string(name) + " " + numberText(value) + " is negative";
  return {};
}

}  // namespace

std::string peakMzFault(double mz) { return notNegativeFault("peak m/z", mz); }

std::string peakIntensityFault(double intensity) { return notNegativeFault("peak intensity", intensity); }

std::string precursorMzFault(double mz) {
  if (std::string fault = finiteFault("precursor m/z", mz); !fault.empty()) return fault;
  // Zero is refused here, while a peak may have m/z or intensity 0.
  if (mz <= 0.0) return "precursor m/z " + numberText(mz) + " is not positive";
  return {};
}

// Only finiteness is asked for, so a negative time passes.
std::string retentionTimeFault(double seconds) { return finiteFault("retention time (s)", seconds); }

std::string numberText(double value) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough.
  std::array<char, 32> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? std::string(text.data(), end) : std::string("?");
}

}  // namespace msdata
