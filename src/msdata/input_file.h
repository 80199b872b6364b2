#pragma once

#include <memory>
#include <string>

namespace msdata {

// `path` opened for reading, or InputError "PATH: cannot open: REASON". A
// directory is refused here, since opening one succeeds and only reading fails.
// Gzip-compressed text (known by its first bytes, whatever the name) is
// inflated on the way; bad compressed data is thrown as an InputError
// naming the file from the stream's reads.
std::unique_ptr<std::istream> openTextFile(const std::string& path);

// True when the file at `path` starts as gzip data does.
bool isGzipFile(const std::string& path);

// Throws the "cannot open" InputError for `path` when it names a directory.
void refuseDirectory(const std::string& path);

// The InputError text for an open that failed with `errorNumber` (errno).
std::string cannotOpenText(int errorNumber);

}  // namespace msdata
