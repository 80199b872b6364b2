/*
 * Pulls mzML node by node and fills the caller's Spectrum, returning from next() at each finished
 * MS2 spectrum. Start tags go through openElement() and end tags through endElement(), while open_
 * holds the enclosing elements so that a parameter can be judged by its parent. Parameter groups
 * and instrument configurations are stored as they pass; a group must precede its reference, and a
 * configuration the end of the spectrum that uses it. state_ and array_ collect what the current
 * spectrum and array declare, and beginBinary() checks these declarations before any base64 text
 * is decoded.
 */
#include "msdata/mzml_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "msdata/analyzer_terms.h"
#include "msdata/error_place.h"
#include "msdata/markup_limit.h"
#include "msdata/prolog_guard.h"
#include "msdata/text_fields.h"
#include "msdata/value_checks.h"

namespace msdata {
namespace {

// PSI-MS and unit ontology terms the reader acts on.
constexpr std::string_view kMsLevel = "MS:1000511";
constexpr std::string_view kProfileSpectrum = "MS:1000128";
constexpr std::string_view kScanStartTime = "MS:1000016";
constexpr std::string_view kFilterString = "MS:1000512";
constexpr std::string_view kSelectedIonMz = "MS:1000744";
constexpr std::string_view kChargeState = "MS:1000041";
constexpr std::string_view kPossibleChargeState = "MS:1000633";
constexpr std::string_view kPeakIntensity = "MS:1000042";
constexpr std::string_view kMzArray = "MS:1000514";
constexpr std::string_view kIntensityArray = "MS:1000515";
constexpr std::string_view kFloat32 = "MS:1000521";
constexpr std::string_view kFloat64 = "MS:1000523";
constexpr std::string_view kZlib = "MS:1000574";
constexpr std::string_view kNoCompression = "MS:1000576";
constexpr std::string_view kSecond = "UO:0000010";
constexpr std::string_view kMinute = "UO:0000031";
constexpr double kSecondsPerMinute = 60.0;

// Some converters name a unit by its unit ontology name alone.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kUnitNames = {{
    {"second", kSecond},
    {"minute", kMinute},
}};

// Binary encodings named in the vocabulary that this reader does not decode:
// integer and text arrays, and the MS-Numpress compressions.
constexpr std::array<std::string_view, 9> kRefusedArrayTerms = {
    "MS:1000519", "MS:1000522", "MS:1001479",  // 32-bit integer, 64-bit integer, null-terminated ASCII string
    "MS:1002312", "MS:1002313", "MS:1002314",  // MS-Numpress linear, positive integer, short logged float
    "MS:1002746", "MS:1002747", "MS:1002748",  // the same followed by zlib
};

bool isRefusedArrayTerm(std::string_view accession) {
  return std::ranges::find(kRefusedArrayTerms, accession) != kRefusedArrayTerms.end();
}

// "scan=N" as one of the blank-separated keys of a native id, else empty.
// The value of `key` ("scan=") among the id's blank-separated fields, or empty.
std::string_view idField(std::string_view id, std::string_view key) {
  // A hit counts only at the start of the id or after a blank. In "myscan=7 scan=42" the first hit
  // is passed over and the second gives "42".
  for (std::size_t at = id.find(key); at != std::string_view::npos; at = id.find(key, at + 1)) {
    if (at != 0 && id[at - 1] != ' ') continue;
    const std::string_view value = id.substr(at + key.size());
    return value.substr(0, value.find(' '));
  }
  return {};
}

// The scan number of a native id: Thermo's scan=N, else the spectrum=N or
// index=N that converters write where the vendor gives no scan, so that
// downstream tools can match every spectrum.
std::string_view scanOfId(std::string_view id) {
  // The order of the keys is their rank, not their place in the id: "index=4 scan=9" gives "9". A
  // key with an empty value falls through to the next.
  for (const std::string_view key : {"scan=", "spectrum=", "index="}) {
    if (const std::string_view value = idField(id, key); !value.empty()) return value;
  }
  return {};
}

