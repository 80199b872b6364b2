#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace fuzz {

// Formatted extraction from the console's input stream, written out here on
// its own so that a harness can tell which values a run was given without
// asking the code under test. It follows the rules the program relies on:
// leading white space is skipped; a count is an optional sign and decimal
// digits within 32 bits; the answer is a whole number equal to 0 or 1; a
// tolerance is a sign, digits with one decimal point and an optional exponent,
// refused when it passes a double's range. A failed read or the end of input
// fails every later read until `clearAndDropLine`.
class ExtractionReplay {
 public:
  explicit ExtractionReplay(std::string_view input) : input_(input) {}

  std::optional<int> readCount();
  std::optional<bool> readAnswer();
  std::optional<double> readTolerance();

  // getchar() beside the stream: takes bytes whatever the stream's state.
  void takeCharacters(int count);

  // clear() and then ignore() up to and including the next line end.
  void clearAndDropLine();

  bool failed() const { return failed_; }
  bool atEnd() const { return atEnd_; }

 private:
  bool startRead();
  std::optional<long long> readWhole();
  bool finishRead(bool succeeded);

  std::string_view input_;
  std::size_t position_ = 0;
  bool failed_ = false;
  bool atEnd_ = false;
};

}  // namespace fuzz
