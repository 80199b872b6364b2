/*
 * Decodes base64 text into bytes, inflates zlib data and turns little-endian floats into doubles,
 * each stage writing to a vector the caller supplies. Base64Decoder appends to its output and
 * keeps an unfinished group between calls, so text may be split at any character; finish must
 * follow the last piece to flush the rest and make the decoder ready for another array.
 * inflateZlib and readFloats keep no state and replace what their output held. Malformed input
 * ends in a DecodeError, failed allocation in std::bad_alloc.
 */
#include "msdata/binary_array.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace msdata {
namespace {

// The markers are negative so that a single test for >= 0 tells the data values 0 to 63 from
// everything else.
constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kBlank = -2;
constexpr std::int8_t kPadding = -3;

constexpr std::array<std::int8_t, 256> makeSextetTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    // Indexing goes through unsigned char because a plain char may be negative.
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  for (const char blank : {' ', '\t', '\r', '\n', '\v', '\f'}) table[static_cast<unsigned char>(blank)] = kBlank;
  table['='] = kPadding;
  return table;
}

constexpr std::array<std::int8_t, 256> kSextets = makeSextetTable();

// Printable ASCII is quoted as it stands; blanks, control characters and bytes from 0x7f up are
// given by number to keep the message readable.
std::string describeByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7f) return std::string("\"") + c + "\"";
  return "byte " + std::to_string(byte);
}

// inflateEnd has to come first, as it releases zlib's inner state through the struct that is
// deleted next.
struct InflateEnd {
  void operator()(z_stream* stream) const {
    inflateEnd(stream);
    std::default_delete<z_stream>()(stream);
  }
};
using InflateStream = std::unique_ptr<z_stream, InflateEnd>;

InflateStream startInflate(std::span<const std::uint8_t> compressed) {
  // make_unique zeroes the struct, which selects zlib's default allocators. The stream gets the
  // inflateEnd deleter only once inflateInit has succeeded; until then a throw frees just the
  // struct.
  auto stream = std::make_unique<z_stream>();
  // zlib's interface takes a non-const pointer but does not write the input.
  stream->next_in = const_cast<Bytef*>(compressed.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  stream->avail_in = static_cast<uInt>(compressed.size());
  const int status = inflateInit(stream.get());
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  if (status != Z_OK) throw DecodeError("cannot start zlib inflation");
  return InflateStream(stream.release());
}

std::string zlibFailure(const z_stream& stream, int status) {
  // zlib does not set msg for every failure, so the general text for the status stands in.
  const char* reason = stream.msg != nullptr ? stream.msg : zError(status);
  return std::string("bad zlib data: ") + reason;
}

DecodeError pastLimitError(std::size_t limit) {
  return DecodeError("zlib data inflates past the " + std::to_string(limit) +
                     " bytes of the values the spectrum declares");
}

DecodeError partialFloatError(std::size_t bytes, std::size_t floatBytes) {
  return DecodeError("decoded array of " + std::to_string(bytes) + " bytes is no whole number of " +
                     std::to_string(floatBytes * CHAR_BIT) + "-bit floats");
}

template <class Float, class Bits>
void readFloatsOf(std::span<const std::uint8_t> bytes, std::vector<double>& values) {
  static_assert(sizeof(Float) == sizeof(Bits));
  if (bytes.size() % sizeof(Float) != 0) throw partialFloatError(bytes.size(), sizeof(Float));
  values.resize(bytes.size() / sizeof(Float));
  for (std::size_t i = 0; i < values.size(); ++i) {
    Bits bits = 0;
    for (std::size_t b = 0; b < sizeof(Bits); ++b) {
      // Assembling the value by shifts gives the same result on any host byte order and needs no
      // alignment: the bytes 00 00 80 3F become 0x3F800000, the float 1.0.
      bits |= static_cast<Bits>(static_cast<Bits>(bytes[i * sizeof(Bits) + b]) << (CHAR_BIT * b));
    }
    values[i] = static_cast<double>(std::bit_cast<Float>(bits));
  }
}

}  // namespace

void Base64Decoder::append(std::string_view text, std::vector<std::uint8_t>& bytes) {
  // Three bytes for every four characters, plus three for a group that an earlier piece left
  // unfinished.
  bytes.reserve(bytes.size() + text.size() / 4 * 3 + 3);
  for (const char c : text) {
    const std::int8_t sextet = kSextets[static_cast<unsigned char>(c)];
    // Blanks match none of the branches and are skipped, even inside a group.
    if (sextet >= 0) {
      if (paddingSeen_) throw DecodeError("bad base64: text continues after \"=\" padding");
      group_ = (group_ << 6U) | static_cast<std::uint32_t>(sextet);
      if (++groupSize_ == 4) flushGroup(bytes);
    } else if (sextet == kPadding) {
      // The first "=" needs two or three characters before it in the group. It flushes them, and
      // further "=" signs change nothing.
      if (groupSize_ < 2 && !paddingSeen_) throw DecodeError("bad base64: misplaced \"=\" padding");
      if (!paddingSeen_) flushGroup(bytes);
      paddingSeen_ = true;
    } else if (sextet == kInvalid) {
      throw DecodeError("bad base64: character " + describeByte(c));
    }
  }
}

