#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace msdata {

// Accession prefixes that mark a database's own decoy records.
inline constexpr std::string_view knownDecoyPrefixes[] = {"rev_", "decoy_", "DECOY_", "XXX_"};

struct Protein {
  // "P02769" from ">sp|P02769|ALBU_BOVIN ...", "decoy_P02769" from
  // ">decoy_sp|P02769|ALBU_BOVIN" (any known decoy prefix), else the header's first word.
  std::string accession;
  std::string description;  // the rest of the header line after the first word
  std::string sequence;     // upper case, no blanks
};

// Reads every record. Throws InputError naming the file and line for a file
// that cannot be opened, has no record, sequence before the first header, a
// record without sequence, or a character that is no residue letter.
std::vector<Protein> readFasta(const std::string& path);

// The same for text already open; `name` stands for the file in messages.
std::vector<Protein> readFasta(std::istream& input, const std::string& name);

}  // namespace msdata
