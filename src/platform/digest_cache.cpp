/*
 * Answers a request for a file's digest from a small text entry on disk when that entry was
 * written for the file's present state, and otherwise computes the digest and may store it.
 * digestOf drives the rest: it stamps the file, looks for an entry through find and digestIn, and
 * falls back to the caller's function and then to keep. Writing and checking share entryText, so
 * the two cannot disagree on the format.
 */
#include "platform/digest_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace platform {
namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool isDigestText(std::string_view text) {
  return !text.empty() && text.size() <= 128 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Device and inode are left out because entryPath puts them in the entry's name. Size 5, times 7
// and 9 and digest ab give "5 7 9 ab" and a newline.
std::string entryText(const FileStamp& stamp, const std::string& hex) {
  return std::to_string(stamp.size) + ' ' + std::to_string(stamp.modifiedNs) + ' ' + std::to_string(stamp.changedNs) +
         ' ' + hex + '\n';
}

// The digest an entry's text holds for `stamp`, or nothing when the text is
// not an entry or is one for another state of the file.
std::optional<std::string> digestIn(std::string_view text, const FileStamp& stamp) {
  // The newline is the last byte written, so text without it is incomplete.
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  const std::size_t last = text.rfind(' ');
  if (last == std::string_view::npos) return std::nullopt;
  const std::string_view hex = text.substr(last + 1);
  // Rebuilding the entry and comparing it whole avoids parsing the numbers: a different size or
  // time, or a stray space, makes it a miss.
  if (!isDigestText(hex) || entryText(stamp, std::string(hex)) != std::string(text) + '\n') return std::nullopt;
  return std::string(hex);
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link gets the stamp of its target.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
                   nanoseconds(status.st_ctim)};
}

DigestCache::DigestCache(std::filesystem::path directory, std::uint64_t smallestFile, std::chrono::nanoseconds settle)
    : directory_(std::move(directory)), smallestFile_(smallestFile), settle_(settle) {}

std::optional<std::filesystem::path> DigestCache::userDirectory(const std::string& algorithm) {
  std::filesystem::path base;
  // NOLINTBEGIN(concurrency-mt-unsafe): nothing in the process sets them
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  // NOLINTEND(concurrency-mt-unsafe)
  return base / "score-search" / algorithm;
}

std::optional<DigestCache> DigestCache::forUser(const std::string& algorithm) {
  // Below this a file is read faster than a search's other work.
  static constexpr std::uint64_t smallestCachedFile = std::uint64_t{64} << 20;
  std::optional<std::filesystem::path> directory = userDirectory(algorithm);
  if (!directory) return std::nullopt;
  return DigestCache(std::move(*directory), smallestCachedFile);
}

FileDigest DigestCache::digestOf(const std::string& path, const Compute& compute) const {
  // Taken before the stamp and the read, so time spent computing does not count towards settling.
  const std::int64_t startNs = nowNs();
  const std::optional<FileStamp> before = stampOf(path);
  const bool cacheable = before && before->size >= smallestFile_;
  if (cacheable) {
    if (std::optional<std::string> found = find(*before)) return {std::move(*found), true};
  }
  FileDigest computed{compute(path), false};
  // With a settle of 2 s and a start at 10 s, a change at 8 s is old enough and one at 9 s is not.
  // The second stamp rejects a file altered or replaced during the computation.
  if (cacheable && before->changedNs <= startNs - settle_.count() && stampOf(path) == before) {
    keep(*before, computed.hex);
  }
  return computed;
}

std::filesystem::path DigestCache::entryPath(const FileStamp& stamp) const {
  std::ostringstream name;
  // Device 2049 and inode 255 give "801-ff". Size and times stay out of the name, so a file's new
  // state overwrites its old entry.
  name << std::hex << stamp.device << '-' << stamp.inode;
  return directory_ / name.str();
}

std::optional<std::string> DigestCache::find(const FileStamp& stamp) const {
  std::ifstream entry(entryPath(stamp), std::ios::binary);
  if (!entry) return std::nullopt;
  // The longest valid entry has 192 bytes: three numbers of up to 20 characters, three spaces, 128
  // digits and a newline.
  std::array<char, 256> text{};
  entry.read(text.data(), text.size());
  return digestIn(std::string_view(text.data(), static_cast<std::size_t>(entry.gcount())), stamp);
}

// Written beside the entry and renamed over it, so that a reader sees an
// entry whole or not at all, whichever run wrote it last.
void DigestCache::keep(const FileStamp& stamp, const std::string& hex) const {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return;
  const std::filesystem::path target = entryPath(stamp);
  // mkstemp replaces the X's in this string, which then holds the real name for the rename or
  // unlink below.
  std::string temporary = target.string() + ".XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return;
  const std::string text = entryText(stamp, hex);
  const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the condition so that the descriptor is released even after a short
  // write.
  if (::close(descriptor) != 0 || !written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
  }
}

}  // namespace platform
