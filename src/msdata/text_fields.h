#pragma once
// Text-level pieces shared by the line-based readers and the mzML attribute
// values: blanks, whole-token numbers, case-insensitive words.

#include <optional>
#include <string>
#include <string_view>

namespace msdata {

bool isBlank(char c);  // space, tab, CR, LF, VT, FF
std::string_view trimBlanks(std::string_view text);

// Cuts the next run of non-blank characters off the front of `rest`; empty
// when only blanks are left.
std::string_view nextToken(std::string_view& rest);

// The whole token as a finite double ("1.5", "+2", "1e3"); nullopt for
// anything else, including inf, nan, hex and numbers out of range.
std::optional<double> parseFinite(std::string_view token);
// The whole token as an int ("12", "-3"); nullopt otherwise.
std::optional<int> parseInteger(std::string_view token);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace msdata
