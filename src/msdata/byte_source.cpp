#include "msdata/byte_source.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "msdata/error_place.h"
#include "msdata/input_file.h"

namespace msdata {
namespace {

struct GzClose {
  void operator()(gzFile file) const { gzclose(file); }
};
using GzFile = std::unique_ptr<gzFile_s, GzClose>;

class GzipFileSource final : public ByteSource {
 public:
  explicit GzipFileSource(GzFile file) : file_(std::move(file)) {}

 protected:
  int readSome(char* buffer, int size) noexcept override {
    const int count = gzread(file_.get(), buffer, static_cast<unsigned>(size));
    if (count > 0) return count;
    // gzread reports a gzip stream cut short as a plain end of data; only
    // gzerror tells the two apart.
    int status = Z_OK;
    const char* reason = gzerror(file_.get(), &status);
    if (status == Z_ERRNO) return fail("read error: ", std::strerror(errno));
    if (status == Z_BUF_ERROR) return fail("truncated gzip data", "");
    if (status != Z_OK) return fail("bad gzip data: ", reason);
    return count < 0 ? fail("read error", "") : 0;
  }

 private:
  GzFile file_;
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
  GzFile file(gzopen(path.c_str(), "rb"));
  if (!file) throw errorInFile(path, cannotOpenText(errno));
  constexpr unsigned kBufferBytes = 256U * 1024U;
  gzbuffer(file.get(), kBufferBytes);
  return std::make_unique<GzipFileSource>(std::move(file));
}

std::unique_ptr<ByteSource> memorySource(std::string_view bytes) { return std::make_unique<MemorySource>(bytes); }

}  // namespace msdata
