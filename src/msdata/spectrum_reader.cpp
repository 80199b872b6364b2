/*
 * Chooses a spectrum reader by the ending of the file name, not by the content, and gives it a
 * newly opened source to own.
 */
#include "msdata/spectrum_reader.h"

#include <filesystem>

#include "msdata/byte_source.h"
#include "msdata/error_place.h"
#include "msdata/input_file.h"
#include "msdata/mgf_reader.h"
#include "msdata/mzml_reader.h"
#include "msdata/text_fields.h"

namespace msdata {

std::unique_ptr<SpectrumReader> openSpectra(const std::string& path) {
  // A path that cannot be examined counts as no directory, so the name check or the opening below
  // reports on it instead.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw errorInFile(path, "is a directory, not a spectrum file");
  }
  if (endsWithIgnoringCase(path, ".mgf") || endsWithIgnoringCase(path, ".mgf.gz")) {
    return std::make_unique<MgfReader>(path, openTextFile(path));
  }
  // The gzip source passes plain files through, so both names take it.
  if (endsWithIgnoringCase(path, ".mzml") || endsWithIgnoringCase(path, ".mzml.gz")) {
    return std::make_unique<MzmlReader>(path, openFileSource(path));
  }
  throw errorInFile(path, "unknown spectrum format (expected .mgf, .mgf.gz, .mzML or .mzML.gz)");
}

}  // namespace msdata
