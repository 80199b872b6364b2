/*
 * Reads FASTA text line by line into Protein records and throws at the first fault. readFasta
 * feeds each line to a FastaParser, which opens a record at a ">" header and appends the residues
 * of later lines to the last record. A record is checked for a sequence only once the next header
 * or the end of the text shows it is complete, so finish() must follow the last line.
 */
#include "msdata/fasta.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <string_view>

#include "msdata/error_place.h"
#include "msdata/input_file.h"
#include "msdata/text_fields.h"

namespace msdata {
namespace {

// ">sp|P02769|ALBU_BOVIN" and ">tr|A0A0|NAME" carry the accession between the
// bars; any other first word is the accession itself.
std::string_view uniprotAccessionOf(std::string_view firstWord) {
  for (const std::string_view database : {"sp|", "tr|"}) {
    if (!firstWord.starts_with(database)) continue;
    const std::string_view rest = firstWord.substr(database.size());
    // Without a second bar find() gives npos and the whole rest is taken. With nothing between the
    // bars, as in "sp||NAME", the full first word is returned instead.
    const std::string_view accession = rest.substr(0, rest.find('|'));
    if (!accession.empty()) return accession;
  }
  return firstWord;
}

// A decoy record of a UniProt entry keeps its prefix before the entry's
// accession, so that it pairs with its target's.
std::string accessionOf(std::string_view firstWord) {
  // The match is case-sensitive, and the prefix is cut off first because "sp|" is looked for only
  // at the start of a word.
  for (const std::string_view prefix : knownDecoyPrefixes) {
    if (firstWord.starts_with(prefix)) {
      return std::string(prefix) + std::string(uniprotAccessionOf(firstWord.substr(prefix.size())));
    }
  }
  return std::string(uniprotAccessionOf(firstWord));
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class FastaParser {
 public:
  explicit FastaParser(const std::string& name) : name_(name) {}

  void readLine(std::string_view text) {
    // Counted before blank lines are skipped, so that messages give the line as an editor shows
    // it.
    ++lineNumber_;
    const std::string_view line = trimBlanks(text);
    if (line.empty()) return;
    if (line.front() == '>') {
      startRecord(line.substr(1));
    } else {
      if (proteins_.empty()) throw errorAtLine(name_, lineNumber_, "sequence before the first \">\" header");
      appendSequence(line);
    }
  }

  std::vector<Protein> finish(bool anyLine) {
    // A file of blank lines has lines but no record, and so gets the second message.
    if (!anyLine) throw errorInFile(name_, "empty file");
    if (proteins_.empty()) throw errorInFile(name_, "no FASTA record");
    finishRecord();
    // Moves the records out, so the parser can't be used afterwards.
    return std::move(proteins_);
  }

 private:
  void startRecord(std::string_view header) {
    // Must come before headerLine_ changes, since a missing sequence is reported at the old
    // record's header.
    if (!proteins_.empty()) finishRecord();
    std::string_view rest = header;
    const std::string_view firstWord = nextToken(rest);
    if (firstWord.empty()) throw errorAtLine(name_, lineNumber_, "header without a name");
    Protein& protein = proteins_.emplace_back();
    protein.accession = accessionOf(firstWord);
    protein.description = trimBlanks(rest);
    headerLine_ = lineNumber_;
    stopLine_ = 0;
  }

  void finishRecord() const {
    const Protein& protein = proteins_.back();
    if (protein.sequence.empty()) {
      throw errorAtLine(name_, headerLine_, "record " + quoted(protein.accession) + " has no sequence");
    }
  }

  void appendSequence(std::string_view line) {
    std::string& sequence = proteins_.back().sequence;
    for (const char c : line) {
      if (isLetter(c)) {
        // A "*" stop may only end the record.
        if (stopLine_ != 0) throw errorAtLine(name_, stopLine_, "\"*\" before the end of the record");
        sequence += upper(c);
      } else if (c == '*') {
        if (stopLine_ != 0) throw errorAtLine(name_, stopLine_, "\"*\" before the end of the record");
        stopLine_ = lineNumber_;
      } else if (!isBlank(c)) {
        throw errorAtLine(name_, lineNumber_, "character " + quoted(std::string_view(&c, 1)) + " is no residue letter");
      }
    }
  }

  // A reference, so the name must outlive the parser.
  const std::string& name_;
  std::vector<Protein> proteins_;
  std::size_t lineNumber_ = 0;
  std::size_t headerLine_ = 0;
  std::size_t stopLine_ = 0;  // line of the "*" that ended the record in hand, 0 before one
};

}  // namespace

std::vector<Protein> readFasta(std::istream& input, const std::string& name) {
  FastaParser parser(name);
  std::string line;
  bool anyLine = false;
  while (std::getline(input, line)) {
    anyLine = true;
    parser.readLine(line);
  }
  // getline also ends the loop on a read error; without this check a partly read file would pass
  // as complete.
  if (input.bad()) throw errorInFile(name, std::string("cannot read: ") + std::strerror(errno));
  return parser.finish(anyLine);
}

std::vector<Protein> readFasta(const std::string& path) {
  const auto input = openTextFile(path);
  return readFasta(*input, path);
}

}  // namespace msdata
