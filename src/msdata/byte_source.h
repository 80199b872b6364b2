#pragma once
// Where the mzML reader's bytes come from: a file, plain or gzip-compressed,
// or memory (the fuzz targets and tests).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace msdata {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Up to `size` bytes into `buffer`: the count, 0 at the end of the data, or
  // -1 when the data cannot be read, with failure() saying why. Never throws,
  // since libxml2 calls it.
  int read(char* buffer, int size) noexcept;
  // Empty until a read failed.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // Where in the data the failure lies, when the source knows; else -1.
  [[nodiscard]] long long failureOffset() const { return failureOffset_; }
  // Bytes handed out so far.
  [[nodiscard]] std::size_t delivered() const { return delivered_; }
  // Bytes taken from the file beneath so far, compressed ones for gzip data:
  // set against the file's size, how far through it a reader is.
  [[nodiscard]] virtual std::uint64_t fileBytesRead() const { return delivered_; }

 protected:
  // As read(); sets failure via fail() and returns -1 on error.
  virtual int readSome(char* buffer, int size) noexcept = 0;
  // Sets failure() to `reason` after `prefix`, and failureOffset(); returns -1.
  int fail(std::string_view prefix, const char* reason, long long offset = -1) noexcept;

 private:
  std::string failure_;
  long long failureOffset_ = -1;
  std::size_t delivered_ = 0;
};

// The file at `path`; gzip-compressed data is inflated on the way, a plain
// file is passed through. Throws InputError "PATH: cannot open: REASON".
std::unique_ptr<ByteSource> openFileSource(const std::string& path);

// The bytes of `raw`, inflated when they are gzip data. A fault in them is
// reported once every byte inflated before it has been handed on, with the
// offset of the fault in the inflated bytes as failureOffset().
std::unique_ptr<ByteSource> inflatingSource(std::unique_ptr<ByteSource> raw);

// `bytes` as they are; they must outlive the source.
std::unique_ptr<ByteSource> memorySource(std::string_view bytes);

}  // namespace msdata
