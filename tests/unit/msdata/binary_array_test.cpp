/*
 * Checks the three decoding steps that turn base64 text into bytes, zlib data into plain bytes,
 * and bytes into doubles. Each step runs on its own with small hand-made input and reports bad
 * input by throwing msdata::DecodeError. The helpers turn that exception into its text, so one
 * table can hold good and bad rows and compare plain strings. Base64Decoder keeps state between
 * calls: the pieces go in by append, and finish must follow to settle the last group.
 */
#include "msdata/binary_array.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The decoded bytes of `pieces` handed to one decoder in turn, or the DecodeError's text.
std::string decodeBase64(const std::vector<std::string>& pieces, Bytes& bytes) {
  msdata::Base64Decoder decoder;
  try {
    // One decoder takes all the pieces, so a group may begin in one and end in the next: "TW" then
    // "FuT" gives "Man" and leaves T waiting for "WE=".
    for (const std::string& piece : pieces) decoder.append(piece, bytes);
    // Faults that show only at the end, such as the lone fifth character of "TWFuT", can surface
    // here, so finish stays inside the try block.
    decoder.finish(bytes);
  } catch (const msdata::DecodeError& error) {
    return error.what();
  }
  return "";
}

Bytes compressed(const Bytes& plain) {
  // compressBound gives the worst-case size. compress reads size as the room in out and overwrites
  // it with the bytes written, so the resize below must follow it.
  uLongf size = compressBound(plain.size());
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, plain.data(), plain.size()), Z_OK);
  out.resize(size);
  return out;
}

std::string inflateError(const Bytes& data) {
  Bytes out;
  try {
    // The limit of 1 MiB is far above what these rows hold, so an error here comes from the data
    // and not from the limit.
    msdata::inflateZlib(data, out, 1U << 20U);
  } catch (const msdata::DecodeError& error) {
    return error.what();
  }
  return "no error";
}

TEST(Base64Decoder, DecodesOrRefusesEachForm) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::string bytes;  // expected when error is empty
    std::string error;
  };
  // A whole group packs four 6-bit values into three bytes: T, W, F, u are 19, 22, 5, 46, which
  // make 0x4D616E, "Man".
  const std::vector<Row> rows = {
      {"empty text", {""}, "", ""},
      {"one whole group", {"TWFu"}, "Man", ""},
      {"one padding character", {"TWE="}, "Ma", ""},
      {"two padding characters", {"TQ=="}, "M", ""},
      {"padding left out", {"TWE"}, "Ma", ""},
      {"groups split across pieces", {"TW", "FuT", "WE="}, "ManMa", ""},
      {"a lone character per piece", {"T", "W", "F", "u"}, "Man", ""},
      {"line breaks and blanks", {"TW\r\n Fu\tTQ", "==\n"}, "ManM", ""},
      {"every alphabet character", {"+/+/"}, "\xfb\xff\xbf", ""},
      {"character outside the alphabet", {"TW*u"}, "", "bad base64: character \"*\""},
      {"control byte", {std::string("TW\x01u")}, "", "bad base64: character byte 1"},
      {"non-ASCII byte", {"TW\xc3\xa9"}, "", "bad base64: character byte 195"},
      {"a lone last character", {"TWFuT"}, "", "bad base64: text ends in a lone character"},
      {"text after padding", {"TQ==TQ=="}, "", "bad base64: text continues after \"=\" padding"},
      {"padding first", {"=AAA"}, "", "bad base64: misplaced \"=\" padding"},
      {"padding after one character", {"T==="}, "", "bad base64: misplaced \"=\" padding"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes;
    const std::string error = decodeBase64(row.pieces, bytes);
    EXPECT_EQ(error, row.error);
    // Bytes are compared only for rows that succeed; what a failed decode leaves in the buffer is
    // not pinned down.
    if (row.error.empty()) {
      EXPECT_EQ(bytes, bytesOf(row.bytes));
    }
  }
}

