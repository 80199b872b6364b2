#include "msdata/byte_source.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "msdata/error_place.h"
#include "msdata/input_file.h"

namespace msdata {
namespace {

class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::unique_ptr<std::ifstream> file) : file_(std::move(file)) {}

 protected:
  int readSome(char* buffer, int size) noexcept override {
    try {
      file_->read(buffer, size);
    } catch (...) {
      return fail("read error", "");
    }
    if (file_->bad()) return fail("read error: ", std::strerror(errno));
    return static_cast<int>(file_->gcount());
  }

 private:
  std::unique_ptr<std::ifstream> file_;
};

struct InflateEnd {
  void operator()(z_stream* stream) const {
    inflateEnd(stream);
    std::default_delete<z_stream>()(stream);
  }
};

// Inflates gzip data (every member of it) and passes anything else through.
// The bytes inflated before a fault are handed on first, and the fault says
// where it lies in the inflated data, so that a reader names the spectrum
// that the damage cut and not one it read long before.
class GzipSource final : public ByteSource {
 public:
  explicit GzipSource(std::unique_ptr<ByteSource> raw) : raw_(std::move(raw)), input_(kInputBytes) {
    auto stream = std::make_unique<z_stream>();
    // 16 + 15: a gzip wrapper around a window of the largest size.
    constexpr int kGzipWindow = 16 + MAX_WBITS;
    if (inflateInit2(stream.get(), kGzipWindow) != Z_OK) throw std::bad_alloc();
    stream_.reset(stream.release());
  }
  [[nodiscard]] std::uint64_t fileBytesRead() const override { return raw_->fileBytesRead(); }

 protected:
  int readSome(char* buffer, int size) noexcept override {
    if (!pendingFailure_.empty()) return fail(pendingFailure_, "", pendingOffset_);
    if (mode_ == Mode::unknown && !start()) return raw_->failure().empty() ? 0 : failFromRaw();
    if (mode_ == Mode::plain) return passThrough(buffer, size);
    if (mode_ == Mode::ended) return 0;
    return inflateInto(buffer, size);
  }

 private:
  enum class Mode { unknown, plain, gzip, ended };
  static constexpr std::size_t kInputBytes = std::size_t{256} * 1024;

  // Reads the first bytes and chooses by them; false when there are none.
  bool start() noexcept {
    if (!fill()) return false;
    const bool gzip = stream_->avail_in >= 2 && stream_->next_in[0] == 0x1f && stream_->next_in[1] == 0x8b;
    mode_ = gzip ? Mode::gzip : Mode::plain;
    return true;
  }

  // Refills the input when it is used up; false at its end or on failure.
  bool fill() noexcept {
    if (stream_->avail_in > 0) return true;
    const int count = raw_->read(reinterpret_cast<char*>(input_.data()), static_cast<int>(input_.size()));
    if (count <= 0) return false;
    stream_->next_in = input_.data();
    stream_->avail_in = static_cast<uInt>(count);
    return true;
  }

  int failFromRaw() noexcept { return fail(raw_->failure(), "", raw_->failureOffset()); }

  int passThrough(char* buffer, int size) noexcept {
    if (stream_->avail_in == 0) {
      const int count = raw_->read(buffer, size);
      return count < 0 ? failFromRaw() : count;
    }
    const auto count = std::min(static_cast<std::size_t>(stream_->avail_in), static_cast<std::size_t>(size));
    std::copy_n(stream_->next_in, count, buffer);
    stream_->next_in += count;
    stream_->avail_in -= static_cast<uInt>(count);
    return static_cast<int>(count);
  }

  int inflateInto(char* buffer, int size) noexcept {
    stream_->next_out = reinterpret_cast<Bytef*>(buffer);
    stream_->avail_out = static_cast<uInt>(size);
    while (stream_->avail_out > 0) {
      if (!fill()) {
        if (!raw_->failure().empty()) return deliverThenFail(size, raw_->failure().c_str());
        return deliverThenFail(size, "truncated gzip data");
      }
      const int status = inflate(stream_.get(), Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        if (!nextMember()) break;
      } else if (status == Z_MEM_ERROR) {
        return deliverThenFail(size, "out of memory inflating gzip data");
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        badData_ = std::string("bad gzip data: ") + (stream_->msg != nullptr ? stream_->msg : zError(status));
        return deliverThenFail(size, badData_.c_str());
      }
    }
    return produced(size);
  }

  // After a member's end: another member follows, or the data ends here
  // (bytes after the last member are ignored, as gzip itself does).
  bool nextMember() noexcept {
    if (!fill() || stream_->avail_in < 2 || stream_->next_in[0] != 0x1f || stream_->next_in[1] != 0x8b) {
      mode_ = Mode::ended;
      return false;
    }
    inflateReset(stream_.get());
    return true;
  }

  [[nodiscard]] int produced(int size) const noexcept { return size - static_cast<int>(stream_->avail_out); }

  // Hands on what this call inflated and keeps the fault for the next call.
  int deliverThenFail(int size, const char* reason) noexcept {
    const int count = produced(size);
    const std::size_t offset = delivered() + static_cast<std::size_t>(count);
    pendingOffset_ = static_cast<long long>(offset);
    try {
      pendingFailure_ = reason;
    } catch (...) {
      pendingFailure_.clear();
      return fail("read error", "", pendingOffset_);
    }
    return count > 0 ? count : fail(pendingFailure_, "", pendingOffset_);
  }

  std::unique_ptr<ByteSource> raw_;
  std::vector<Bytef> input_;
  std::unique_ptr<z_stream, InflateEnd> stream_;
  Mode mode_ = Mode::unknown;
  std::string badData_;
  std::string pendingFailure_;
  long long pendingOffset_ = -1;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}

 protected:
  int readSome(char* buffer, int size) noexcept override {
    const std::size_t count = std::min(rest_.size(), static_cast<std::size_t>(size));
    std::copy_n(rest_.data(), count, buffer);
    rest_.remove_prefix(count);
    return static_cast<int>(count);
  }

 private:
  std::string_view rest_;
};

}  // namespace

int ByteSource::read(char* buffer, int size) noexcept {
  if (size <= 0) return 0;
  const int count = readSome(buffer, size);
  if (count > 0) delivered_ += static_cast<std::size_t>(count);
  return count;
}

int ByteSource::fail(std::string_view prefix, const char* reason, long long offset) noexcept {
  failureOffset_ = offset;
  try {
    failure_ = std::string(prefix) + reason;
  } catch (...) {
    failure_ = "read error";  // short enough to need no allocation
  }
  return -1;
}

std::unique_ptr<ByteSource> openFileSource(const std::string& path) {
  refuseDirectory(path);
  errno = 0;
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) throw errorInFile(path, cannotOpenText(errno));
  return inflatingSource(std::make_unique<FileSource>(std::move(file)));
}

std::unique_ptr<ByteSource> inflatingSource(std::unique_ptr<ByteSource> raw) {
  return std::make_unique<GzipSource>(std::move(raw));
}

std::unique_ptr<ByteSource> memorySource(std::string_view bytes) { return std::make_unique<MemorySource>(bytes); }

}  // namespace msdata
