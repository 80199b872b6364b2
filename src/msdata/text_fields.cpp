/*
 * Cuts up and converts short pieces of text. The views returned point into the caller's text and
 * live only as long as it does. Numbers go through parseWhole(), and the prefix and suffix tests
 * through equalsIgnoringCase(). Blanks, letters and numbers are treated alike under any locale.
 */
#include "msdata/text_fields.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace msdata {
namespace {

// Folds A to Z only; bytes of non-ASCII letters must match exactly.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Number>
std::optional<Number> parseWhole(std::string_view token) {
  if (token.empty()) return std::nullopt;
  Number value{};
  const char* end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  // "12abc" stops at 'a' and is refused as a whole; a number too large for the type sets the
  // error.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view nextToken(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && isBlank(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  // For "  a b" this is "a", and " b" stays in `rest`. With only blanks left, start equals end and
  // the token is empty.
  const std::string_view token = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return token;
}

std::optional<double> parseFinite(std::string_view token) {
  // from_chars takes a minus sign but no plus sign; one plus before a digit or dot is allowed.
  if (token.size() > 1 && token.front() == '+' && token[1] != '-' && token[1] != '+') token.remove_prefix(1);
  const auto value = parseWhole<double>(token);
  // from_chars also reads "inf" and "nan", which are turned away here.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<int> parseInteger(std::string_view token) { return parseWhole<int>(token); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // The size test must come first, because the unsigned subtraction would wrap for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace msdata
