/*
 * Writes a file under a temporary name beside its target and renames it over the target at the
 * end, so that a reader finds either the old file or the whole new one. The constructor opens the
 * temporary file, and commit() flushes, syncs, closes and renames it in that order. Destruction
 * without a commit removes the temporary file and leaves the target as it was.
 */
#include "tools/score_search/atomic_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace score_search {
namespace {

std::runtime_error failure(const std::string& action, const std::string& path, int error) {
  return std::runtime_error("cannot " + action + " " + path + ": " + std::strerror(error));
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string path) : path_(std::move(path)), temporaryPath_(path_ + ".XXXXXX") {
  // mkstemp fills in the X's in place, so it needs a writable, null-ended copy; the chosen name
  // goes back to temporaryPath_ for the later rename or unlink.
  std::vector<char> name(temporaryPath_.begin(), temporaryPath_.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) throw failure("write", path_, errno);
  temporaryPath_.assign(name.data());
  // mkstemp makes the file private; a table is as readable as any new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  stream_ = fdopen(descriptor, "w");
  if (stream_ == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(temporaryPath_.c_str());
    throw failure("write", path_, error);
  }
}

AtomicOutputFile::~AtomicOutputFile() { discard(); }

void AtomicOutputFile::discard() {
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  stream_ = nullptr;
  unlink(temporaryPath_.c_str());
}

void AtomicOutputFile::commit() {
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0 || fsync(fileno(stream_)) != 0) {
    const int error = errno;
    discard();
    throw failure("write", path_, error);
  }
  std::FILE* stream = stream_;
  // Cleared first, so that discard() in the destructor cannot close the stream a second time.
  stream_ = nullptr;
  if (std::fclose(stream) != 0) {
    const int error = errno;
    unlink(temporaryPath_.c_str());
    throw failure("write", path_, error);
  }
  if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    unlink(temporaryPath_.c_str());
    throw failure("rename the table to", path_, error);
  }
}

}  // namespace score_search
