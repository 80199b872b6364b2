#include "msdata/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <streambuf>
#include <utility>
#include <vector>

#include "msdata/byte_source.h"
#include "msdata/error_place.h"

namespace msdata {
namespace {

// A byte source as a stream buffer. A failed read throws, so that the stream,
// which has badbit among its exceptions, hands the reason on instead of
// ending quietly as if the text were complete.
class SourceBuffer : public std::streambuf {
 public:
  SourceBuffer(std::string path, std::unique_ptr<ByteSource> source)
      : path_(std::move(path)), source_(std::move(source)), buffer_(bufferSize) {}

  [[nodiscard]] std::uint64_t fileBytesRead() const { return source_->fileBytesRead(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const int count = source_->read(buffer_.data(), static_cast<int>(buffer_.size()));
    if (count < 0) throw errorInFile(path_, source_->failure());
    if (count == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr std::size_t bufferSize = std::size_t{1} << 16;
  std::string path_;
  std::unique_ptr<ByteSource> source_;
  std::vector<char> buffer_;
};

class InflatingStream : public std::istream {
 public:
  InflatingStream(std::string path, std::unique_ptr<ByteSource> source)
      : std::istream(nullptr), buffer_(std::move(path), std::move(source)) {
    rdbuf(&buffer_);
    exceptions(std::ios::badbit);
  }

 private:
  SourceBuffer buffer_;
};

}  // namespace

std::uint64_t fileBytesRead(const std::istream& stream) {
  const auto* buffer = dynamic_cast<const SourceBuffer*>(stream.rdbuf());
  return buffer != nullptr ? buffer->fileBytesRead() : 0;
}

std::string cannotOpenText(int errorNumber) {
  return std::string("cannot open: ") + (errorNumber != 0 ? std::strerror(errorNumber) : "unknown reason");
}

void refuseDirectory(const std::string& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) throw errorInFile(path, cannotOpenText(EISDIR));
}

std::unique_ptr<std::istream> openTextFile(const std::string& path) {
  // The source refuses a directory, passes a plain file through, and counts the bytes read of either.
  return std::make_unique<InflatingStream>(path, openFileSource(path));
}

}  // namespace msdata
