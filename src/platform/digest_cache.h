#pragma once
// Digests of large files kept between runs, so that a run that records its
// inputs' digests need not read a file of gigabytes again each time.
//
// An entry is keyed on what stat(2) says of the file: device, inode, size,
// and the times of its last write and last change. Every write moves the
// change time, which no user can set back, so an entry that still matches
// holds the digest of the file as it is, the trust that make and git place
// in the same fields. A file whose change time is too recent is never kept:
// a write within the same clock tick would leave its times as they were.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// Nothing when the path cannot be examined or names no regular file.
std::optional<FileStamp> stampOf(const std::string& path);

struct FileDigest {
  std::string hex;
  bool fromCache = false;
};

class DigestCache {
 public:
  using Compute = std::function<std::string(const std::string& path)>;

  // `directory` holds one small file an entry and is made when first needed.
  // Files under `smallestFile` bytes are always computed: they cost less to
  // read than an entry is worth. A file is kept only once its last change is
  // `settle` old.
  DigestCache(std::filesystem::path directory, std::uint64_t smallestFile,
              std::chrono::nanoseconds settle = std::chrono::seconds(2));

  // score-search/ and the algorithm's name under $XDG_CACHE_HOME, else under
  // $HOME/.cache; nothing when neither is set to an absolute path.
  static std::optional<std::filesystem::path> userDirectory(const std::string& algorithm);
  // A cache there, for files of 64 MiB and more.
  static std::optional<DigestCache> forUser(const std::string& algorithm);

  // The entry's digest when one matches the file; else `compute(path)`'s,
  // kept when the file had settled and did not change while it was read. A
  // cache that cannot be read or written is passed over, not an error;
  // `compute`'s exceptions reach the caller.
  [[nodiscard]] FileDigest digestOf(const std::string& path, const Compute& compute) const;

 private:
  [[nodiscard]] std::filesystem::path entryPath(const FileStamp& stamp) const;
  [[nodiscard]] std::optional<std::string> find(const FileStamp& stamp) const;
  void keep(const FileStamp& stamp, const std::string& hex) const;

  std::filesystem::path directory_;
  std::uint64_t smallestFile_;
  std::chrono::nanoseconds settle_;
};

}  // namespace platform
