#pragma once
// mzML never has a document type declaration, and libxml2 under
// XML_PARSE_HUGE no longer bounds the expansion of entities such a
// declaration defines: a few hundred bytes could expand to gigabytes. The
// streaming reader gives no hold on its parser to stop at one, so the bytes
// before the root element are checked on their way to it.

#include <array>
#include <cstddef>
#include <memory>

#include "msdata/byte_source.h"

namespace msdata {

// Passes `inner` through and fails, with the reason as its failure text,
// when the prolog holds a <!DOCTYPE> or any other <! declaration, declares
// an encoding other than UTF-8, ISO-8859-1 or US-ASCII, or holds bytes no
// ASCII-compatible XML prolog can (an encoding such as UTF-16, where this
// byte-level check would be blind). Once the root element starts, it only
// passes bytes on.
class PrologGuard final : public ByteSource {
 public:
  explicit PrologGuard(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {}
  [[nodiscard]] std::uint64_t fileBytesRead() const override { return inner_->fileBytesRead(); }

 protected:
  int readSome(char* buffer, int size) noexcept override;

 private:
  enum class State {
    betweenMarkup,
    afterLess,
    instruction,
    instructionQuestion,
    afterBang,
    afterBangDash,
    comment,
    commentDash,
    commentDashDash,
    rootStarted
  };

  // The failure text, or nullptr while the prolog is fine so far.
  const char* step(unsigned char byte) noexcept;
  const char* stepBetweenMarkup(unsigned char byte, std::size_t position) noexcept;
  const char* stepAfterLess(unsigned char byte, std::size_t position) noexcept;
  const char* stepInstruction(unsigned char byte) noexcept;
  void stepComment(unsigned char byte) noexcept;
  const char* endInstruction() noexcept;

  static constexpr std::size_t kDeclarationLimit = 512;

  std::unique_ptr<ByteSource> inner_;
  State state_ = State::betweenMarkup;
  std::size_t position_ = 0;
  std::size_t markBytes_ = 0;   // bytes of a UTF-8 byte order mark at the start
  bool inDeclaration_ = false;  // in the "<?xml ...?>" the document starts with, whose text is kept
  std::array<char, kDeclarationLimit> declaration_{};
  std::size_t declarationSize_ = 0;
};

}  // namespace msdata