void Base64Decoder::finish(std::vector<std::uint8_t>& bytes) {
  // One character carries 6 bits, less than a byte. Two or three left over are accepted without
  // padding.
  if (groupSize_ == 1) throw DecodeError("bad base64: text ends in a lone character");
  flushGroup(bytes);
  paddingSeen_ = false;
}

void Base64Decoder::flushGroup(std::vector<std::uint8_t>& bytes) {
  // A group of n characters carries n - 1 bytes in its leading bits.
  if (groupSize_ < 2) return;
  // Moves a short group up to the full 24 bits. For "QQ==" the two sextets 16 and 16 give 1040,
  // shifted by 12 to 4259840, whose top byte is 65, "A".
  const std::uint32_t bits = group_ << (6U * static_cast<std::uint32_t>(4 - groupSize_));
  bytes.push_back(static_cast<std::uint8_t>(bits >> 16U));
  if (groupSize_ >= 3) bytes.push_back(static_cast<std::uint8_t>(bits >> 8U));
  if (groupSize_ == 4) bytes.push_back(static_cast<std::uint8_t>(bits));
  group_ = 0;
  groupSize_ = 0;
}

std::size_t floatBytes(FloatWidth width) {
  switch (width) {
    case FloatWidth::bits32: return sizeof(float);
    case FloatWidth::bits64: return sizeof(double);
    case FloatWidth::unknown: return 0;
  }
  return 0;
}

void inflateZlib(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& bytes, std::size_t limit) {
  // zlib counts its input in a uInt, so a larger size would be cut short by the cast in
  // startInflate.
  if (compressed.size() > std::numeric_limits<uInt>::max()) throw DecodeError("zlib array too large");
  const InflateStream stream = startInflate(compressed);
  // Peak arrays shrink to a half or a third; the buffer doubles when that
  // guess is short, up to the limit and one byte more, which tells a stream
  // that ends there from one that goes on.
  constexpr std::size_t kFirstRatio = 4;
  constexpr std::size_t kMinimumBuffer = 256;
  constexpr std::size_t kMaximumStep = std::numeric_limits<uInt>::max() / 2;
  const std::size_t room = limit + 1;
  bytes.resize(std::min(std::max(compressed.size() * kFirstRatio, kMinimumBuffer), room));
  std::size_t produced = 0;
  while (true) {
    if (produced == bytes.size()) {
      if (produced == room) {
        throw pastLimitError(limit);
      }
      // With 1000 compressed bytes and a limit of 8000, the buffer goes from 4000 to 8000 and then
      // to 8001 bytes.
      bytes.resize(std::min(bytes.size() + std::min(bytes.size(), kMaximumStep), room));
    }
    // Set anew in each round because resize may have moved the buffer. The space offered is capped
    // to fit zlib's uInt; a later round offers what remains.
    stream->next_out = bytes.data() + produced;
    stream->avail_out = static_cast<uInt>(std::min(bytes.size() - produced, kMaximumStep));
    const uInt space = stream->avail_out;
    const int status = inflate(stream.get(), Z_NO_FLUSH);
    produced += space - stream->avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    // Output space is never zero here, so no progress with all input used means the stream was cut
    // off. With input left, the loop goes on.
    if (status == Z_BUF_ERROR && stream->avail_in == 0) throw DecodeError("bad zlib data: the stream ends early");
    if (status != Z_OK && status != Z_BUF_ERROR) throw DecodeError(zlibFailure(*stream, status));
  }
  // A stream can end exactly on the one extra byte, which leaves the loop before the check on room
  // is reached.
  if (produced > limit) {
    throw pastLimitError(limit);
  }
  if (stream->avail_in != 0) throw DecodeError("bad zlib data: bytes after the end of the stream");
  bytes.resize(produced);
}

void readFloats(std::span<const std::uint8_t> bytes, FloatWidth width, std::vector<double>& values) {
  // std::bit_cast gives the stored values only if the host's floats have the IEEE 754 layout.
  static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);
  if (width == FloatWidth::bits32) {
    readFloatsOf<float, std::uint32_t>(bytes, values);
  } else if (width == FloatWidth::bits64) {
    readFloatsOf<double, std::uint64_t>(bytes, values);
  } else {
    throw DecodeError("binary array without a float width");
  }
}

}  // namespace msdata
