// Arbitrary bytes as an MGF file. Besides crashes, sanitizer reports and
// hangs, it fails when the reader throws anything but its InputError, when
// that error is not one line naming the file, or when a spectrum it accepts
// breaks what a Spectrum promises.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "msdata/mgf_reader.h"
#include "platform/input_error.h"

namespace {

void require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_mgf: %s\n", what.c_str());
  std::abort();
}

void checkSpectrum(const msdata::Spectrum& spectrum, std::size_t index) {
  require(spectrum.index == index,
          "spectrum " + std::to_string(index) + " has index " + std::to_string(spectrum.index));
  require(!spectrum.id.empty(), "a spectrum without id");
  require(std::isfinite(spectrum.precursorMz) && spectrum.precursorMz > 0, "a precursor m/z that is not positive");
  require(spectrum.mz.size() == spectrum.intensity.size(), "m/z and intensity arrays of different lengths");
  for (const int charge : spectrum.charges) require(charge > 0, "a charge that is not positive");
  for (const double mz : spectrum.mz)
    require(std::isfinite(mz) && mz >= 0, "a peak m/z that is not finite or negative");
  for (const double intensity : spectrum.intensity) {
    require(std::isfinite(intensity) && intensity >= 0, "a peak intensity that is not finite or negative");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  msdata::MgfReader reader("fuzz.mgf", std::make_unique<std::istringstream>(std::move(content)));
  msdata::Spectrum spectrum;
  std::size_t count = 0;
  try {
    while (reader.next(spectrum)) checkSpectrum(spectrum, count++);
  } catch (const platform::InputError& error) {
    const std::string_view message = error.what();
    require(message.starts_with("fuzz.mgf: "), "an error that does not name the file: " + std::string(message));
    require(message.find('\n') == std::string_view::npos, "an error of more than one line: " + std::string(message));
  }
  return 0;
}