// The unit's accession, from its name when the accession is missing; empty
// for a name the reader does not know.
std::string_view unitOf(std::string_view accession, std::string_view name) {
  // An accession always wins, even one the reader does not know; the caller then refuses it. The
  // name is consulted only when there is none.
  if (!accession.empty()) return accession;
  for (const auto& [knownName, knownAccession] : kUnitNames) {
    if (knownName == name) return knownAccession;
  }
  return {};
}

// The name decides only when there is no accession, as for a userParam; a parameter with another
// accession is never taken by its name.
bool isFilterString(std::string_view accession, std::string_view name) {
  return accession == kFilterString || (accession.empty() && name == "filter string");
}

// Keeps the first-seen order and drops repeats, since charge state and possible charge state terms
// may name the same charge.
void addCharge(std::vector<int>& charges, int charge) {
  if (std::ranges::find(charges, charge) == charges.end()) charges.push_back(charge);
}

}  // namespace

MzmlReader::MzmlReader(std::string fileName, std::unique_ptr<ByteSource> source)
    : fileName_(std::move(fileName)),
      xml_(std::make_unique<PrologGuard>(std::make_unique<MarkupLimit>(std::move(source)))) {}

bool MzmlReader::next(Spectrum& spectrum) {
  return guard_.next([&] { return pull(spectrum); });
}

bool MzmlReader::pull(Spectrum& spectrum) {
  while (true) {
    const XmlPullReader::Status status = xml_.read();
    if (status == XmlPullReader::Status::failed) {
      // Tells an empty input from a source that failed before its first byte; the latter has a
      // failure text and is reported by xmlError().
      if (xml_.source().delivered() == 0 && xml_.source().failure().empty()) throw errorInFile(fileName_, "empty file");
      throw xmlError();
    }
    if (status == XmlPullReader::Status::end) {
      guard_.finish();
      if (xml_.source().delivered() == 0) throw errorInFile(fileName_, "empty file");
      if (!rootSeen_) throw errorInFile(fileName_, "no mzML element");
      return false;
    }
    if (handleNode(spectrum)) return true;
  }
}

bool MzmlReader::handleNode(Spectrum& spectrum) {
  switch (xml_.kind()) {
    case XmlPullReader::Kind::elementStart: return startElement(spectrum);
    case XmlPullReader::Kind::elementEnd: {
      if (open_.empty()) return false;
      // Taken off before endElement() runs, so that parent() again means the element around the
      // one that closes.
      const Element element = open_.back();
      open_.pop_back();
      return endElement(element, spectrum);
    }
    case XmlPullReader::Kind::text: appendBinaryText(); return false;
    case XmlPullReader::Kind::other: return false;
  }
  return false;
}

bool MzmlReader::startElement(Spectrum& spectrum) {
  static constexpr std::array<std::pair<std::string_view, Element>, 12> kElements = {{
      {"spectrum", Element::spectrum},
      {"scan", Element::scan},
      {"selectedIon", Element::selectedIon},
      {"binaryDataArray", Element::binaryDataArray},
      {"binary", Element::binary},
      {"run", Element::run},
      {"instrumentConfiguration", Element::instrumentConfiguration},
      {"analyzer", Element::analyzer},
      {"referenceableParamGroup", Element::referenceableParamGroup},
      {"cvParam", Element::cvParam},
      {"userParam", Element::userParam},
      {"referenceableParamGroupRef", Element::referenceableParamGroupRef},
  }};
  if (!rootSeen_) checkRoot();
  const std::string_view name = xml_.localName();
  Element element = Element::other;
  for (const auto& [knownName, knownElement] : kElements) {
    if (knownName == name) element = knownElement;
  }
  // Must run before the push below: parent() then still gives the element that holds this one,
  // which is how a cvParam finds out what it describes.
  openElement(element, spectrum);
  // An empty element such as a self-closed cvParam is ended here at once and never enters open_.
  // Pushing it would leave it there as the parent of everything that follows.
  if (xml_.isEmptyElement()) return endElement(element, spectrum);
  // Unknown elements are pushed too, as Element::other, so that every end tag removes its own
  // entry and their parameters are not credited to an outer element.
  open_.push_back(element);
  return false;
}

