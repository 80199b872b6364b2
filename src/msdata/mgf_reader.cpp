/*
 * Reads MGF text as a stream and fills the caller's Spectrum from one BEGIN IONS block per next()
 * call. next() runs pull() under the guard; pull() skips what stands between blocks and hands a
 * block to readBlock(), which sends fields to readField() and other lines to readPeak(). They
 * share line_ and lineNumber_, which readLine() replaces, so a view into a line holds only until
 * the next readLine(), and an error names the line in hand. The Spectrum is filled in place, so
 * after a throw it may be half filled.
 */
#include "msdata/mgf_reader.h"

#include <cerrno>
#include <cstring>
#include <ios>
#include <limits>
#include <streambuf>
#include <utility>

#include "msdata/error_place.h"
#include "msdata/text_fields.h"
#include "msdata/value_checks.h"

namespace msdata {
namespace {

constexpr std::string_view kBegin = "BEGIN IONS";
constexpr std::string_view kEnd = "END IONS";

// Looks at the first character without a test, as do isField() and looksLikePeak(), so callers
// must drop empty lines first.
bool isComment(std::string_view line) {
  return line.front() == '#' || line.front() == ';' || line.front() == '!' || line.front() == '/';
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// KEY=value; a peak line never starts with a letter.
bool isField(std::string_view line) { return isLetter(line.front()) && line.find('=') != std::string_view::npos; }

// Serves only to choose the message for stray text outside a block. Inside one, every line that is
// not a field goes to readPeak(), whatever it starts with.
bool looksLikePeak(std::string_view line) {
  const char c = line.front();
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
}

// The next charge of "2+ and 3+" or "2+,3+", empty when none is left.
std::string_view nextCharge(std::string_view& rest) {
  // For "2+ and 3+" the first call returns "2+"; the second takes "and", goes round again and
  // returns "3+". At the end of the text the token is empty, which ends the loop too.
  while (true) {
    std::size_t start = 0;
    while (start < rest.size() && (isBlank(rest[start]) || rest[start] == ',')) ++start;
    std::size_t end = start;
    while (end < rest.size() && !isBlank(rest[end]) && rest[end] != ',') ++end;
    const std::string_view token = rest.substr(start, end - start);
    // The token is cut off before the test, or the loop would find the same "and" forever. The
    // token stays valid, since only the view moves.
    rest.remove_prefix(end);
    if (!equalsIgnoringCase(token, "and")) return token;
  }
}

}  // namespace

MgfReader::MgfReader(std::string fileName, std::unique_ptr<std::istream> input)
    : fileName_(std::move(fileName)), input_(std::move(input)) {}

bool MgfReader::next(Spectrum& spectrum) {
  return guard_.next([&] { return pull(spectrum); });
}

bool MgfReader::pull(Spectrum& spectrum) {
  while (readLine()) {
    const std::string_view line = trimBlanks(line_);
    if (line.empty() || isComment(line)) continue;
    if (equalsIgnoringCase(line, kBegin)) {
      // readBlock() returns only at END IONS and throws otherwise, so true stands for a complete
      // block.
      readBlock(spectrum);
      return true;
    }
    if (equalsIgnoringCase(line, kEnd)) throw errorOnLine("END IONS without BEGIN IONS");
    // Parameters before the first block (COM=, MASS=, ...) hold nothing a spectrum needs.
    if (isField(line)) continue;
    if (looksLikePeak(line)) throw errorOnLine("peak line outside BEGIN IONS ... END IONS");
    throw errorOnLine("unexpected text " + quoted(line) + " outside BEGIN IONS ... END IONS");
  }
  guard_.finish();
  // Blank lines and comments set anyLine_ as well, so a file holding only those ends normally with
  // no spectra.
  if (!anyLine_) throw errorInFile(fileName_, "empty file");
  return false;
}

// A line ends at LF, CRLF or a lone CR: writers on every platform (the old
// Mac one included) write MGF. The stream buffer is read directly, since
// getline knows one delimiter only.
bool MgfReader::readLine() {
  using Traits = std::streambuf::traits_type;
  line_.clear();
  try {
    std::streambuf& buffer = *input_->rdbuf();
    Traits::int_type c = buffer.sbumpc();
    // Only an end of input before the first character means there is no line. If it comes after
    // some text, the loop below stops and the unterminated last line still counts.
    if (Traits::eq_int_type(c, Traits::eof())) return false;
    while (!Traits::eq_int_type(c, Traits::eof()) && c != '\n' && c != '\r') {
      line_ += Traits::to_char_type(c);
      c = buffer.sbumpc();
    }
    // The LF is looked at first and taken only if it follows the CR. Left in place, it would read
    // as an extra empty line and put every later line number out.
    if (c == '\r' && buffer.sgetc() == '\n') buffer.sbumpc();
  } catch (const std::ios_base::failure&) {
    throw errorInFile(fileName_, std::string("cannot read: ") + std::strerror(errno));
  }
  ++lineNumber_;
  anyLine_ = true;
  return true;
}

void MgfReader::readBlock(Spectrum& spectrum) {
  // lineNumber_ moves on with each line, so the start is kept for faults that concern the block as
  // a whole.
  const std::size_t beginLine = lineNumber_;
  resetSpectrum(spectrum, spectra_);
  bool hasPrecursor = false;
  while (readLine()) {
    const std::string_view line = trimBlanks(line_);
    if (line.empty() || isComment(line)) continue;
    if (equalsIgnoringCase(line, kEnd)) {
      if (!hasPrecursor) throw errorAtLine(fileName_, beginLine, "BEGIN IONS block without PEPMASS");
      // spectra_ still counts only the finished blocks here, so an untitled third block gets
      // "index=2". The increment must come after this.
      if (spectrum.id.empty()) spectrum.id = "index=" + std::to_string(spectra_);
      ++spectra_;
      return;
    }
    if (equalsIgnoringCase(line, kBegin)) throw errorOnLine("BEGIN IONS inside a block (END IONS missing before it)");
    if (isField(line)) {
      readField(line, spectrum, hasPrecursor);
    } else {
      readPeak(line, spectrum);
    }
  }
  throw errorAtLine(fileName_, beginLine, "BEGIN IONS without END IONS before the end of the file");
}

void MgfReader::readField(std::string_view line, Spectrum& spectrum, bool& hasPrecursor) const {
  // The first '=' splits the line, so "TITLE=scan=5" keeps "scan=5" as its value. isField() has
  // already made sure that there is one.
  const std::size_t equals = line.find('=');
  const std::string_view key = trimBlanks(line.substr(0, equals));
  const std::string_view value = trimBlanks(line.substr(equals + 1));
  if (equalsIgnoringCase(key, "TITLE")) {
    spectrum.id = value;
  } else if (equalsIgnoringCase(key, "PEPMASS")) {
    readPrecursor(value, spectrum);
    hasPrecursor = true;
  } else if (equalsIgnoringCase(key, "CHARGE")) {
    readCharges(value, spectrum);
  } else if (equalsIgnoringCase(key, "RTINSECONDS")) {
    spectrum.retentionTimeSeconds = number(value, "RTINSECONDS");
  } else if (equalsIgnoringCase(key, "SCANS")) {
    spectrum.scan = value;
  }
  // Other keys (SEQ=, INSTRUMENT=, ...) are not needed for scoring.
}

void MgfReader::readPrecursor(std::string_view value, Spectrum& spectrum) const {
  std::string_view rest = value;
  const std::string_view mzToken = nextToken(rest);
  const std::string_view intensityToken = nextToken(rest);
  if (mzToken.empty()) throw errorOnLine("empty PEPMASS");
  if (!nextToken(rest).empty()) {
    throw errorOnLine("PEPMASS " + quoted(value) + " has more than an m/z and an intensity");
  }
  const double mz = number(mzToken, "PEPMASS");
  refuse(precursorMzFault(mz));
  spectrum.precursorMz = mz;
  // A missing precursor intensity is stored as 0.0, unlike a missing peak intensity, which becomes
  // 1.0.
  spectrum.precursorIntensity = intensityToken.empty() ? 0.0 : number(intensityToken, "PEPMASS");
}

void MgfReader::readCharges(std::string_view value, Spectrum& spectrum) const {
  std::string_view rest = value;
  // A second CHARGE line in a block replaces the charges of the first instead of adding to them.
  spectrum.charges.clear();
  // Tells "CHARGE=", which is refused, from "CHARGE=0", which is accepted and leaves the list
  // empty.
  bool anyToken = false;
  for (std::string_view token = nextCharge(rest); !token.empty(); token = nextCharge(rest)) {
    anyToken = true;
    if (token.back() == '-' || token.front() == '-') {
      throw errorOnLine("negative charge " + quoted(token) + " in CHARGE: only positive precursors are read");
    }
    const std::string_view digits = token.back() == '+' ? token.substr(0, token.size() - 1) : token;
    const auto charge = parseInteger(digits);
    if (!charge || *charge < 0) throw errorOnLine("bad charge " + quoted(token) + " in CHARGE");
    // Converters write 0 for a charge they did not determine.
    if (*charge == 0) continue;
    bool known = false;
    // Repeats are dropped and the order of the file is kept: "3+,2+,3+" gives 3, 2.
    for (const int seen : spectrum.charges) known = known || seen == *charge;
    if (!known) spectrum.charges.push_back(*charge);
  }
  if (!anyToken) throw errorOnLine("empty CHARGE");
}

void MgfReader::readPeak(std::string_view line, Spectrum& spectrum) const {
  std::string_view rest = line;
  const double mz = number(nextToken(rest), "peak line");
  const std::string_view intensityToken = nextToken(rest);
  // A peak without intensity counts as seen once; columns after the intensity
  // (charge, annotation) are not used.
  const double intensity = intensityToken.empty() ? 1.0 : number(intensityToken, "peak line");
  // Both values are checked before either is stored, so the two vectors grow together and stay
  // equal in length.
  refuse(peakMzFault(mz));
  refuse(peakIntensityFault(intensity));
  spectrum.mz.push_back(mz);
  spectrum.intensity.push_back(intensity);
}

double MgfReader::number(std::string_view token, std::string_view where) const {
  const auto value = parseFinite(token);
  if (!value) throw errorOnLine("bad number " + quoted(token) + " in " + std::string(where));
  return *value;
}

void MgfReader::refuse(const std::string& fault) const {
  if (!fault.empty()) throw errorOnLine(fault);
}

platform::InputError MgfReader::errorOnLine(const std::string& text) const {
  return errorAtLine(fileName_, lineNumber_, text);
}

}  // namespace msdata
