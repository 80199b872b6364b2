#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/input_error.h"

namespace platform {

std::shared_ptr<const MappedFile> MappedFile::open(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw InputError(path + ": " + std::strerror(errno));
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    throw InputError(path + ": " + std::strerror(error));
  }
  const auto bytes = static_cast<std::size_t>(status.st_size);
  void* mapped = nullptr;
  if (bytes > 0) {
    // Populated at once: the kernel maps the cached pages in bulk, where
    // faulting them one by one would cost more than reading them.
    mapped = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
  }
  const int error = errno;
  ::close(descriptor);
  if (mapped == MAP_FAILED) throw InputError(path + ": cannot be mapped: " + std::strerror(error));
  return std::make_shared<const MappedFile>(Key{}, static_cast<const unsigned char*>(mapped), bytes);
}

MappedFile::~MappedFile() {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): munmap takes what mmap gave
  if (size_ > 0) munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace platform