void MzmlReader::checkRoot() {
  rootSeen_ = true;
  const std::string_view name = xml_.localName();
  if (name != "mzML" && name != "indexedmzML") {
    throw errorHere("not an mzML document: the root element is " + quoted(name));
  }
}

void MzmlReader::openElement(Element element, Spectrum& spectrum) {
  switch (element) {
    case Element::spectrum: beginSpectrum(spectrum); break;
    case Element::scan: beginScan(); break;
    case Element::selectedIon:
      // Counted at the start tag, so that the parameters inside can tell whether they belong to
      // the first selected ion.
      if (inSpectrum_) ++state_.selectedIons;
      break;
    case Element::binaryDataArray:
      if (inSpectrum_) {
        // Starts afresh, or an array that names no kind, float type or compression would inherit
        // those of the array before it.
        array_ = ArrayState{};
        array_.declaredLength = declaredLength("arrayLength");
      }
      break;
    case Element::binary: beginBinary(); break;
    case Element::run: xml_.attribute("defaultInstrumentConfigurationRef", defaultConfiguration_); break;
    case Element::instrumentConfiguration: beginConfiguration(); break;
    case Element::analyzer: componentAnalyzer_.reset(); break;
    case Element::referenceableParamGroup: beginParamGroup(); break;
    case Element::cvParam:
    case Element::userParam:
      // Fills the shared param_, which the next parameter overwrites; a group that is being
      // collected therefore stores a copy.
      readParam(element == Element::cvParam);
      applyParam(parent(), param_, spectrum);
      break;
    case Element::referenceableParamGroupRef: applyParamGroup(parent(), spectrum); break;
    case Element::other: break;
  }
}

// Returns true only for the end of a spectrum to be handed out, which is what stops the loop in
// pull().
bool MzmlReader::endElement(Element element, Spectrum& spectrum) {
  switch (element) {
    case Element::spectrum: return endSpectrum(spectrum);
    case Element::binary: endBinary(spectrum); break;
    case Element::instrumentConfiguration: configurationId_.clear(); break;
    case Element::analyzer: endAnalyzer(); break;
    case Element::referenceableParamGroup: collectingGroup_ = nullptr; break;
    default: break;
  }
  return false;
}

void MzmlReader::beginSpectrum(Spectrum& spectrum) {
  if (inSpectrum_) throw errorHere("spectrum inside a spectrum");
  state_ = SpectrumState{};
  if (!xml_.attribute("id", state_.id)) throw errorHere("spectrum without an id");
  // Set only once the id is known, because errorHere() names the spectrum from here on. A missing
  // id is therefore reported by its place in the file.
  inSpectrum_ = true;
  // Done before the level is known, so an id shared by an MS1 and an MS2 spectrum is refused too.
  // The set grows by one id for each spectrum in the file.
  if (!ids_.insert(state_.id).second) throw errorHere("a second spectrum of this id in the file");
  state_.declaredLength = declaredLength("defaultArrayLength");
  // The caller's object is reset for every spectrum, including those skipped later, so nothing of
  // a skipped one reaches the next. The index counts only the MS2 spectra handed out so far.
  resetSpectrum(spectrum, ms2Spectra_);
  spectrum.id = state_.id;
  spectrum.scan = scanOfId(state_.id);
}

bool MzmlReader::endSpectrum(Spectrum& spectrum) {
  inSpectrum_ = false;
  // A spectrum that names no MS level is read as MS2 when it has a precursor
  // as one does, so that the search loses none; without one (a UV trace,
  // say) it is passed over like the other levels.
  const bool ms2 = state_.msLevel ? *state_.msLevel == 2 : !std::isnan(spectrum.precursorMz);
  // Leaves before the checks below, so a profile MS1 spectrum or one without a selected ion is
  // counted and passed over instead of failing the file.
  if (!ms2) {
    ++skipped_;
    return false;
  }
  inSpectrum_ = true;  // the checks below name the spectrum
  if (state_.profile) throw errorHere("profile spectrum; centroid the data first");
  // An array that is absent counts as empty: if only one is there and it has values, the spectrum
  // is refused, but two empty arrays give a spectrum without peaks.
  if (spectrum.mz.size() != spectrum.intensity.size()) {
    throw errorHere("m/z array has " + std::to_string(spectrum.mz.size()) + " values but intensity array has " +
                    std::to_string(spectrum.intensity.size()));
  }
  if (std::isnan(spectrum.precursorMz)) throw errorHere("MS2 spectrum without a selected ion m/z (MS:1000744)");
  // Settled only at the end, when any filter string and scan reference have been seen in whatever
  // order they came. It can throw, so inSpectrum_ is still set here.
  spectrum.analyzer = analyzerOfSpectrum();
  inSpectrum_ = false;
  ++ms2Spectra_;
  return true;
}

