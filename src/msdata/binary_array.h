#pragma once
// Decoding of an mzML binary data array: base64 text, then zlib inflation
// when the array says so, then little-endian IEEE floats.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace msdata {

// Bad array data; the mzML reader adds the file and spectrum to the text.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FloatWidth { unknown, bits32, bits64 };

// Base64 text that may arrive in pieces (libxml2 can hand a text over in
// several nodes). Blanks between characters are skipped; the "=" padding
// may be left out.
class Base64Decoder {
 public:
  // Appends the bytes of `text` to `bytes`, keeping an incomplete group of
  // four characters for the next piece.
  void append(std::string_view text, std::vector<std::uint8_t>& bytes);
  // Ends the text: flushes the incomplete group, refuses a lone character.
  void finish(std::vector<std::uint8_t>& bytes);

 private:
  void flushGroup(std::vector<std::uint8_t>& bytes);

  std::uint32_t group_ = 0;   // sextets of the incomplete group, 6 bits each
  int groupSize_ = 0;         // characters in group_
  bool paddingSeen_ = false;  // after "=", only more "=" and blanks may follow
};

// Bytes of one float of `width`; 0 for unknown.
std::size_t floatBytes(FloatWidth width);

// Inflates a zlib stream into `bytes`, replacing what they held. Throws
// DecodeError for bad data, a stream cut short, bytes after its end, or
// output past `limit` bytes, where inflation stops.
void inflateZlib(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& bytes, std::size_t limit);

// The little-endian floats in `bytes` as doubles, replacing what `values`
// held. Throws DecodeError when the length is no whole number of floats.
void readFloats(std::span<const std::uint8_t> bytes, FloatWidth width, std::vector<double>& values);

}  // namespace msdata
