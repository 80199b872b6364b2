#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace platform {

// An output file that appears whole or not at all: written under the
// temporary name .NAME.partial-XXXXXX beside the target (NAME shortened when
// the file system could not hold the longer name), so that one left by a
// killed run shows whose it was, and renamed over the target only once
// everything reached the disk. Until then, destruction removes the temporary
// file, and so does an interruption (interrupt_guard.h).
//
// A replaced file keeps its mode, and its owner and group where the user may
// set them. A target with several hard links is refused, since the rename
// would part it from its other names. A target that exists and is no regular
// file (a device such as /dev/null, a pipe) is written in place instead,
// since renaming over it would replace the device with a file. Symbolic links
// are followed, also one that names a file not yet there: the file it names
// is made or replaced, and the link stays.
class AtomicOutputFile {
 public:
  // Throws platform::InputError for a target outputPlaceError() refuses and
  // std::runtime_error when the output cannot be created.
  explicit AtomicOutputFile(std::string path);
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  AtomicOutputFile(AtomicOutputFile&&) = delete;
  AtomicOutputFile& operator=(AtomicOutputFile&&) = delete;
  ~AtomicOutputFile();

  [[nodiscard]] std::FILE* stream() const { return stream_.get(); }
  // The temporary file's path; empty when written in place.
  [[nodiscard]] const std::string& temporaryPath() const { return temporaryPath_; }
  // Flushes, syncs and closes, so that only the rename is left; throws
  // std::runtime_error with the reason when any step fails, and the target
  // is then left as it was.
  void finish();
  // Finishes if that is not done, and renames; throws as finish() does.
  void commit();
  // Finishes each, then renames them all at once for an interruption: it
  // finds every one of them committed or none. Only a failing rename can
  // leave some replaced and others not.
  static void commitAll(std::span<AtomicOutputFile* const> files);

 private:
  struct Closer {
    // The owner is the unique_ptr; close errors that matter are read in commit().
    void operator()(std::FILE* stream) const { std::fclose(stream); }  // NOLINT(cppcoreguidelines-owning-memory)
  };

  void openTemporary();
  void openInPlace();
  void rename();  // with the outputs' lock held

  std::string path_;           // as given, for messages
  std::string target_;         // the file that receives the output, through links
  std::string temporaryPath_;  // empty when written in place
  std::unique_ptr<std::FILE, Closer> stream_;
  bool finished_ = false;  // closed, the temporary file whole and waiting for its rename
};

// The file an output at `path` lands in: through every symbolic link, also
// the last one when it names a file not yet there.
std::filesystem::path outputTarget(const std::string& path);

// Why no output may go to `path`, or empty: no name, a name longer than the
// file system holds, a directory, a file of several hard links, a directory
// the user may not write. A directory that does not exist is left for the
// output's creation to tell.
std::string outputPlaceError(const std::string& path);

// For an interruption, just before the program ends: removes the temporary
// file of every output not yet committed, and keeps the lock, so that no
// output is made or committed after it. Returns whether some output was
// committed before.
bool abandonOutputs();

}  // namespace platform
