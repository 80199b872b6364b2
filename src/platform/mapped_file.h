#pragma once
// A whole file mapped read-only into memory, unmapped when the last owner
// lets go: what is read from it is the page cache's own pages, not a copy.

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class MappedFile {
 public:
  // Throws platform::InputError, naming the path, when the file cannot be
  // opened or mapped.
  static std::shared_ptr<const MappedFile> open(const std::string& path);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&&) = delete;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();

  [[nodiscard]] const unsigned char* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }

  // Only open() makes the key, so only it maps.
  class Key {
    friend class MappedFile;
    Key() = default;
  };
  MappedFile(Key /*made by open*/, const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

 private:
  const unsigned char* data_;
  std::size_t size_;
};

}  // namespace platform
