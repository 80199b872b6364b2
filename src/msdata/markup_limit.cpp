/*
 * Passes bytes through while a small state machine follows where each tag, comment, instruction or
 * CDATA section begins and ends. State and byte count live in the object, so a piece of markup
 * split over several reads is still measured as a whole.
 */
#include "msdata/markup_limit.h"

#include <cstring>
#include <string>

namespace msdata {

int MarkupLimit::readSome(char* buffer, int size) noexcept {
  const int count = inner_->read(buffer, size);
  if (count < 0) return fail(inner_->failure(), "", inner_->failureOffset());
  const auto bytes = static_cast<std::size_t>(count);
  const std::size_t over = scan(buffer, bytes);
  // On failure none of this buffer is delivered. offset_ still holds the total of earlier reads,
  // which makes the sum a position in the whole data.
  if (over < bytes) {
    const std::size_t at = offset_ + over;
    // Building the text may throw, which would end the program in a noexcept function.
    try {
      const std::string reason = std::string(kindText()) + " longer than " + std::to_string(maxMarkupBytes) +
                                 " bytes, the most this reader takes of one piece of markup";
      return fail(reason, "", static_cast<long long>(at));
    } catch (...) {
      return fail("markup too long", "", static_cast<long long>(at));
    }
  }
  offset_ += bytes;
  return count;
}

std::size_t MarkupLimit::scan(const char* buffer, std::size_t size) noexcept {
  std::size_t k = 0;
  while (k < size) {
    if (state_ == State::text) {
      // Text is most of a document: skip to the next markup at once.
      const void* less = std::memchr(buffer + k, '<', size - k);
      if (less == nullptr) return size;
      k = static_cast<std::size_t>(static_cast<const char*>(less) - buffer);
    }
    step(buffer[k]);
    // The "<" counts as byte 1 and a closing ">" isn't counted, as end() has already returned to
    // text. With "<" at offset 0, the scan stops at offset 1048576 unless that byte closes the
    // piece. The state is left alone for kindText().
    if (state_ != State::text && ++markupBytes_ > maxMarkupBytes) return k;
    ++k;
  }
  return size;
}

void MarkupLimit::step(char c) noexcept {
  switch (state_) {
    case State::text:
      state_ = State::afterLess;
      markupBytes_ = 0;
      break;
    case State::afterLess:
      state_ = c == '!' ? State::afterBang : c == '?' ? State::instruction : State::tag;
      closers_ = 0;
      if (c == '>') end();
      break;
    case State::afterBang: state_ = c == '-' ? State::afterBangDash : c == '[' ? State::cdata : State::tag; break;
    case State::afterBangDash: state_ = c == '-' ? State::comment : State::tag; break;
    case State::tag:
    case State::quoted: stepTag(c); break;
    case State::comment: stepClosing(c, '-', 2); break;
    case State::instruction: stepClosing(c, '?', 1); break;
    case State::cdata: stepClosing(c, ']', 2); break;
  }
}

void MarkupLimit::stepTag(char c) noexcept {
  // A ">" inside an attribute value doesn't end the tag, and only the quote character that opened
  // the value closes it.
  if (state_ == State::quoted) {
    if (c == quote_) state_ = State::tag;
  } else if (c == '"' || c == '\'') {
    quote_ = c;
    state_ = State::quoted;
  } else if (c == '>') {
    end();
  }
}

void MarkupLimit::stepClosing(char c, char closer, int needed) noexcept {
  // At least `needed`, so "]]]>" with three brackets still ends a CDATA section, while "->"
  // doesn't end a comment.
  if (c == '>' && closers_ >= needed) {
    end();
    return;
  }
  closers_ = c == closer ? closers_ + 1 : 0;
}

void MarkupLimit::end() noexcept {
  state_ = State::text;
  markupBytes_ = 0;
}

const char* MarkupLimit::kindText() const noexcept {
  switch (state_) {
    case State::comment: return "comment";
    case State::instruction: return "processing instruction";
    case State::cdata: return "CDATA section";
    default: return "tag";
  }
}

}  // namespace msdata
