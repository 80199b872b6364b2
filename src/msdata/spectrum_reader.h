#pragma once
// Spectra are pulled one at a time, so a caller holds no more than the
// spectrum in hand however large the file is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "msdata/spectrum.h"

namespace msdata {

class SpectrumReader {
 public:
  virtual ~SpectrumReader() = default;
  // Fills `spectrum` with the next MS2 spectrum and returns true, or returns
  // false at the end of the file. Throws InputError on bad input.
  virtual bool next(Spectrum& spectrum) = 0;
  // Spectra of other MS levels passed over so far.
  [[nodiscard]] virtual std::size_t skippedOtherLevels() const = 0;
  // Bytes of the file read so far (compressed ones for gzip), for how far
  // through it the reader is; 0 for a reader of no file.
  [[nodiscard]] virtual std::uint64_t fileBytesRead() const { return 0; }
};

// Chooses the reader by the name: .mgf, .mzML or .mzML.gz (case-insensitive).
// Throws InputError for a file that cannot be opened or an unknown extension.
std::unique_ptr<SpectrumReader> openSpectra(const std::string& path);

}  // namespace msdata