void MzmlReader::beginScan() {
  // The count goes up only inside a spectrum, and only the first scan gives its configuration;
  // applyScanParam() uses the same count for the start time.
  if (!inSpectrum_ || ++state_.scans != 1) return;
  xml_.attribute("instrumentConfigurationRef", state_.configurationRef);
}

void MzmlReader::beginConfiguration() {
  if (!xml_.attribute("id", configurationId_) || configurationId_.empty()) {
    throw errorHere("instrumentConfiguration without an id");
  }
  // The entry exists from the start tag on, so a configuration whose analyzer is missing or not
  // recognised is still found later, as unknown, and not reported as absent.
  configurations_[configurationId_] = Analyzer::unknown;
}

// Each analyzer that ends overwrites the entry of its configuration, and one that set nothing
// leaves it as it was.
void MzmlReader::endAnalyzer() {
  // A configuration lists its analyzers in the order the ions pass them; the
  // last one measures the fragments.
  if (!configurationId_.empty() && componentAnalyzer_) configurations_[configurationId_] = *componentAnalyzer_;
  componentAnalyzer_.reset();
}

void MzmlReader::beginParamGroup() {
  std::string id;
  if (!xml_.attribute("id", id) || id.empty()) throw errorHere("referenceableParamGroup without an id");
  auto& group = paramGroups_[id];
  // A group that repeats an earlier id replaces it instead of adding to it.
  group.clear();
  // The pointer stays valid while the group is read, since a std::map does not move its elements.
  // endElement() sets it back to null.
  collectingGroup_ = &group;
}

void MzmlReader::applyParamGroup(Element parent, Spectrum& spectrum) {
  // Groups do not nest; refusing a reference inside one keeps a chain of
  // groups from multiplying their parameters.
  if (collectingGroup_ != nullptr) throw errorHere("referenceableParamGroupRef inside a referenceableParamGroup");
  std::string ref;
  xml_.attribute("ref", ref);
  const auto group = paramGroups_.find(ref);
  // Group ids are never empty, so an empty reference ends here as well.
  if (group == paramGroups_.end()) throw errorHere("referenceableParamGroup " + quoted(ref) + " is not in the file");
  // Replays the stored parameters as if they stood in the referring element. collectingGroup_ is
  // null here, so applyParam() cannot append to the vector being walked.
  for (const Param& param : group->second) applyParam(parent, param, spectrum);
}

// param_ is reused, so every field is either read or emptied; otherwise a unit or value of the
// previous parameter would stay. For a userParam the accession stays empty, so it matches none of
// the terms.
void MzmlReader::readParam(bool controlled) {
  param_.accession.clear();
  param_.unitAccession.clear();
  param_.unitName.clear();
  if (controlled) {
    xml_.attribute("accession", param_.accession);
    xml_.attribute("unitAccession", param_.unitAccession);
    if (param_.unitAccession.empty()) xml_.attribute("unitName", param_.unitName);
  }
  if (!xml_.attribute("name", param_.name)) param_.name.clear();
  if (!xml_.attribute("value", param_.value)) param_.value.clear();
}

