#pragma once
// libxml2's streaming reader (xmlTextReader) over a ByteSource: one node at a
// time, so memory holds the current node and not the document. Errors come
// back as one line of text instead of being printed by libxml2.

#include <memory>
#include <string>
#include <string_view>

#include "msdata/byte_source.h"

// libxml2's own name for its reader, declared here so users of this header need not see libxml2's.
struct _xmlTextReader;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace msdata {

class XmlPullReader {
 public:
  enum class Status { node, end, failed };
  // Why read() failed: libxml2's message with its line, or the source's
  // failure with its byte, or as much of that as is known.
  struct Failure {
    std::string text;
    long long line = 0;   // 0: no line known
    long long byte = -1;  // -1: no byte known
  };
  // Node kinds the mzML reader acts on; everything else is `other`.
  enum class Kind { elementStart, elementEnd, text, other };

  explicit XmlPullReader(std::unique_ptr<ByteSource> source);
  ~XmlPullReader();
  // The error handler holds this object's address.
  XmlPullReader(const XmlPullReader&) = delete;
  XmlPullReader& operator=(const XmlPullReader&) = delete;
  XmlPullReader(XmlPullReader&&) = delete;
  XmlPullReader& operator=(XmlPullReader&&) = delete;

  // Moves to the next node; `failed` leaves the reason in failure().
  Status read();
  [[nodiscard]] const Failure& failure() const { return failure_; }

  [[nodiscard]] Kind kind() const;
  [[nodiscard]] bool isEmptyElement() const;
  [[nodiscard]] std::string_view localName() const;
  // The text of a text node; valid until the next read().
  [[nodiscard]] std::string_view text() const;
  // Copies the element's attribute `name` into `value`; false when it has none.
  bool attribute(const char* name, std::string& value) const;

  // XML bytes parsed so far (after any gzip inflation).
  [[nodiscard]] long long byteOffset() const;
  [[nodiscard]] const ByteSource& source() const { return *source_; }

 private:
  struct FreeReader {
    void operator()(_xmlTextReader* reader) const;
  };

  void explainFailure();

  // Declared before reader_, which reads from it and reports to them.
  std::unique_ptr<ByteSource> source_;
  Failure firstFatalError_;
  Failure lastError_;
  Failure failure_;
  std::unique_ptr<_xmlTextReader, FreeReader> reader_;

  friend struct XmlErrorSink;
};

}  // namespace msdata
