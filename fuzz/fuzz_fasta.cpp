// Arbitrary bytes as a FASTA file. Besides crashes, sanitizer reports and
// hangs, it fails when the reader throws anything but its InputError, when
// that error is not one line naming the file, or when it accepts a record
// without accession or with a sequence that is not upper-case letters.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "msdata/fasta.h"
#include "platform/input_error.h"

namespace {

void require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_fasta: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const auto proteins = msdata::readFasta(input, "fuzz.fasta");
    require(!proteins.empty(), "accepted a file without records");
    for (const msdata::Protein& protein : proteins) {
      require(!protein.accession.empty(), "a record without accession");
      require(!protein.sequence.empty(), "a record without sequence");
      for (const char residue : protein.sequence) require(residue >= 'A' && residue <= 'Z', "a residue not A-Z");
    }
  } catch (const platform::InputError& error) {
    const std::string_view message = error.what();
    require(message.starts_with("fuzz.fasta: "), "an error that does not name the file: " + std::string(message));
    require(message.find('\n') == std::string_view::npos, "an error of more than one line: " + std::string(message));
  }
  return 0;
}