void MzmlReader::applyParam(Element parent, const Param& param, Spectrum& spectrum) {
  // A group does not know yet which element will refer to it, so its parameters are stored
  // unexamined. A bad value in a group is reported only when a spectrum uses it.
  if (collectingGroup_ != nullptr) {
    collectingGroup_->push_back(param);
    return;
  }
  if (inSpectrum_) {
    // Converters put the filter string on the spectrum or on its scan.
    if (isFilterString(param.accession, param.name)) {
      // Once a filter string has given an analyzer, later ones of the same spectrum do not change
      // it.
      if (!state_.filterAnalyzer) state_.filterAnalyzer = analyzerOfFilterString(trimBlanks(param.value));
      return;
    }
    // The parent decides what a term means, so a selected ion m/z found outside a selectedIon
    // element is ignored.
    switch (parent) {
      case Element::spectrum: applySpectrumParam(param); break;
      case Element::scan: applyScanParam(param, spectrum); break;
      case Element::selectedIon: applySelectedIonParam(param, spectrum); break;
      case Element::binaryDataArray: applyArrayParam(param); break;
      default: break;
    }
  } else if (parent == Element::analyzer && !configurationId_.empty()) {
    applyAnalyzerParam(param);
  }
}

void MzmlReader::applySpectrumParam(const Param& param) {
  if (param.accession == kMsLevel) {
    const auto level = parseInteger(trimBlanks(param.value));
    if (!level) throw errorHere("bad ms level " + quoted(param.value));
    state_.msLevel = level;
  } else if (param.accession == kProfileSpectrum) {
    state_.profile = true;
  }
}

void MzmlReader::applyScanParam(const Param& param, Spectrum& spectrum) {
  // Later scans of a combined spectrum do not change the retention time taken from the first.
  if (param.accession != kScanStartTime || state_.scans != 1) return;
  const auto time = parseFinite(trimBlanks(param.value));
  if (!time) throw errorHere("bad scan start time " + quoted(param.value));
  const std::string_view unit = unitOf(param.unitAccession, param.unitName);
  if (unit == kSecond) {
    spectrum.retentionTimeSeconds = *time;
  } else if (unit == kMinute) {
    // 2.5 minutes become 150 seconds. The product is checked again because a finite value can
    // overflow when scaled: 1e308 times 60 is infinite.
    spectrum.retentionTimeSeconds = *time * kSecondsPerMinute;
    if (const std::string fault = retentionTimeFault(spectrum.retentionTimeSeconds); !fault.empty()) {
      throw errorHere("scan start time " + quoted(param.value) + " minutes: " + fault);
    }
  } else {
    // A time without a unit ends here too and is refused, since taking it for seconds or minutes
    // could be wrong by a factor of 60.
    const std::string& given = param.unitAccession.empty() ? param.unitName : param.unitAccession;
    throw errorHere("scan start time in unit " + quoted(given) + "; expected second (" + std::string(kSecond) +
                    ") or minute (" + std::string(kMinute) + ")");
  }
}

void MzmlReader::applySelectedIonParam(const Param& param, Spectrum& spectrum) {
  if (state_.selectedIons != 1) return;  // the first selected ion of the first precursor
  const std::string_view value = trimBlanks(param.value);
  if (param.accession == kSelectedIonMz) {
    const auto mz = parseFinite(value);
    if (!mz) throw errorHere("bad selected ion m/z " + quoted(param.value));
    if (const std::string fault = precursorMzFault(*mz); !fault.empty()) throw errorHere(fault);
    spectrum.precursorMz = *mz;
  } else if (param.accession == kChargeState || param.accession == kPossibleChargeState) {
    // An ion may carry several of these terms, and each adds to the list: 2, 3 and 0 leave 2 and
    // 3.
    const auto charge = parseInteger(value);
    if (charge && *charge < 0) {
      throw errorHere("negative charge state " + quoted(param.value) + ": only positive precursors are read");
    }
    if (!charge) throw errorHere("bad charge state " + quoted(param.value));
    // Converters write 0 for a charge they did not determine.
    if (*charge != 0) addCharge(spectrum.charges, *charge);
  } else if (param.accession == kPeakIntensity) {
    const auto intensity = parseFinite(value);
    if (!intensity) throw errorHere("bad precursor intensity " + quoted(param.value));
    spectrum.precursorIntensity = *intensity;
  }
}

