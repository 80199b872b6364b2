#pragma once
// mzML, pulled node by node: the reader keeps the instrument configurations
// and parameter groups of the header, then one spectrum at a time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "msdata/binary_array.h"
#include "msdata/byte_source.h"
#include "msdata/pull_guard.h"
#include "msdata/spectrum_reader.h"
#include "msdata/xml_pull_reader.h"
#include "platform/input_error.h"

namespace msdata {

// The most values one binary array may declare: far above any spectrum's
// peaks, and it bounds what one array may inflate to (128 MiB of doubles).
inline constexpr std::size_t maxArrayLength = std::size_t{1} << 24U;

class MzmlReader final : public SpectrumReader {
 public:
  // `fileName` names the input in messages. After an InputError every
  // further next() throws it again.
  MzmlReader(std::string fileName, std::unique_ptr<ByteSource> source);

  bool next(Spectrum& spectrum) override;
  [[nodiscard]] std::size_t skippedOtherLevels() const override { return skipped_; }
  [[nodiscard]] std::uint64_t fileBytesRead() const override { return xml_.source().fileBytesRead(); }

 private:
  enum class Element {
    spectrum,
    scan,
    selectedIon,
    binaryDataArray,
    binary,
    run,
    instrumentConfiguration,
    analyzer,
    referenceableParamGroup,
    cvParam,
    userParam,
    referenceableParamGroupRef,
    other
  };
  enum class ArrayKind { ignored, mz, intensity };
  enum class Compression { unknown, none, zlib };

  // A cvParam (accession set) or a userParam (accession empty).
  struct Param {
    std::string accession;
    std::string name;
    std::string value;
    std::string unitAccession;
    std::string unitName;  // read only when unitAccession is missing or empty
  };

  // What the spectrum in hand has said so far.
  struct SpectrumState {
    std::string id;
    std::optional<int> msLevel;
    bool profile = false;
    int scans = 0;
    int selectedIons = 0;
    std::string configurationRef;
    std::optional<Analyzer> filterAnalyzer;
    bool mzRead = false;
    bool intensityRead = false;
    std::optional<std::size_t> declaredLength;  // defaultArrayLength
  };

  struct ArrayState {
    ArrayKind kind = ArrayKind::ignored;
    FloatWidth width = FloatWidth::unknown;
    Compression compression = Compression::unknown;
    std::string refusedTerm;                    // a float type or compression this reader does not decode
    std::optional<std::size_t> declaredLength;  // arrayLength, which overrides the spectrum's
    bool decoding = false;
    Base64Decoder base64;
  };

  bool pull(Spectrum& spectrum);
  bool handleNode(Spectrum& spectrum);
  bool startElement(Spectrum& spectrum);
  bool endElement(Element element, Spectrum& spectrum);
  void openElement(Element element, Spectrum& spectrum);
  void checkRoot();

  void beginSpectrum(Spectrum& spectrum);
  bool endSpectrum(Spectrum& spectrum);
  void beginScan();
  void beginConfiguration();
  void endAnalyzer();
  void beginParamGroup();
  void applyParamGroup(Element parent, Spectrum& spectrum);

  void readParam(bool controlled);
  void applyParam(Element parent, const Param& param, Spectrum& spectrum);
  void applySpectrumParam(const Param& param);
  void applyScanParam(const Param& param, Spectrum& spectrum);
  void applySelectedIonParam(const Param& param, Spectrum& spectrum);
  void applyArrayParam(const Param& param);
  void applyAnalyzerParam(const Param& param);

  [[nodiscard]] bool wantsArray() const;
  void beginBinary();
  void appendBinaryText();
  void endBinary(Spectrum& spectrum);
  void checkValues(const std::vector<double>& values, bool mz) const;
  // The element's length attribute, checked against maxArrayLength; nullopt when it has none.
  [[nodiscard]] std::optional<std::size_t> declaredLength(const char* attribute) const;
  [[nodiscard]] std::string arrayName() const;
  [[nodiscard]] Analyzer analyzerOfSpectrum() const;

  [[nodiscard]] Element parent() const { return open_.empty() ? Element::other : open_.back(); }
  [[nodiscard]] platform::InputError errorHere(const std::string& text) const;
  // The InputError for a failed read of the XML.
  [[nodiscard]] platform::InputError xmlError() const;

  std::string fileName_;
  XmlPullReader xml_;
  PullGuard guard_;
  bool rootSeen_ = false;
  std::vector<Element> open_;  // elements entered and not yet left

  std::map<std::string, std::vector<Param>, std::less<>> paramGroups_;
  std::vector<Param>* collectingGroup_ = nullptr;  // the group being read, in paramGroups_
  std::map<std::string, Analyzer, std::less<>> configurations_;
  std::string configurationId_;  // the instrument configuration being read; empty outside one
  std::optional<Analyzer> componentAnalyzer_;
  std::string defaultConfiguration_;

  bool inSpectrum_ = false;
  SpectrumState state_;
  ArrayState array_;
  Param param_;                          // the cvParam or userParam in hand, reused
  std::vector<std::uint8_t> decoded_;    // base64-decoded bytes of the array in hand
  std::vector<std::uint8_t> inflated_;   // the same after zlib
  std::unordered_set<std::string> ids_;  // of every spectrum so far, whatever its level
  std::size_t ms2Spectra_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace msdata
