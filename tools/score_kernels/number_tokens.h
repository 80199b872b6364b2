#pragma once

#include <optional>
#include <string_view>

namespace score_kernels {

// The whole token as a double: decimal or scientific notation with an
// optional sign, or inf, infinity, nan in any case. Nothing else, and no
// value past a double's range (1e400 and 1e-400 alike are refused rather
// than silently becoming inf or 0).
std::optional<double> parseNumber(std::string_view token);

// The whole token as a decimal integer with an optional minus sign.
std::optional<long long> parseWholeNumber(std::string_view token);

}  // namespace score_kernels