// Only notes what the array says; beginBinary() judges it. The terms may thus come in any order,
// and an unsupported encoding does no harm in an array that is not read.
void MzmlReader::applyArrayParam(const Param& param) {
  const std::string_view accession = param.accession;
  if (accession == kMzArray) {
    array_.kind = ArrayKind::mz;
  } else if (accession == kIntensityArray) {
    array_.kind = ArrayKind::intensity;
  } else if (accession == kFloat32) {
    array_.width = FloatWidth::bits32;
  } else if (accession == kFloat64) {
    array_.width = FloatWidth::bits64;
  } else if (accession == kZlib) {
    array_.compression = Compression::zlib;
  } else if (accession == kNoCompression) {
    array_.compression = Compression::none;
  } else if (isRefusedArrayTerm(accession)) {
    array_.refusedTerm = quoted(param.name) + " (" + param.accession + ")";
  }
}

void MzmlReader::applyAnalyzerParam(const Param& param) {
  // The first term recognised within an analyzer element stands; later parameters of that element
  // are not looked at.
  if (componentAnalyzer_) return;
  componentAnalyzer_ = analyzerOfTerm(param.accession);
}

// An array is also wanted while no MS level has been named, because endSpectrum() may still take
// such a spectrum as MS2.
bool MzmlReader::wantsArray() const {
  // Other levels are skipped without decoding; the ms level comes first in a spectrum.
  return inSpectrum_ && array_.kind != ArrayKind::ignored && (!state_.msLevel || *state_.msLevel == 2);
}

void MzmlReader::beginBinary() {
  // Returning here leaves decoding false, which makes appendBinaryText() and endBinary() pass over
  // this array as well.
  if (!wantsArray()) return;
  const bool mz = array_.kind == ArrayKind::mz;
  // A second array of the same kind would overwrite the values of the first.
  if ((mz && state_.mzRead) || (!mz && state_.intensityRead)) throw errorHere("more than one " + arrayName());
  if (!array_.refusedTerm.empty()) {
    throw errorHere(arrayName() + " is encoded as " + array_.refusedTerm +
                    ", which is not supported; convert with zlib or no compression and 32- or 64-bit floats");
  }
  if (array_.width == FloatWidth::unknown) {
    throw errorHere(arrayName() + " names no float type (" + std::string(kFloat32) + " or " + std::string(kFloat64) +
                    ")");
  }
  if (array_.compression == Compression::unknown) {
    throw errorHere(arrayName() + " names no compression (" + std::string(kZlib) + " zlib or " +
                    std::string(kNoCompression) + " none)");
  }
  // endBinary() reads the spectrum's length without a test when the array has none, so this check
  // must come before decoding starts.
  if (!array_.declaredLength && !state_.declaredLength) throw errorHere("spectrum without a defaultArrayLength");
  array_.decoding = true;
  // The decoder and the byte buffer both start empty, so nothing of the previous array gets in
  // front of this one.
  array_.base64 = Base64Decoder{};
  decoded_.clear();
}

void MzmlReader::appendBinaryText() {
  // The text may arrive in several nodes, so the decoder lives in array_ and each piece is
  // appended. Text in any other element, such as the line breaks between tags, is not part of the
  // data.
  if (!array_.decoding || parent() != Element::binary) return;
  try {
    array_.base64.append(xml_.text(), decoded_);
  } catch (const DecodeError& error) {
    throw errorHere(arrayName() + ": " + error.what());
  }
}

void MzmlReader::endBinary(Spectrum& spectrum) {
  if (!array_.decoding) return;
  array_.decoding = false;
  const bool mz = array_.kind == ArrayKind::mz;
  (mz ? state_.mzRead : state_.intensityRead) = true;
  // The array's own length overrides the spectrum's. For 1000 values of 64-bit floats it also
  // limits inflation to 8000 bytes.
  const std::size_t length = array_.declaredLength ? *array_.declaredLength : *state_.declaredLength;
  std::vector<double>& values = mz ? spectrum.mz : spectrum.intensity;
  try {
    array_.base64.finish(decoded_);
    // An empty array is written as empty text whatever the compression.
    const bool inflate = array_.compression == Compression::zlib && !decoded_.empty();
    // Inflation stops at the length the spectrum declares, so that a small
    // stream cannot expand without bound.
    if (inflate) inflateZlib(decoded_, inflated_, length * floatBytes(array_.width));
    // The uncompressed bytes are read straight from decoded_; inflated_ may then still hold an
    // earlier array and must not be used.
    readFloats(inflate ? inflated_ : decoded_, array_.width, values);
  } catch (const DecodeError& error) {
    throw errorHere(arrayName() + ": " + error.what());
  }
  // Catches truncated data and also surplus values in an uncompressed array, which no inflation
  // limit has stopped.
  if (values.size() != length) {
    throw errorHere(arrayName() + " has " + std::to_string(values.size()) + " values but the spectrum declares " +
                    std::to_string(length));
  }
  checkValues(values, mz);
}

