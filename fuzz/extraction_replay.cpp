#include "fuzz/extraction_replay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace fuzz {
namespace {

// White space and digits of the "C" locale, the one the console streams use.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSign(char c) { return c == '+' || c == '-'; }

// A decimal text as strtod reads it, refused unless strtod takes all of it;
// an infinite result is refused too, as the stream refuses an overflow.
std::optional<double> convertDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace

bool ExtractionReplay::startRead() {
  if (failed_ || atEnd_) {
    failed_ = true;
    return false;
  }
  while (position_ < input_.size() && isSpace(input_[position_])) ++position_;
  if (position_ == input_.size()) {
    atEnd_ = true;
    failed_ = true;
    return false;
  }
  return true;
}

bool ExtractionReplay::finishRead(bool succeeded) {
  if (position_ == input_.size()) atEnd_ = true;
  if (!succeeded) failed_ = true;
  return succeeded;
}

// An optional sign and every digit after it. The stream takes all the digits
// even past a long's range and then fails; since every caller refuses values
// past 32 bits, the magnitude only needs to saturate somewhere beyond them.
std::optional<long long> ExtractionReplay::readWhole() {
  if (!startRead()) return std::nullopt;
  bool negative = false;
  if (isSign(input_[position_])) negative = input_[position_++] == '-';
  constexpr long long kSaturated = 1LL << 40;
  long long magnitude = 0;
  bool digits = false;
  for (; position_ < input_.size() && isDigit(input_[position_]); ++position_) {
    digits = true;
    magnitude = std::min(kSaturated, magnitude * 10 + (input_[position_] - '0'));
  }
  if (!finishRead(digits)) return std::nullopt;
  return negative ? -magnitude : magnitude;
}

std::optional<int> ExtractionReplay::readCount() {
  const auto value = readWhole();
  if (!value) return std::nullopt;
  if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
    failed_ = true;
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

std::optional<bool> ExtractionReplay::readAnswer() {
  const auto value = readWhole();
  if (!value) return std::nullopt;
  if (*value != 0 && *value != 1) {
    failed_ = true;
    return std::nullopt;
  }
  return *value == 1;
}

// Takes what may belong to a decimal number: a sign, digits with at most one
// point before any exponent, and one exponent with its own sign once a digit
// has been seen. Whether the text taken is a number is decided afterwards.
std::optional<double> ExtractionReplay::readTolerance() {
  if (!startRead()) return std::nullopt;
  std::string text;
  if (isSign(input_[position_])) text += input_[position_++];
  bool mantissa = false;
  bool point = false;
  bool exponent = false;
  while (position_ < input_.size()) {
    const char c = input_[position_];
    if (isDigit(c)) {
      text += c;
      mantissa = true;
    } else if (c == '.' && !point && !exponent) {
      text += c;
      point = true;
    } else if ((c == 'e' || c == 'E') && mantissa && !exponent) {
      text += 'e';
      exponent = true;
      ++position_;
      if (position_ < input_.size() && isSign(input_[position_])) {
        text += input_[position_];
      } else {
        continue;
      }
    } else {
      break;
    }
    ++position_;
  }
  const auto value = convertDecimal(text);
  return finishRead(value.has_value()) ? value : std::nullopt;
}

void ExtractionReplay::takeCharacters(int count) {
  position_ = std::min(input_.size(), position_ + static_cast<std::size_t>(std::max(count, 0)));
}

void ExtractionReplay::clearAndDropLine() {
  failed_ = false;
  atEnd_ = false;
  const std::size_t lineEnd = input_.find('\n', position_);
  if (lineEnd == std::string_view::npos) {
    position_ = input_.size();
    atEnd_ = true;
  } else {
    position_ = lineEnd + 1;
  }
}

}  // namespace fuzz
