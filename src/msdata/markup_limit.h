#pragma once
// libxml2's push parser, which its streaming reader runs on, rescans a tag,
// comment or other piece of markup from its start as more of it arrives
// once the piece passes 10 MB under XML_PARSE_HUGE: a 12 MB attribute takes
// half a minute, a 50 MB one much longer. XML_PARSE_HUGE stays for text
// nodes, whose binary arrays may be that large and are read in linear time,
// and this source bounds every piece of markup on its way to the parser.

#include <cstddef>
#include <memory>

#include "msdata/byte_source.h"

namespace msdata {

// The most bytes one tag (with its attributes), comment, processing
// instruction or CDATA section may take: far past any in mzML, and far
// below where the parser slows.
inline constexpr std::size_t maxMarkupBytes = std::size_t{1} << 20U;

// Passes `inner` through and fails, naming the kind of markup and the
// limit, at the first byte past maxMarkupBytes of one piece of markup.
class MarkupLimit final : public ByteSource {
 public:
  explicit MarkupLimit(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {}
  [[nodiscard]] std::uint64_t fileBytesRead() const override { return inner_->fileBytesRead(); }

 protected:
  int readSome(char* buffer, int size) noexcept override;

 private:
  enum class State { text, afterLess, afterBang, afterBangDash, tag, quoted, comment, instruction, cdata };

  // The offset in `buffer` past which the markup in hand runs over the limit, or `size` when none does.
  std::size_t scan(const char* buffer, std::size_t size) noexcept;
  void step(char c) noexcept;
  void stepTag(char c) noexcept;
  // A comment, instruction or CDATA section ends at ">" after `needed` of `closer` in a row.
  void stepClosing(char c, char closer, int needed) noexcept;
  void end() noexcept;
  [[nodiscard]] const char* kindText() const noexcept;

  std::unique_ptr<ByteSource> inner_;
  State state_ = State::text;
  char quote_ = '"';
  int closers_ = 0;              // "-" of a comment's end, "]" of a CDATA end, "?" of an instruction's, seen in a row
  std::size_t markupBytes_ = 0;  // of the piece of markup in hand, from its "<"
  std::size_t offset_ = 0;       // bytes passed through so far
};

}  // namespace msdata
