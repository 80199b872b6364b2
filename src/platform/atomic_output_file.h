#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace platform {

// An output file that appears whole or not at all: written under a temporary
// name beside the target and renamed over it only once everything reached
// the disk. Until then, destruction removes the temporary file.
//
// A target that exists and is no regular file (a device such as /dev/null, a
// pipe) is written in place instead, since renaming over it would replace the
// device with a file. A symbolic link to a file is followed, so the file it
// names is replaced and the link stays.
class AtomicOutputFile {
 public:
  // Throws std::runtime_error when the output cannot be created.
  explicit AtomicOutputFile(std::string path);
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  AtomicOutputFile(AtomicOutputFile&&) = delete;
  AtomicOutputFile& operator=(AtomicOutputFile&&) = delete;
  ~AtomicOutputFile();

  [[nodiscard]] std::FILE* stream() const { return stream_.get(); }
  // Flushes, syncs and closes, so that only the rename is left; throws
  // std::runtime_error with the reason when any step fails, and the target
  // is then left as it was. Several outputs finished first and committed
  // after are all replaced or none is, unless a rename itself fails.
  void finish();
  // Finishes if that is not done, and renames; throws as finish() does.
  void commit();

 private:
  struct Closer {
    // The owner is the unique_ptr; close errors that matter are read in commit().
    void operator()(std::FILE* stream) const { std::fclose(stream); }  // NOLINT(cppcoreguidelines-owning-memory)
  };

  void openTemporary();
  void openInPlace();

  std::string path_;           // as given, for messages
  std::string target_;         // the file that receives the table
  std::string temporaryPath_;  // empty when written in place
  std::unique_ptr<std::FILE, Closer> stream_;
  bool finished_ = false;  // closed, the temporary file whole and waiting for its rename
};

}  // namespace platform
