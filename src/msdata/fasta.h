#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace msdata {

struct Protein {
  std::string accession;    // "P02769" from ">sp|P02769|ALBU_BOVIN ...", else the header's first word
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
