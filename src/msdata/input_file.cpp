#include "msdata/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "msdata/error_place.h"

namespace msdata {

std::string cannotOpenText(int errorNumber) {
  return std::string("cannot open: ") + (errorNumber != 0 ? std::strerror(errorNumber) : "unknown reason");
}

void refuseDirectory(const std::string& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) throw errorInFile(path, cannotOpenText(EISDIR));
}

std::unique_ptr<std::istream> openTextFile(const std::string& path) {
  refuseDirectory(path);
  errno = 0;
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) throw errorInFile(path, cannotOpenText(errno));
  return file;
}

}  // namespace msdata
