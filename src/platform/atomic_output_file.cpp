#include "platform/atomic_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/input_error.h"

namespace platform {
namespace {

// What follows NAME in a temporary file's name; mkstemp fills in the X's.
constexpr std::string_view temporarySuffix = ".partial-XXXXXX";
// The leading dot and the suffix: what a temporary path adds to its target's.
constexpr std::size_t temporaryExtra = 1 + temporarySuffix.size();
// Symbolic links followed before the name is taken as it is; the kernel's own limit.
constexpr int maxLinkHops = 40;

// The temporaries of outputs not yet committed. The one process-wide state
// here, there for the thread that takes the signals (interrupt_guard.h): its
// lock covers making, renaming and removing a temporary, so that an
// interruption finds each output either pending or committed.
struct PendingOutputs {
  std::mutex lock;
  std::vector<std::string> temporaries;
  bool committed = false;
};

PendingOutputs& pending() {
  static PendingOutputs outputs;
  return outputs;
}

void forget(PendingOutputs& outputs, const std::string& temporary) { std::erase(outputs.temporaries, temporary); }

std::runtime_error failure(const std::string& action, const std::string& path, int error) {
  return std::runtime_error("cannot " + action + " " + path + ": " + std::strerror(error));
}

std::filesystem::path directoryOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The longest name a directory holds, asked of the nearest one that exists.
std::size_t nameLimit(std::filesystem::path directory) {
  std::error_code error;
  while (!std::filesystem::is_directory(directory, error) && directory.has_relative_path()) {
    directory = directoryOf(directory.lexically_normal());
    if (directory == ".") break;
  }
  const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// .NAME.partial-XXXXXX, NAME cut short where the whole would be longer than
// the directory holds, so that any name it holds can be written.
std::string temporaryName(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  const std::size_t room = nameLimit(directoryOf(target)) - temporaryExtra;
  if (name.size() > room) {
    name.resize(room);
    // Not within a UTF-8 character, so that the name stays readable.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0U) == 0x80U) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0U) name.pop_back();
  }
  return "." + name + std::string(temporarySuffix);
}

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A new file is as readable as any; a replaced one keeps its mode, and its
// owner and group where the user may set them (EPERM otherwise, ignored).
void takeOverModeAndOwner(int descriptor, const std::string& target) {
  struct stat existing {};
  if (stat(target.c_str(), &existing) != 0) {
    fchmod(descriptor, 0666 & ~currentUmask());
    return;
  }
  if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
    fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid);
  }
  // After the owner, whose change clears the set-ID bits.
  fchmod(descriptor, existing.st_mode & 07777);
}

// So that the rename itself outlasts a crash.
void syncDirectoryOf(const std::string& file) {
  const int directory = open(directoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  fsync(directory);
  close(directory);
}

std::string nameLengthError(const std::filesystem::path& target) {
  const std::size_t limit = nameLimit(directoryOf(target));
  for (const std::filesystem::path& part : target) {
    const std::size_t bytes = part.native().size();
    if (bytes > limit) {
      return "a file name of " + std::to_string(bytes) + " bytes, longer than the " + std::to_string(limit) +
             " the file system holds";
    }
  }
  const std::size_t pathLimit = PATH_MAX - 1 - temporaryExtra;
  if (target.native().size() > pathLimit) {
    return "a path of " + std::to_string(target.native().size()) + " bytes, longer than the " +
           std::to_string(pathLimit) + " an output may have";
  }
  return {};
}

// What an existing target refuses: a directory, or several hard links.
std::string existingTargetError(const std::filesystem::path& target) {
  struct stat existing {};
  if (stat(target.c_str(), &existing) != 0) return {};
  if (S_ISDIR(existing.st_mode)) return "is a directory";
  if (S_ISREG(existing.st_mode) && existing.st_nlink > 1) {
    return "has " + std::to_string(existing.st_nlink) +
           " hard links, which replacing it would part: name another file or remove the other links";
  }
  return {};
}

}  // namespace

std::filesystem::path outputTarget(const std::string& path) {
  std::filesystem::path target(path);
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) break;
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

std::string outputPlaceError(const std::string& path) {
  if (path.empty()) return "no file name";
  const std::filesystem::path target = outputTarget(path);
  std::string error = nameLengthError(target);
  if (error.empty()) error = existingTargetError(target);
  if (!error.empty()) return error;
  std::error_code statusError;
  const std::filesystem::file_status status = std::filesystem::status(target, statusError);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return {};  // written in place
  const std::filesystem::path directory = directoryOf(target);
  // Only a lack of rights: a directory that is not there is the creation's to tell.
  if (access(directory.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS)) {
    return "cannot write in " + directory.string() + ": " + std::strerror(errno);
  }
  return {};
}

bool abandonOutputs() {
  PendingOutputs& outputs = pending();
  // Never released: the program ends with it held.
  outputs.lock.lock();
  for (const std::string& temporary : outputs.temporaries) unlink(temporary.c_str());
  return outputs.committed;
}

AtomicOutputFile::AtomicOutputFile(std::string path) : path_(std::move(path)) {
  if (const std::string refused = outputPlaceError(path_); !refused.empty()) {
    throw InputError(path_.empty() ? refused : path_ + ": " + refused);
  }
  target_ = outputTarget(path_).string();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(target_, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    openInPlace();
    return;
  }
  openTemporary();
}

void AtomicOutputFile::openInPlace() {
  stream_.reset(std::fopen(target_.c_str(), "w"));  // NOLINT(cppcoreguidelines-owning-memory): the unique_ptr owns it
  if (!stream_) throw failure("write", path_, errno);
}

void AtomicOutputFile::openTemporary() {
  const std::filesystem::path target(target_);
  const std::string pattern = (target.parent_path() / temporaryName(target)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  PendingOutputs& outputs = pending();
  const std::lock_guard hold(outputs.lock);
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) throw failure("write", path_, errno);
  temporaryPath_.assign(name.data());
  outputs.temporaries.push_back(temporaryPath_);
  takeOverModeAndOwner(descriptor, target_);
  stream_.reset(fdopen(descriptor, "w"));
  if (!stream_) {
    const int error = errno;
    close(descriptor);
    unlink(temporaryPath_.c_str());
    forget(outputs, temporaryPath_);
    throw failure("write", path_, error);
  }
}

AtomicOutputFile::~AtomicOutputFile() {
  const bool pendingFile = stream_ != nullptr || finished_;
  stream_.reset();
  if (!pendingFile || temporaryPath_.empty()) return;
  PendingOutputs& outputs = pending();
  const std::lock_guard hold(outputs.lock);
  unlink(temporaryPath_.c_str());
  forget(outputs, temporaryPath_);
}

void AtomicOutputFile::finish() {
  if (finished_ || !stream_) return;
  std::FILE* table = stream_.get();
  const bool inPlace = temporaryPath_.empty();
  // A device or pipe has nothing to sync (fsync fails on them), only to flush.
  const bool written = std::fflush(table) == 0 && std::ferror(table) == 0 && (inPlace || fsync(fileno(table)) == 0);
  const int writeError = errno;
  // Closing also reports a late write error.
  const bool closed = std::fclose(stream_.release()) == 0;
  const int error = written ? errno : writeError;
  if (!written || !closed) {
    if (!inPlace) {
      PendingOutputs& outputs = pending();
      const std::lock_guard hold(outputs.lock);
      unlink(temporaryPath_.c_str());
      forget(outputs, temporaryPath_);
    }
    throw failure("write", path_, error);
  }
  finished_ = true;
}

void AtomicOutputFile::rename() {
  if (!finished_) return;  // committed already
  finished_ = false;
  PendingOutputs& outputs = pending();
  if (temporaryPath_.empty()) {
    outputs.committed = true;
    return;
  }
  forget(outputs, temporaryPath_);
  if (std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
    const int renameError = errno;
    unlink(temporaryPath_.c_str());
    throw failure("rename the output to", path_, renameError);
  }
  outputs.committed = true;
  syncDirectoryOf(target_);
}

void AtomicOutputFile::commit() {
  AtomicOutputFile* const self = this;
  commitAll(std::span(&self, 1));
}

void AtomicOutputFile::commitAll(std::span<AtomicOutputFile* const> files) {
  for (AtomicOutputFile* file : files) file->finish();
  PendingOutputs& outputs = pending();
  const std::lock_guard hold(outputs.lock);
  for (AtomicOutputFile* file : files) file->rename();
}

}  // namespace platform
