/*
 * Runs libxml2's streaming reader over a ByteSource and turns its errors into a Failure. libxml2
 * fetches bytes through readFromSource() and reports errors to XmlErrorSink::record() while read()
 * advances one node. When that fails, explainFailure() picks the report worth showing. The
 * accessors describe the node read() last stopped at, so they are of use only after Status::node.
 */
#include "msdata/xml_pull_reader.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <new>

namespace msdata {
namespace {

// libxml2 gives null for a missing name or value, which becomes an empty view. Nothing is copied,
// so the view lasts only as long as libxml2's text.
std::string_view view(const xmlChar* text) {
  return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// NOLINTNEXTLINE(cert-dcl50-cpp) libxml2's generic error callback takes a printf format and its arguments.
void ignoreGenericError(void* /*context*/, const char* /*format*/, ...) {}

// Errors that libxml2 raises without a parser context (I/O, encodings) go to
// the generic error function, which prints on stderr. It is per thread; this
// swaps in a silent one while libxml2 works and puts the caller's back.
class GenericErrorsSilenced {
 public:
  // The initialisers save the caller's handler and context before the body replaces them.
  GenericErrorsSilenced() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
  }
  ~GenericErrorsSilenced() { xmlSetGenericErrorFunc(context_, handler_); }
  GenericErrorsSilenced(const GenericErrorsSilenced&) = delete;
  GenericErrorsSilenced& operator=(const GenericErrorsSilenced&) = delete;
  GenericErrorsSilenced(GenericErrorsSilenced&&) = delete;
  GenericErrorsSilenced& operator=(GenericErrorsSilenced&&) = delete;

 private:
  xmlGenericErrorFunc handler_;
  void* context_;
};

int readFromSource(void* source, char* buffer, int size) {
  return static_cast<ByteSource*>(source)->read(buffer, size);
}

std::string oneLine(std::string_view message) {
  // Drops the line end that libxml2 puts after its messages. If nothing but blanks is there, npos
  // + 1 wraps to 0 and the line is empty.
  message = message.substr(0, message.find_last_not_of(" \n\r") + 1);
  std::string line(message);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

}  // namespace

// Keeps libxml2's reports of parse errors for explainFailure().
struct XmlErrorSink {
  static void record(void* target, xmlErrorPtr error) {
    // Warnings are dropped; they do not end the reading.
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    // libxml2 calls this from C code, through which no exception may pass.
    try {
      auto& reader = *static_cast<XmlPullReader*>(target);
      XmlPullReader::Failure failure{oneLine(error->message != nullptr ? error->message : ""), error->line};
      // The first fatal error is kept because later ones often just follow from it. It is copied
      // before the move below empties `failure`.
      if (error->level == XML_ERR_FATAL && reader.firstFatalError_.text.empty()) reader.firstFatalError_ = failure;
      reader.lastError_ = std::move(failure);
    } catch (const std::bad_alloc&) {
      // The failure is still reported, only without libxml2's words.
    }
  }
};

void XmlPullReader::FreeReader::operator()(_xmlTextReader* reader) const { xmlFreeTextReader(reader); }

XmlPullReader::XmlPullReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
  const GenericErrorsSilenced silenced;
  // XML_PARSE_HUGE lifts the limits on node size, NONET bars fetching over the network, NOBLANKS
  // drops blank-only nodes and NOCDATA delivers CDATA sections as text.
  constexpr int kOptions = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA;
  // No close callback is given, since source_ keeps ownership of the source.
  reader_.reset(xmlReaderForIO(readFromSource, nullptr, source_.get(), nullptr, nullptr, kOptions));
  if (!reader_) throw std::bad_alloc();
  xmlTextReaderSetStructuredErrorHandler(reader_.get(), XmlErrorSink::record, this);
}

XmlPullReader::~XmlPullReader() = default;

XmlPullReader::Status XmlPullReader::read() {
  const GenericErrorsSilenced silenced;
  const int status = xmlTextReaderRead(reader_.get());
  if (status == 1) return Status::node;
  // A source that failed can look like the end of the document to libxml2, so its failure text
  // decides.
  if (status == 0 && source_->failure().empty()) return Status::end;
  explainFailure();
  return Status::failed;
}

void XmlPullReader::explainFailure() {
  // The source comes first: input that breaks off also makes libxml2 complain of malformed XML,
  // which would hide the cause.
  if (!source_->failure().empty()) {
    const long long byte = source_->failureOffset();
    // Falls back on the parser's own position when the source knows no offset.
    failure_ = Failure{source_->failure(), 0, byte >= 0 ? byte : byteOffset()};
  } else if (!firstFatalError_.text.empty()) {
    failure_ = firstFatalError_;
  } else if (!lastError_.text.empty()) {
    failure_ = lastError_;
  } else {
    failure_ = Failure{"malformed XML", 0, byteOffset()};
  }
}

XmlPullReader::Kind XmlPullReader::kind() const {
  switch (xmlTextReaderNodeType(reader_.get())) {
    case XML_READER_TYPE_ELEMENT: return Kind::elementStart;
    case XML_READER_TYPE_END_ELEMENT: return Kind::elementEnd;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA: return Kind::text;
    default: return Kind::other;
  }
}

// "<a/>" produces no elementEnd node, so a caller that tracks nesting has to ask this at the
// start.
bool XmlPullReader::isEmptyElement() const { return xmlTextReaderIsEmptyElement(reader_.get()) == 1; }

std::string_view XmlPullReader::localName() const { return view(xmlTextReaderConstLocalName(reader_.get())); }

std::string_view XmlPullReader::text() const { return view(xmlTextReaderConstValue(reader_.get())); }

bool XmlPullReader::attribute(const char* name, std::string& value) const {
  xmlChar* found = xmlTextReaderGetAttribute(reader_.get(), reinterpret_cast<const xmlChar*>(name));
  // `value` keeps its old content when the attribute is missing.
  if (found == nullptr) return false;
  struct Release {
    void operator()(xmlChar* text) const { xmlFree(text); }
  };
  // libxml2 returned an allocated copy; the owner frees it even if assign() throws.
  const std::unique_ptr<xmlChar, Release> owned(found);
  value.assign(view(found));
  return true;
}

long long XmlPullReader::byteOffset() const { return xmlTextReaderByteConsumed(reader_.get()); }

}  // namespace msdata
