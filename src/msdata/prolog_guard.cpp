/*
 * Vets the bytes ahead of an XML document's root element while they stream from an inner source to
 * the parser. readSome() feeds them one by one to step(), a state machine that passes each to the
 * handler for the markup it stands in. A handler returns nullptr to go on, or a refusal text that
 * readSome() turns into a failure of this source. The state lives in members, so markup may be
 * split between two reads at any byte. The opening declaration is gathered until its "?>", and
 * only then is its encoding checked.
 */
#include "msdata/prolog_guard.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "msdata/text_fields.h"

namespace msdata {
namespace {

constexpr const char* kDeclarationRefused = "document type and other <! declarations are not accepted in mzML";
constexpr const char* kNotXml = "not an XML document in UTF-8 or ISO-8859-1";
constexpr const char* kEncodingRefused = "only the encodings UTF-8, ISO-8859-1 and US-ASCII are accepted";
constexpr std::array<unsigned char, 3> kUtf8Mark = {0xef, 0xbb, 0xbf};

bool isXmlBlank(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

// A byte that can start an element name: an ASCII name start, or the lead
// byte of a UTF-8 (or Latin-1) letter.
bool startsName(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_' || byte == ':' || byte >= 0x80;
}

// The value of encoding="..." in the text of an XML declaration; empty when none.
std::string_view declaredEncoding(std::string_view declaration) {
  // The text starts after "<?" and still holds the closing '?': xml version="1.0"
  // encoding="UTF-8"? gives UTF-8.
  const std::size_t key = declaration.find("encoding");
  if (key == std::string_view::npos) return {};
  std::string_view rest = trimBlanks(declaration.substr(key + std::string_view("encoding").size()));
  if (rest.empty() || rest.front() != '=') return {};
  rest = trimBlanks(rest.substr(1));
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return {};
  const char quote = rest.front();
  rest.remove_prefix(1);
  // Without a closing quote, find() gives npos and the rest is taken whole. It then ends in the
  // '?' of "?>", so it matches no accepted name and is refused.
  return rest.substr(0, rest.find(quote));
}

bool isAcceptedEncoding(std::string_view encoding) {
  constexpr std::array<std::string_view, 9> kAccepted = {"UTF-8",  "UTF8",    "ISO-8859-1", "ISO8859-1", "ISO_8859-1",
                                                         "LATIN1", "LATIN-1", "US-ASCII",   "ASCII"};
  return std::ranges::any_of(kAccepted,
                             [encoding](std::string_view accepted) { return equalsIgnoringCase(encoding, accepted); });
}

}  // namespace

int PrologGuard::readSome(char* buffer, int size) noexcept {
  const int count = inner_->read(buffer, size);
  // The inner source's own text and offset are passed on, so its failure is not mistaken for a bad
  // prolog.
  if (count < 0) return fail(inner_->failure(), "", inner_->failureOffset());
  // Stops at the byte that starts the root; the rest of this buffer and later reads go through
  // unlooked at.
  for (int i = 0; i < count && state_ != State::rootStarted; ++i) {
    if (const char* failure = step(static_cast<unsigned char>(buffer[i])); failure != nullptr) {
      // step() has already counted the refused byte, so one is taken off to get its 0-based
      // offset.
      return fail(failure, "", static_cast<long long>(position_ - 1));
    }
  }
  return count;
}

const char* PrologGuard::step(unsigned char byte) noexcept {
  // Counts each byte before the switch, byte order mark included, since the handlers compare this
  // offset with markBytes_.
  const std::size_t position = position_++;
  switch (state_) {
    case State::betweenMarkup: return stepBetweenMarkup(byte, position);
    case State::afterLess: return stepAfterLess(byte, position);
    case State::instruction:
    case State::instructionQuestion: return stepInstruction(byte);
    case State::afterBang:
    case State::afterBangDash:
      // Only a comment, "<!--", may stand before the root; "<!DOCTYPE" and the like are refused.
      state_ = state_ == State::afterBang ? State::afterBangDash : State::comment;
      // For "<!--" the first '-' leads to afterBangDash and the second to comment. In "<!DOCTYPE"
      // the 'D' is refused at once.
      return byte == '-' ? nullptr : kDeclarationRefused;
    case State::comment:
    case State::commentDash:
    case State::commentDashDash: stepComment(byte); return nullptr;
    case State::rootStarted: return nullptr;
  }
  return nullptr;
}

const char* PrologGuard::stepBetweenMarkup(unsigned char byte, std::size_t position) noexcept {
  // Takes a mark only from offset 0 and in order: the byte at offset 1 counts only if one mark
  // byte was matched before it.
  if (position == markBytes_ && position < kUtf8Mark.size() && byte == kUtf8Mark.at(position)) {
    ++markBytes_;
    return nullptr;
  }
  if (byte == '<') state_ = State::afterLess;
  // UTF-16 ends here on its mark or on a leading zero byte; if '<' comes first, the zero after it
  // fails in stepAfterLess().
  return byte == '<' || isXmlBlank(byte) ? nullptr : kNotXml;
}

const char* PrologGuard::stepAfterLess(unsigned char byte, std::size_t position) noexcept {
  if (byte == '?') {
    state_ = State::instruction;
    // True only when '<' was the first byte after the mark: '?' is then at offset 1, or at 4 after
    // a three-byte mark. Later instructions are passed over without being kept.
    inDeclaration_ = position == markBytes_ + 1;
    return nullptr;
  }
  if (byte == '!') {
    state_ = State::afterBang;
    return nullptr;
  }
  state_ = State::rootStarted;
  return startsName(byte) ? nullptr : kNotXml;
}

const char* PrologGuard::stepInstruction(unsigned char byte) noexcept {
  if (byte == '>' && state_ == State::instructionQuestion) return endInstruction();
  state_ = byte == '?' ? State::instructionQuestion : State::instruction;
  if (!inDeclaration_) return nullptr;
  // A declaration that outgrows the buffer is refused, not cut, because the encoding might stand
  // past the cut.
  if (declarationSize_ == declaration_.size()) return kNotXml;
  declaration_.at(declarationSize_++) = static_cast<char>(byte);
  return nullptr;
}

void PrologGuard::stepComment(unsigned char byte) noexcept {
  if (byte == '>' && state_ == State::commentDashDash) {
    state_ = State::betweenMarkup;
  } else if (byte == '-') {
    // Further dashes stay in commentDashDash, so "--->" closes the comment. The dashes of "<!--"
    // do not count towards the end: "<!-->" leaves it open.
    state_ = state_ == State::comment ? State::commentDash : State::commentDashDash;
  } else {
    state_ = State::comment;
  }
}

const char* PrologGuard::endInstruction() noexcept {
  state_ = State::betweenMarkup;
  if (!inDeclaration_) return nullptr;
  // Cleared so that stepInstruction() adds nothing from later instructions.
  inDeclaration_ = false;
  const std::string_view encoding = declaredEncoding(std::string_view(declaration_.data(), declarationSize_));
  // A declaration without an encoding passes, as XML then takes UTF-8.
  return encoding.empty() || isAcceptedEncoding(encoding) ? nullptr : kEncodingRefused;
}

}  // namespace msdata