void MzmlReader::checkValues(const std::vector<double>& values, bool mz) const {
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::string fault = mz ? peakMzFault(values[k]) : peakIntensityFault(values[k]);
    // Values are counted from 1 in the message, so index 0 is reported as value 1.
    if (!fault.empty()) throw errorHere(fault + " (value " + std::to_string(k + 1) + " of the " + arrayName() + ")");
  }
}

std::optional<std::size_t> MzmlReader::declaredLength(const char* attribute) const {
  std::string text;
  if (!xml_.attribute(attribute, text)) return std::nullopt;
  std::size_t length = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, length);
  // The whole text must be a plain unsigned number: "12 " stops before the end, "-1" does not
  // parse, and a number too large for size_t sets the error.
  if (error != std::errc() || stop != end || text.empty()) {
    throw errorHere("bad " + std::string(attribute) + " " + quoted(text));
  }
  // Checked here so that the length times the float size stays small later: 2^24 values of 8 bytes
  // are 2^27 bytes.
  if (length > maxArrayLength) {
    throw errorHere(std::string(attribute) + " " + text + " is above the " + std::to_string(maxArrayLength) +
                    " values this reader takes in one array");
  }
  return length;
}

// Anything but the m/z kind is called intensity, so this may be used only for arrays that
// wantsArray() has let through.
std::string MzmlReader::arrayName() const { return array_.kind == ArrayKind::mz ? "m/z array" : "intensity array"; }

Analyzer MzmlReader::analyzerOfSpectrum() const {
  // A Thermo filter string names the analyser of this scan, where a converted
  // hybrid file may list one configuration for the whole run.
  if (state_.filterAnalyzer) return *state_.filterAnalyzer;
  const std::string& ref = state_.configurationRef.empty() ? defaultConfiguration_ : state_.configurationRef;
  // Without any reference the analyzer is simply unknown, but a reference to a configuration that
  // was never read is an error.
  if (ref.empty()) return Analyzer::unknown;
  const auto configuration = configurations_.find(ref);
  if (configuration == configurations_.end()) {
    throw errorHere("instrument configuration " + quoted(ref) + " is not in the file");
  }
  return configuration->second;
}

// Inside a spectrum the message gives its id together with the position; outside one it gives the
// position alone. A line is preferred, and the byte is used when the failure has no line.
platform::InputError MzmlReader::xmlError() const {
  const XmlPullReader::Failure& failure = xml_.failure();
  if (failure.line > 0) {
    if (inSpectrum_) {
      return errorInSpectrum(fileName_, state_.id,
                             "malformed XML at line " + std::to_string(failure.line) + ": " + failure.text);
    }
    return errorAtLine(fileName_, static_cast<std::size_t>(failure.line), "malformed XML: " + failure.text);
  }
  if (inSpectrum_) {
    // A negative byte means that the position is not known, so it is left out of the message.
    const std::string place = failure.byte >= 0 ? " at byte " + std::to_string(failure.byte) : "";
    return errorInSpectrum(fileName_, state_.id, failure.text + place);
  }
  // This form needs a byte, so an unknown position is given as 0.
  return errorAtByte(fileName_, std::max(failure.byte, 0LL), failure.text);
}

// The place depends on inSpectrum_: the id of the spectrum while it is set, otherwise the byte
// offset of the XML reader. Code that moves the flag changes what the messages name.
platform::InputError MzmlReader::errorHere(const std::string& text) const {
  if (inSpectrum_) return errorInSpectrum(fileName_, state_.id, text);
  return errorAtByte(fileName_, xml_.byteOffset(), text);
}

}  // namespace msdata
