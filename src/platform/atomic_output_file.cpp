#include "platform/atomic_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace platform {
namespace {

std::runtime_error failure(const std::string& action, const std::string& path, int error) {
  return std::runtime_error("cannot " + action + " " + path + ": " + std::strerror(error));
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string path) : path_(std::move(path)), target_(path_) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path_, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    openInPlace();
    return;
  }
  if (std::filesystem::is_regular_file(status)) {
    // Through any symbolic links to the file itself, so that the rename replaces the file and not a link.
    const std::filesystem::path canonical = std::filesystem::canonical(path_, error);
    if (!error) target_ = canonical.string();
  }
  openTemporary();
}

void AtomicOutputFile::openInPlace() {
  stream_.reset(std::fopen(target_.c_str(), "w"));  // NOLINT(cppcoreguidelines-owning-memory): the unique_ptr owns it
  if (!stream_) throw failure("write", path_, errno);
}

void AtomicOutputFile::openTemporary() {
  temporaryPath_ = target_ + ".XXXXXX";
  std::vector<char> name(temporaryPath_.begin(), temporaryPath_.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) throw failure("write", path_, errno);
  temporaryPath_.assign(name.data());
  // mkstemp makes the file private; a table is as readable as any new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  stream_.reset(fdopen(descriptor, "w"));
  if (!stream_) {
    const int error = errno;
    close(descriptor);
    unlink(temporaryPath_.c_str());
    throw failure("write", path_, error);
  }
}

AtomicOutputFile::~AtomicOutputFile() {
  const bool pending = stream_ != nullptr || finished_;
  stream_.reset();
  if (pending && !temporaryPath_.empty()) unlink(temporaryPath_.c_str());
}

void AtomicOutputFile::finish() {
  if (finished_ || !stream_) return;
  std::FILE* table = stream_.get();
  const bool inPlace = temporaryPath_.empty();
  // A device or pipe has nothing to sync (fsync fails on them), only to flush.
  const bool written =
      std::fflush(table) == 0 && std::ferror(table) == 0 && (inPlace || fsync(fileno(table)) == 0);
  const int writeError = errno;
  // Closing also reports a late write error.
  const bool closed = std::fclose(stream_.release()) == 0;
  const int error = written ? errno : writeError;
  if (!written || !closed) {
    if (!inPlace) unlink(temporaryPath_.c_str());
    throw failure("write", path_, error);
  }
  finished_ = true;
}

void AtomicOutputFile::commit() {
  if (!stream_ && !finished_) return;  // committed already
  finish();
  finished_ = false;
  if (temporaryPath_.empty()) return;
  if (std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
    const int renameError = errno;
    unlink(temporaryPath_.c_str());
    throw failure("rename the table to", path_, renameError);
  }
}

}  // namespace platform