TEST(Base64Decoder, AppendsToWhatTheBufferHolds) {
  Bytes bytes = bytesOf("ab");
  msdata::Base64Decoder decoder;
  decoder.append("TWFu", bytes);
  decoder.finish(bytes);
  EXPECT_EQ(bytes, bytesOf("abMan"));
}

TEST(InflateZlib, RestoresWhatCompressWrote) {
  // Sizes below and far above the first buffer guess, which then grows.
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{1000}, std::size_t{1} << 20U}) {
    SCOPED_TRACE(size);
    Bytes plain(size);
    // Every seventh byte counts up modulo 256 and the rest are zero, so byte 14 is 2 and byte 1799
    // is 257 - 256 = 1. Such data packs tightly, which makes the output much larger than the
    // input.
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i % 7 == 0 ? i / 7 : 0);
    // The old content must be gone afterwards: inflateZlib replaces its output, while
    // Base64Decoder appends.
    Bytes out = bytesOf("left over");
    // The limit equals the exact plain size, so output that just reaches it has to pass, even with
    // 0 bytes.
    msdata::inflateZlib(compressed(plain), out, plain.size());
    EXPECT_EQ(out, plain);
  }
}

TEST(InflateZlib, RefusesBadShortAndOverlongData) {
  const Bytes good = compressed(bytesOf("some peaks, some intensities"));
  // A zlib stream ends in a 4-byte checksum, so dropping 5 bytes also takes one byte of the
  // compressed data.
  Bytes cut(good.begin(), good.end() - 5);
  Bytes overlong = good;
  overlong.push_back(0);
  struct Row {
    const char* name;
    Bytes data;
    std::string error;
  };
  // The first two bytes of a zlib stream, read as a big-endian number, must divide by 31. "pl" is
  // 0x706c = 28780, which leaves 12.
  const std::vector<Row> rows = {
      {"no zlib header", bytesOf("plain text"), "bad zlib data: incorrect header check"},
      {"stream cut short", cut, "bad zlib data: the stream ends early"},
      {"nothing at all", {}, "bad zlib data: the stream ends early"},
      {"a byte after the stream", overlong, "bad zlib data: bytes after the end of the stream"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(inflateError(row.data), row.error);
  }
}

TEST(ReadFloats, ReadsLittleEndianFloatsOfEitherWidth) {
  // The 99.0 must not survive the first call, nor the two floats the second: readFloats replaces
  // the values.
  std::vector<double> values = {99.0};
  // 1.5f is 0x3fc00000 and -2.0f is 0xc0000000, low byte first.
  msdata::readFloats(Bytes{0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x00, 0xc0}, msdata::FloatWidth::bits32, values);
  EXPECT_EQ(values, (std::vector<double>{1.5, -2.0}));
  // 0.1 is 0x3fb999999999999a: a value no 32-bit float holds.
  msdata::readFloats(Bytes{0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0x3f}, msdata::FloatWidth::bits64, values);
  EXPECT_EQ(values, (std::vector<double>{0.1}));
}

TEST(ReadFloats, RefusesAPartialFloatAndAMissingWidth) {
  struct Row {
    std::size_t bytes;
    msdata::FloatWidth width;
    std::string error;
  };
  // 6 bytes are one 32-bit float and 2 over, 12 are one 64-bit float and 4 over. 8 bytes suit both
  // widths, so only the unknown width can fail there.
  const std::vector<Row> rows = {
      {6, msdata::FloatWidth::bits32, "decoded array of 6 bytes is no whole number of 32-bit floats"},
      {12, msdata::FloatWidth::bits64, "decoded array of 12 bytes is no whole number of 64-bit floats"},
      {8, msdata::FloatWidth::unknown, "binary array without a float width"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    std::vector<double> values;
    std::string error = "no error";
    try {
      msdata::readFloats(Bytes(row.bytes), row.width, values);
    } catch (const msdata::DecodeError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
