#include "tools/score_kernels/number_tokens.h"

#include <charconv>
#include <system_error>

namespace score_kernels {
namespace {

// from_chars takes a minus sign but not a plus sign; a plus is accepted once,
// before a digit, dot or letter, so "+1" reads as 1 and "+-1" is still refused.
std::string_view withoutPlusSign(std::string_view token) {
  if (token.size() > 1 && token.front() == '+' && token[1] != '-' && token[1] != '+') token.remove_prefix(1);
  return token;
}

template <class Number>
std::optional<Number> parseWhole(std::string_view token) {
  Number value{};
  const char* end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  if (error != std::errc() || stop != end || token.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parseNumber(std::string_view token) { return parseWhole<double>(withoutPlusSign(token)); }

std::optional<long long> parseWholeNumber(std::string_view token) { return parseWhole<long long>(token); }

}  // namespace score_kernels
