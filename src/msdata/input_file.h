#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace msdata {

// `path` opened for reading, or InputError "PATH: cannot open: REASON". A
// directory is refused here, since opening one succeeds and only reading fails.
// Gzip-compressed text (known by its first bytes, whatever the name) is
// inflated on the way; bad compressed data is thrown as an InputError
// naming the file from the stream's reads.
std::unique_ptr<std::istream> openTextFile(const std::string& path);

// Bytes of the file under a stream that openTextFile opened, read so far
// (compressed ones for gzip); 0 for any other stream.
std::uint64_t fileBytesRead(const std::istream& stream);

// Throws the "cannot open" InputError for `path` when it names a directory.
void refuseDirectory(const std::string& path);

// The InputError text for an open that failed with `errorNumber` (errno).
std::string cannotOpenText(int errorNumber);

}  // namespace msdata
