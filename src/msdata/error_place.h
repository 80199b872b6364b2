#pragma once
// Builders of InputError in the forms input_error.h names, so every reader
// words the place the same way.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/input_error.h"

namespace msdata {

platform::InputError errorAtLine(std::string_view file, std::size_t line, std::string_view text);
platform::InputError errorInSpectrum(std::string_view file, std::string_view spectrumId, std::string_view text);
platform::InputError errorAtByte(std::string_view file, long long byte, std::string_view text);
platform::InputError errorInFile(std::string_view file, std::string_view text);

// `text` in double quotes for a message: control and non-ASCII bytes as \xNN
// and anything past 60 bytes cut, so that a token of binary junk still makes
// a readable single line.
std::string quoted(std::string_view text);

}  // namespace msdata
