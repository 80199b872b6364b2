/*
 * Puts the file name and a place (line, spectrum id, byte offset or none) before a message and
 * returns the error for the caller to throw. Only spectrum ids pass through quoted() here; the
 * other text goes in as given, so callers quote input themselves.
 */
#include "msdata/error_place.h"

#include <array>

namespace msdata {
namespace {

constexpr std::size_t kQuotedLimit = 60;

// Works on the unsigned value, since a negative char would index outside kHex. A line feed becomes
// \x0a; quote and backslash are escaped too, so neither reads as the closing quote.
void appendEscaped(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
    out += c;
    return;
  }
  constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  out += "\\x";
  out += kHex[byte >> 4U];
  out += kHex[byte & 0x0fU];
}

}  // namespace

platform::InputError errorAtLine(std::string_view file, std::size_t line, std::string_view text) {
  return platform::InputError(std::string(file) + ": line " + std::to_string(line) + ": " + std::string(text));
}

platform::InputError errorInSpectrum(std::string_view file, std::string_view spectrumId, std::string_view text) {
  return platform::InputError(std::string(file) + ": spectrum " + quoted(spectrumId) + ": " + std::string(text));
}

platform::InputError errorAtByte(std::string_view file, long long byte, std::string_view text) {
  return platform::InputError(std::string(file) + ": byte " + std::to_string(byte) + ": " + std::string(text));
}

platform::InputError errorInFile(std::string_view file, std::string_view text) {
  return platform::InputError(std::string(file) + ": " + std::string(text));
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  // The cut counts bytes before escaping: 60 control bytes become 240 characters, 245 with dots
  // and quotes.
  for (const char c : text.substr(0, kQuotedLimit)) appendEscaped(out, c);
  if (text.size() > kQuotedLimit) out += "...";
  out += '"';
  return out;
}

}  // namespace msdata
