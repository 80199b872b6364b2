#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace console {

// The streams a run talks through. The program passes the standard streams;
// tests pass string streams. `readChar` is the pauses' single-character read,
// which must take from the same buffer as `in` and ignore its failed state,
// as getchar() does beside a synchronised std::cin.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  std::function<int()> readChar;
  // Bytes a run may plan to hold; sizes past it are refused before anything is allocated.
  std::uint64_t memoryBudgetBytes;
};

// Text produced by a printf-style format, for lines the program writes with printf.
std::string formatText(const char* format, double value);

// Reads one value; a failed read leaves `target` as it was (an extraction
// that fails would otherwise store 0, a limit or true there).
template <class T>
bool readInto(std::istream& in, T& target) {
  T value{};
  if (!(in >> value)) return false;
  target = value;
  return true;
}

}  // namespace console
