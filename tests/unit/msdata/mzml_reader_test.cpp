/*
 * Checks the mzML reader on fixture files, on documents built as strings and on one generated
 * while it is read. Small builder functions nest into each other: a cvParam goes into a spectrum,
 * the spectrum into a whole document, so a test states just the part it is about. The document
 * then goes through a byte source into the reader, which is drained or stepped with next. Memory
 * sources need their string to outlive the reader. The later tests go beyond values and messages
 * to size limits, damaged gzip data, libxml2's error handler and the memory held during a long
 * read.
 */
#include "msdata/mzml_reader.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "msdata/byte_source.h"
#include "msdata/markup_limit.h"
#include "test_support.h"

namespace {

using msdata::Analyzer;
using msdata_test::ExpectedSpectrum;

// Serves both as the expected retention time of a spectrum without one and as a NaN peak value
// that the reader must refuse.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<msdata::SpectrumReader> fileReader(const std::string& path) {
  // The path is given twice: once as the name that starts each error message, once to open the
  // bytes.
  return std::make_unique<msdata::MzmlReader>(path, msdata::openFileSource(path));
}

// `document` must outlive the reader.
std::unique_ptr<msdata::SpectrumReader> memoryReader(const std::string& document) {
  // Errors from these documents start with "doc: ", and after that with a byte, a line or the
  // spectrum's id.
  return std::make_unique<msdata::MzmlReader>("doc", msdata::memorySource(document));
}

// An empty unit leaves the attribute out altogether, which is not the same input as an attribute
// with an empty value. The texts are inserted unescaped, so they must not hold quotes or markup.
std::string cv(const std::string& accession, const std::string& value = "", const std::string& unit = "") {
  return "<cvParam cvRef=\"MS\" accession=\"" + accession + "\" name=\"n\" value=\"" + value + "\"" +
         (unit.empty() ? "" : " unitAccession=\"" + unit + "\"") + "/>";
}

// The term MS:1000511 carries the MS level, here 2, the level whose spectra the reader returns.
const std::string kMs2 = cv("MS:1000511", "2");
const std::string kSelectedIon = "<selectedIon>" + cv("MS:1000744", "500.5") + "</selectedIon>";

// A spectrum `id` with `params`, a precursor with `ion` and no peak arrays.
std::string spectrum(const std::string& params, const std::string& ion = kSelectedIon, const std::string& id = "s") {
  return "<spectrum id=\"" + id + "\" index=\"0\" defaultArrayLength=\"0\">" + params +
         "<precursorList count=\"1\"><precursor><selectedIonList count=\"1\">" + ion +
         "</selectedIonList></precursor></precursorList></spectrum>";
}

// The header goes in front of the run, so parameter groups and instrument configurations are known
// before a spectrum refers to them. The list attributes are pasted behind the tag name and need
// their leading blank.
std::string mzml(const std::string& spectra, const std::string& header = "",
                 const std::string& listAttributes = " count=\"1\"") {
  return "<?xml version=\"1.0\"?>\n<mzML>" + header + "<run id=\"r\"><spectrumList" + listAttributes + ">" + spectra +
         "</spectrumList></run></mzML>\n";
}

// An MS2 spectrum whose scan start time has the unit attributes `unit`.
std::string timedSpectrum(const std::string& unit) {
  return spectrum(kMs2 + "<scanList><scan><cvParam cvRef=\"MS\" accession=\"MS:1000016\" value=\"1.5\"" + unit +
                  "/></scan></scanList>");
}

TEST(MzmlReader, ReadsEveryEncodingAndEverySourceOfTheAnalyzer) {
  // make_fixtures.py writes these spectra; its comments say what each one tests.
  const std::vector<ExpectedSpectrum> expected = {
      {"controllerType=0 controllerNumber=1 scan=4",
       "4",
       445.25,
       1234.5,
       {2},
       90.0,
       Analyzer::ionTrap,
       {100.5, 200.25, 300.125},
       {1.0, 2.0, 3.5}},
      {"scan=5", "5", 512.5, 0.0, {2, 3}, 95.0, Analyzer::fourierTransform, {150.0, 250.0}, {7.0, 8.0}},
      {"index=7", "7", 600.75, 0.0, {}, 12.5, Analyzer::ionTrap, {400.0}, {5.0}},
      {"sample=1 period=1 cycle=9 experiment=2", "", 700.5, 0.0, {3}, kNone, Analyzer::fourierTransform, {}, {}},
      {"controllerType=0 controllerNumber=1 scan=12", "12", 445.25, 0.0, {2}, 12.5, Analyzer::other, {1000.0}, {2.0}},
  };
  // The plain and the gzip file share one expected list, so compression must not change any value.
  for (const char* name : {"encodings.mzML", "encodings.mzML.gz"}) {
    SCOPED_TRACE(name);
    const auto reader = fileReader(msdata_test::fixture(name));
    msdata_test::expectSpectra(msdata_test::readAll(*reader), expected);
    EXPECT_EQ(reader->skippedOtherLevels(), 3U);  // MS1, MS3 and a spectrum without ms level
  }
}

TEST(MzmlReader, TakesTheScanFromTheNativeId) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"controllerType=0 controllerNumber=1 scan=4", "4"},
      {"spectrum=2458", "2458"},
      {"index=0", "0"},
      {"scan=4 spectrum=9 index=2", "4"},  // the vendor's own scan first
      {"spectrum=9 index=2", "9"},
      {"xscan=3 myindex=5", ""},  // only whole fields count
      {"scan= index=6", "6"},     // an empty value is none
      {"sample=1 period=1 cycle=9 experiment=2", ""},
  };
  for (const auto& [id, scan] : rows) {
    std::string document = mzml(spectrum(kMs2));
    // Swaps the 6 characters of the first id="s" for the row's native id. The reader is made only
    // afterwards, because it reads from this very string.
    document.replace(document.find("id=\"s\""), 6, "id=\"" + id + "\"");
    const auto reader = memoryReader(document);
    msdata::Spectrum read;
    // An ASSERT stops the test here, before the scan of a spectrum that was never filled is
    // compared.
    ASSERT_TRUE(reader->next(read)) << id;
    EXPECT_EQ(read.scan, scan) << id;
  }
}

TEST(MzmlReader, RefusesBadFilesNamingTheSpectrum) {
  struct Row {
    const char* file;
    std::string error;  // after "FILE: spectrum "ID": "
  };
  // Each of these files fails in the spectrum with scan=1, so the common prefix is added in the
  // loop and the rows hold only what differs.
  const std::vector<Row> rows = {
      {"profile.mzML", "profile spectrum; centroid the data first"},
      {"bad_base64.mzML", "m/z array: bad base64: character \"*\""},
      {"unequal_arrays.mzML", "intensity array has 2 values but the spectrum declares 3"},
      {"partial_float.mzML", "m/z array: decoded array of 10 bytes is no whole number of 32-bit floats"},
      {"bad_zlib.mzML", "intensity array: bad zlib data: incorrect header check"},
      {"numpress.mzML",
       "m/z array is encoded as \"MS-Numpress linear prediction compression\" (MS:1002312), which is not supported; "
       "convert with zlib or no compression and 32- or 64-bit floats"},
      {"no_compression_term.mzML", "m/z array names no compression (MS:1000574 zlib or MS:1000576 none)"},
      {"no_float_type.mzML", "intensity array names no float type (MS:1000521 or MS:1000523)"},
      {"no_selected_ion.mzML", "MS2 spectrum without a selected ion m/z (MS:1000744)"},
      {"negative_charge.mzML", "negative charge state \"-2\": only positive precursors are read"},
      {"millisecond_time.mzML",
       "scan start time in unit \"UO:0000028\"; expected second (UO:0000010) or minute (UO:0000031)"},
      {"unknown_configuration.mzML", "instrument configuration \"ic_missing\" is not in the file"},
      {"second_mz_array.mzML", "more than one m/z array"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = msdata_test::fixture(row.file);
    const auto reader = fileReader(path);
    EXPECT_EQ(msdata_test::errorOf([&] { msdata_test::readAll(*reader); }),
              path + ": spectrum \"controllerType=0 controllerNumber=1 scan=1\": " + row.error);
  }
}

TEST(MzmlReader, RefusesTruncatedAndEmptyFiles) {
  struct Row {
    const char* file;
    std::string pattern;  // after "FILE: "; see matchesPattern
  };
  // In a pattern "#" stands where a number goes and "*" where the text may vary, such as libxml2's
  // own wording.
  const std::vector<Row> rows = {
      {"truncated.mzML", "spectrum \"controllerType=0 controllerNumber=1 scan=1\": malformed XML at line #: *"},
      // Where the parser stands when the gzip data runs out depends on its read-ahead.
      {"truncated_stream.mzML.gz", "*truncated gzip data*"},
      {"truncated_trailer.mzML.gz",
       "spectrum \"controllerType=0 controllerNumber=1 scan=1\": truncated gzip data at byte #"},
      {"empty.mzML", "empty file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = msdata_test::fixture(row.file);
    const auto reader = fileReader(path);
    // The reader is created outside errorOf, so a failure to open the file would end the test
    // instead of passing for the expected error.
    const std::string error = msdata_test::errorOf([&] { msdata_test::readAll(*reader); });
    EXPECT_TRUE(msdata_test::matchesPattern(error, path + ": " + row.pattern)) << error;
  }
}

TEST(MzmlReader, RefusesBadDocumentsNamingThePlace) {
  struct Row {
    const char* name;
    std::string document;
    std::string pattern;  // see matchesPattern; "" when the document reads without error
  };
  // Each entity repeats the one before it eight times: a is 10 characters, b 80, c 640 and d 5120.
  // The reader refuses at the document type itself, before any of them is expanded.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE mzML [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]><mzML a=\"&d;\"/>";
  // The group carries both the MS level and MS:1000128, which marks profile data. The profile
  // error in its row therefore shows that terms are taken from the group as if they stood in the
  // spectrum.
  const std::string group = "<referenceableParamGroupList count=\"1\"><referenceableParamGroup id=\"g\">" + kMs2 +
                            cv("MS:1000128") + "</referenceableParamGroup></referenceableParamGroupList>";
  // A refused declaration is placed just behind its "<!". The XML declaration is 21 bytes long, so
  // the "<!" covers bytes 21 and 22 and the message says 23; after the 10 bytes of "<!-- c -->" it
  // says 12. The UTF-16 text gives its length of 10 because a plain C string would end at the
  // first zero byte. Errors inside a spectrum name its id, those outside one a byte or a line.
  const std::vector<Row> rows = {
      {"byte order mark, comments and instructions before the root",
       "\xef\xbb\xbf<?xml version='1.0' encoding='latin1'?><!-- not a <!DOCTYPE --><?pi x?>\n<mzML/>", ""},
      {"indexed mzML", "<indexedmzML><mzML/><indexList/></indexedmzML>", ""},
      {"an MS2 spectrum without peaks", mzml(spectrum(kMs2)), ""},
      {"terms from a parameter group", mzml(spectrum("<referenceableParamGroupRef ref=\"g\"/>"), group),
       "doc: spectrum \"s\": profile spectrum; centroid the data first"},
      {"document type", "<?xml version=\"1.0\"?><!DOCTYPE mzML><mzML/>",
       "doc: byte 23: document type and other <! declarations are not accepted in mzML"},
      {"entities that would expand to gigabytes", laughs,
       "doc: byte 23: document type and other <! declarations are not accepted in mzML"},
      {"document type after a comment", "<!-- c --><!DOCTYPE mzML><mzML/>",
       "doc: byte 12: document type and other <! declarations are not accepted in mzML"},
      {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><mzML/>",
       "doc: byte 38: only the encodings UTF-8, ISO-8859-1 and US-ASCII are accepted"},
      {"UTF-16 text", std::string("<\0?\0x\0m\0l\0", 10), "doc: byte 1: not an XML document in UTF-8 or ISO-8859-1"},
      {"UTF-16 byte order mark", "\xff\xfe<\0", "doc: byte 0: not an XML document in UTF-8 or ISO-8859-1"},
      {"text before the root", "hello <mzML/>", "doc: byte 0: not an XML document in UTF-8 or ISO-8859-1"},
      {"another root element", "<html/>", "doc: byte #: not an mzML document: the root element is \"html\""},
      {"tags that do not match", "<mzML>\n<run></mzML>", "doc: line 2: malformed XML: *mismatch*"},
      {"undefined entity", "<mzML>&x;</mzML>", "doc: line 1: malformed XML: *"},
      {"end inside a spectrum", "<mzML><run><spectrumList><spectrum id=\"s\"><cvParam",
       "doc: spectrum \"s\": malformed XML at line 1: *"},
      {"empty document", "", "doc: empty file"},
      {"blanks only", " \n", "doc: line #: malformed XML: *"},
      {"spectrum without id", mzml("<spectrum index=\"0\"/>"), "doc: byte #: spectrum without an id"},
      {"spectrum in a spectrum", mzml("<spectrum id=\"s\"><spectrum id=\"t\"/></spectrum>"),
       "doc: spectrum \"s\": spectrum inside a spectrum"},
      {"unknown parameter group", mzml(spectrum("<referenceableParamGroupRef ref=\"nope\"/>")),
       "doc: spectrum \"s\": referenceableParamGroup \"nope\" is not in the file"},
      {"parameter group in a parameter group",
       mzml("",
            "<referenceableParamGroupList><referenceableParamGroup id=\"g\"><referenceableParamGroupRef "
            "ref=\"g\"/></referenceableParamGroup></referenceableParamGroupList>"),
       "doc: byte #: referenceableParamGroupRef inside a referenceableParamGroup"},
      {"parameter group without id",
       mzml("",
            "<referenceableParamGroupList><referenceableParamGroup/>"
            "</referenceableParamGroupList>"),
       "doc: byte #: referenceableParamGroup without an id"},
      {"instrument configuration without id",
       mzml("", "<instrumentConfigurationList><instrumentConfiguration/></instrumentConfigurationList>"),
       "doc: byte #: instrumentConfiguration without an id"},
      {"bad ms level", mzml(spectrum(cv("MS:1000511", "two"))), "doc: spectrum \"s\": bad ms level \"two\""},
      {"bad selected ion m/z", mzml(spectrum(kMs2, "<selectedIon>" + cv("MS:1000744", "5OO") + "</selectedIon>")),
       "doc: spectrum \"s\": bad selected ion m/z \"5OO\""},
      {"zero selected ion m/z", mzml(spectrum(kMs2, "<selectedIon>" + cv("MS:1000744", "0") + "</selectedIon>")),
       "doc: spectrum \"s\": precursor m/z 0 is not positive"},
      {"bad charge state", mzml(spectrum(kMs2, "<selectedIon>" + cv("MS:1000041", "2+") + "</selectedIon>")),
       "doc: spectrum \"s\": bad charge state \"2+\""},
      {"bad precursor intensity", mzml(spectrum(kMs2, "<selectedIon>" + cv("MS:1000042", "lots") + "</selectedIon>")),
       "doc: spectrum \"s\": bad precursor intensity \"lots\""},
      {"bad scan start time",
       mzml(spectrum(kMs2 + "<scanList><scan>" + cv("MS:1000016", "1,5", "UO:0000010") + "</scan></scanList>")),
       "doc: spectrum \"s\": bad scan start time \"1,5\""},
      {"scan start time without unit", mzml(timedSpectrum("")),
       "doc: spectrum \"s\": scan start time in unit \"\"; expected second (UO:0000010) or minute (UO:0000031)"},
      {"scan start time in an unknown unit named only", mzml(timedSpectrum(" unitName=\"millisecond\"")),
       "doc: spectrum \"s\": scan start time in unit \"millisecond\"; expected second (UO:0000010) or minute "
       "(UO:0000031)"},
      {"scan start time in an unknown unit accession beside a known name",
       mzml(timedSpectrum(" unitAccession=\"UO:0000028\" unitName=\"second\"")),
       "doc: spectrum \"s\": scan start time in unit \"UO:0000028\"; expected second (UO:0000010) or minute "
       "(UO:0000031)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reader = memoryReader(row.document);
    const std::string error = msdata_test::errorOf([&] { msdata_test::readAll(*reader); });
    // An empty pattern means the document must read to its end, so it is compared with errorOf's
    // text for no exception.
    if (row.pattern.empty()) {
      EXPECT_EQ(error, "no error");
    } else {
      EXPECT_TRUE(msdata_test::matchesPattern(error, row.pattern)) << error;
      // libxml2 ends its messages with a line break, which must not reach the reader's one-line
      // error.
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

// Base64 of the values as little-endian doubles, zlib-compressed or not.
std::string base64Of(const std::vector<double>& values, bool zlib = false) {
  std::vector<unsigned char> bytes(values.size() * sizeof(double));
  // Copies the doubles in the host's byte order, which is little-endian only on a little-endian
  // machine.
  std::memcpy(bytes.data(), values.data(), bytes.size());
  if (zlib) {
    // compress changes size from the room available to the bytes written, and the vector is cut to
    // that before it replaces the plain bytes.
    uLongf size = compressBound(bytes.size());
    std::vector<unsigned char> packed(size);
    EXPECT_EQ(compress(packed.data(), &size, bytes.data(), bytes.size()), Z_OK);
    packed.resize(size);
    bytes = std::move(packed);
  }
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - k);
    std::uint32_t group = 0;
    // Missing bytes of the last group count as zero, so the group always fills 24 bits.
    for (std::size_t b = 0; b < 3; ++b) group = (group << 8U) | (b < n ? bytes[k + b] : 0U);
    // n bytes need n + 1 characters and the rest is padding. For the single byte 0x4D the group is
    // 0x4D0000: the top 6 bits are 19, "T", the next 16, "Q", and two "=" follow, giving "TQ==".
    for (std::size_t c = 0; c < 4; ++c) text += c <= n ? kAlphabet[(group >> (18U - 6U * c)) & 63U] : '=';
  }
  return text;
}

// The zlib flag only picks the compression term; the text must already have been made with the
// same flag in base64Of. The float term is fixed to 64 bits, as base64Of writes doubles.
// Attributes need a leading blank.
std::string arrayOf(const std::string& kind, const std::string& text, bool zlib = false,
                    const std::string& attributes = "") {
  return "<binaryDataArray" + attributes + ">" + cv("MS:1000523") + cv(zlib ? "MS:1000574" : "MS:1000576") + cv(kind) +
         "<binary>" + text + "</binary></binaryDataArray>";
}

// An MS2 spectrum `id` with these arrays, declaring `length` values.
std::string peaksSpectrum(const std::string& mzArray, const std::string& intensityArray, std::size_t length,
                          const std::string& id = "s", const std::string& params = kMs2) {
  return "<spectrum id=\"" + id + "\" index=\"0\" defaultArrayLength=\"" + std::to_string(length) + "\">" + params +
         "<precursorList><precursor><selectedIonList>" + kSelectedIon +
         "</selectedIonList></precursor></precursorList><binaryDataArrayList>" + mzArray + intensityArray +
         "</binaryDataArrayList></spectrum>";
}

// Takes the declared length from the m/z values, so the intensities must be as many unless a
// mismatch is wanted.
std::string peaksSpectrum(const std::vector<double>& mz, const std::vector<double>& intensity) {
  return peaksSpectrum(arrayOf("MS:1000514", base64Of(mz)), arrayOf("MS:1000515", base64Of(intensity)), mz.size());
}

TEST(MzmlReader, RefusesValuesThatCannotBeSearchedAndLengthsThatDisagree) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::string mz = arrayOf("MS:1000514", base64Of({100.0, 200.0}));
  const std::string intensity = arrayOf("MS:1000515", base64Of({1.0, 2.0}));
  // 2 MB of zeros in a zlib stream of a few kilobytes, for a spectrum of 2 values.
  const std::string bomb = arrayOf("MS:1000515", base64Of(std::vector<double>(std::size_t{1} << 18U), true), true);
  // A lambda called on the spot, so this is the finished element with the m/z 1e308. That is still
  // a finite double, and the reader lets it through.
  const std::string ion = [](const std::string& value) {
    return "<selectedIon>" + cv("MS:1000744", value) + "</selectedIon>";
  }("1e308");
  // Rewrites the declared length of a spectrum that has no arrays, so the length is judged by
  // itself, before any array is decoded.
  const auto declaring = [](const std::string& length) {
    std::string document = mzml(spectrum(kMs2));
    const std::string_view zero = "defaultArrayLength=\"0\"";
    // replace returns a reference to the local string. The lambda's deduced return type is a plain
    // std::string, so a copy leaves it; a reference return type would dangle.
    return document.replace(document.find(zero), zero.size(), "defaultArrayLength=\"" + length + "\"");
  };
  struct Row {
    const char* name;
    std::string document;
    std::string error;  // "no error" when it reads
  };
  // Values are counted from 1 in these messages. The inflate limit follows from the declared
  // length: 2 values of 8 bytes are 16 bytes. 1e308 minutes is finite, but 60 times that overflows
  // to infinity, so the check has to come after the conversion. In the row with one id twice the
  // second spectrum has level 1, so ids are compared for spectra that are passed over too.
  const std::vector<Row> rows = {
      {"NaN m/z", mzml(peaksSpectrum({100.0, kNone}, {1.0, 2.0})),
       "doc: spectrum \"s\": peak m/z nan is not finite (value 2 of the m/z array)"},
      {"infinite intensity", mzml(peaksSpectrum({100.0, 200.0}, {kInf, 2.0})),
       "doc: spectrum \"s\": peak intensity inf is not finite (value 1 of the intensity array)"},
      {"minus infinity m/z", mzml(peaksSpectrum({-kInf, 200.0}, {1.0, 2.0})),
       "doc: spectrum \"s\": peak m/z -inf is not finite (value 1 of the m/z array)"},
      {"negative m/z", mzml(peaksSpectrum({-5.0, 200.0}, {1.0, 2.0})),
       "doc: spectrum \"s\": peak m/z -5 is negative (value 1 of the m/z array)"},
      {"negative intensity", mzml(peaksSpectrum({100.0, 200.0}, {1.0, -2.0})),
       "doc: spectrum \"s\": peak intensity -2 is negative (value 2 of the intensity array)"},
      {"scan start time past any double in seconds",
       mzml(spectrum(kMs2 + "<scanList><scan>" + cv("MS:1000016", "1e308", "UO:0000031") + "</scan></scanList>")),
       "doc: spectrum \"s\": scan start time \"1e308\" minutes: retention time (s) inf is not finite"},
      {"a huge precursor m/z is the search's to refuse", mzml(spectrum(kMs2, ion)), "no error"},
      {"one id twice", mzml(spectrum(kMs2) + spectrum(cv("MS:1000511", "1"))),
       "doc: spectrum \"s\": a second spectrum of this id in the file"},
      {"fewer values than declared", mzml(peaksSpectrum(mz, intensity, 3)),
       "doc: spectrum \"s\": m/z array has 2 values but the spectrum declares 3"},
      {"more values than declared", mzml(peaksSpectrum(mz, intensity, 1)),
       "doc: spectrum \"s\": m/z array has 2 values but the spectrum declares 1"},
      {"an array's own length overrides the spectrum's",
       mzml(peaksSpectrum(mz, arrayOf("MS:1000515", base64Of({1.0, 2.0}), false, " arrayLength=\"2\""), 5, "s")),
       "doc: spectrum \"s\": m/z array has 2 values but the spectrum declares 5"},
      {"arrays without a declared length",
       mzml("<spectrum id=\"s\">" + kMs2 + "<binaryDataArrayList>" + mz + "</binaryDataArrayList></spectrum>"),
       "doc: spectrum \"s\": spectrum without a defaultArrayLength"},
      {"a declared length that is no number", declaring("-1"), "doc: spectrum \"s\": bad defaultArrayLength \"-1\""},
      {"a declared length past the limit", declaring("16777217"),
       "doc: spectrum \"s\": defaultArrayLength 16777217 is above the 16777216 values this reader takes in one array"},
      {"a zlib array that inflates past its spectrum", mzml(peaksSpectrum(mz, bomb, 2)),
       "doc: spectrum \"s\": intensity array: zlib data inflates past the 16 bytes of the values the spectrum "
       "declares"},
      {"no MS level: read as MS2", mzml(peaksSpectrum(mz, intensity, 2, "s", "")), "no error"},
      {"no MS level and no precursor: passed over",
       mzml("<spectrum id=\"s\" defaultArrayLength=\"2\">" + cv("MS:1000804") + "<binaryDataArrayList>" + mz +
            "</binaryDataArrayList></spectrum>"),
       "no error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reader = memoryReader(row.document);
    EXPECT_EQ(msdata_test::errorOf([&] { msdata_test::readAll(*reader); }), row.error);
  }
  // The spectrum without a level and with a precursor is read, the one without either is passed over.
  const std::string levels = mzml(peaksSpectrum(mz, intensity, 2, "s", "") +
                                  "<spectrum id=\"uv\" defaultArrayLength=\"0\">" + cv("MS:1000804") + "</spectrum>");
  const auto reader = memoryReader(levels);
  // A count of what came back is needed here, because the table above only shows that both kinds
  // read without error.
  EXPECT_EQ(msdata_test::readAll(*reader).size(), 1U);
  EXPECT_EQ(reader->skippedOtherLevels(), 1U);
}

TEST(MzmlReader, BoundsEveryPieceOfMarkupAndReadsLongTextWhole) {
  const std::size_t limit = msdata::maxMarkupBytes;
  // As long as the limit itself, so any tag, comment or section around it is over the limit by its
  // own delimiters.
  const std::string fill(limit, 'x');
  struct Row {
    const char* name;
    std::string document;
    std::string pattern;  // "" when it reads
  };
  // The first row meets the limit exactly: 9 characters before the value, limit - 12 in it and 3
  // behind. Messages give the start of the piece plus the limit: the comment starts at byte 6,
  // after "<mzML>", so 6 + 1048576 = 1048582. Text between tags is not markup and may be three
  // times as long.
  const std::vector<Row> rows = {
      {"an attribute at the limit", "<mzML a=\"" + fill.substr(0, limit - 12) + "\"/>", ""},
      {"an attribute past it", "<mzML a=\"" + fill + "\"/>",
       "doc: byte 1048576: tag longer than 1048576 bytes, the most this reader takes of one piece of markup"},
      {"a \">\" inside a quoted value does not end the tag", "<mzML a='>" + fill + "'/>",
       "doc: byte 1048576: tag longer than *"},
      {"a comment past it", "<mzML><!--" + fill + "--></mzML>", "doc: byte 1048582: comment longer than *"},
      {"an instruction past it", "<mzML><?pi " + fill + "?></mzML>",
       "doc: byte 1048582: processing instruction longer than *"},
      {"a CDATA section past it", "<mzML><![CDATA[" + fill + "]]></mzML>",
       "doc: byte 1048582: CDATA section longer than *"},
      {"many pieces each under it",
       "<mzML>" + std::string(4, 'x') +
           [&] {
             std::string pieces;
             // A comment adds 7 characters of delimiters, so each piece is limit - 1 long. Three
             // of them pass only if the count starts again with each piece.
             for (int k = 0; k < 3; ++k) pieces += "<!--" + fill.substr(0, limit - 8) + "-->";
             return pieces;
           }() +
           "</mzML>",
       ""},
      {"text far longer than it", "<mzML>" + fill + fill + fill + "</mzML>", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reader = memoryReader(row.document);
    const std::string error = msdata_test::errorOf([&] { msdata_test::readAll(*reader); });
    if (row.pattern.empty()) {
      EXPECT_EQ(error, "no error");
    } else {
      EXPECT_TRUE(msdata_test::matchesPattern(error, row.pattern)) << error;
    }
  }
}

// `text` as gzip data, in one stream that is flushed to a byte boundary after `split` bytes.
std::string gzipSplit(const std::string& text, std::size_t split, std::string& second) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(compressBound(text.size()) + 64, '\0');
  // Both calls work on the one stream, so they must run in document order; the second goes on from
  // the state the first left.
  const auto deflatePart = [&](std::size_t from, std::size_t to, int flush) {
    // The room is ample for the whole part, because deflate is called just once and must not stop
    // for lack of output space.
    std::string part(compressBound(to - from) + 64, '\0');
    // zlib declares next_in without const although deflate only reads from it, hence the cast.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + from));  // NOLINT
    stream.avail_in = static_cast<uInt>(to - from);
    stream.next_out = reinterpret_cast<Bytef*>(part.data());
    stream.avail_out = static_cast<uInt>(part.size());
    deflate(&stream, flush);
    // avail_out is what remains unused, so the difference is what deflate wrote.
    part.resize(part.size() - stream.avail_out);
    return part;
  };
  // A full flush ends on a byte boundary with everything so far written out, so all bytes before
  // the split can be restored from the first part alone.
  const std::string first = deflatePart(0, split, Z_FULL_FLUSH);
  // Z_FINISH writes the last block and the gzip trailer, without which the stream counts as
  // truncated.
  second = deflatePart(split, text.size(), Z_FINISH);
  deflateEnd(&stream);
  return first;
}

TEST(MzmlReader, NamesTheSpectrumAndTheByteOfDamagedGzipDataOnce) {
  // Spectra of 500 peaks, about 11 kB each, so that the damage lies far past the parser's read-ahead.
  std::string spectra;
  // 500 doubles are 4000 bytes and 5336 base64 characters, twice per spectrum.
  for (int k = 0; k < 40; ++k) {
    std::vector<double> mz(500);
    for (std::size_t p = 0; p < mz.size(); ++p)
      mz[p] = 100.0 + static_cast<double>(p * 7 + static_cast<std::size_t>(k));
    spectra += peaksSpectrum(arrayOf("MS:1000514", base64Of(mz)), arrayOf("MS:1000515", base64Of(mz)), mz.size(),
                             "scan=" + std::to_string(k));
  }
  const std::string document = mzml(spectra);
  // Near the end of spectrum 25: the parser is inside it when the good bytes run out.
  const std::size_t split = document.find("<spectrum id=\"scan=26\"") - 100;
  std::string rest;
  const std::string first = gzipSplit(document, split, rest);
  const msdata_test::TemporaryDirectory directory;
  struct Row {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  // After a full flush a block starts on a byte; 0x07 is a last block of the reserved type.
  const std::vector<Row> rows = {
      {"damaged.mzML.gz", first + "\x07" + rest, "bad gzip data: invalid block type"},
      {"cut.mzML.gz", first, "truncated gzip data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = directory.write(row.name, row.bytes);
    // The byte in the message counts the unpacked document, not the gzip file, which is why split
    // fits both rows. The exact comparison also ensures that the spectrum and the byte are named a
    // single time.
    EXPECT_EQ(msdata_test::errorOf([&] { msdata_test::readAll(*fileReader(path)); }),
              path + ": spectrum \"scan=25\": " + row.reason + " at byte " + std::to_string(split));
  }
}

TEST(MzmlReader, TakesTheTimeUnitByAccessionOrElseByName) {
  // The value is 1.5 throughout, so minutes give 1.5 * 60 = 90. An empty accession counts as none
  // and leaves the choice to the name.
  const std::vector<std::pair<std::string, double>> rows = {
      {" unitAccession=\"UO:0000010\"", 1.5},
      {" unitAccession=\"UO:0000031\"", 90.0},
      {" unitName=\"second\"", 1.5},
      {" unitName=\"minute\"", 90.0},
      {" unitAccession=\"\" unitName=\"minute\"", 90.0},
      {" unitAccession=\"UO:0000010\" unitName=\"minute\"", 1.5},  // the accession decides
  };
  for (const auto& [unit, seconds] : rows) {
    SCOPED_TRACE(unit);
    const std::string document = mzml(timedSpectrum(unit));
    const auto reader = memoryReader(document);
    msdata::Spectrum read;
    ASSERT_TRUE(reader->next(read));
    EXPECT_DOUBLE_EQ(read.retentionTimeSeconds, seconds);
  }
}

TEST(MzmlReader, ReadsEverySpectrumWhateverTheListsCount) {
  // Converters that drop or add spectra do not always mend the count.
  const std::string spectra =
      spectrum(kMs2) + spectrum(cv("MS:1000511", "1"), kSelectedIon, "t") + spectrum(kMs2, kSelectedIon, "u");
  // The lists claim too many, too few, none, or give no count at all, while the document stays at
  // three spectra.
  for (const char* attributes : {" count=\"3\"", " count=\"7\"", " count=\"1\"", " count=\"0\"", ""}) {
    SCOPED_TRACE(attributes);
    const std::string document = mzml(spectra, "", attributes);
    const auto reader = memoryReader(document);
    // Two of the three are MS2; the middle one, "t", has level 1 and appears in the skipped count
    // instead.
    EXPECT_EQ(msdata_test::readAll(*reader).size(), 2U);
    EXPECT_EQ(reader->skippedOtherLevels(), 1U);
  }
}

TEST(MzmlReader, ChargeZeroIsAChargeNotDetermined) {
  // The first ion has only charge 0 and must end with no charges. The second also lists 3 under
  // another term, and the 0 must not stay beside it.
  const std::string zero = "<selectedIon>" + cv("MS:1000744", "500") + cv("MS:1000041", "0") + "</selectedIon>";
  const std::string zeroAndThree =
      "<selectedIon>" + cv("MS:1000744", "500") + cv("MS:1000041", "0") + cv("MS:1000633", "3") + "</selectedIon>";
  const std::string document = mzml(spectrum(kMs2, zero) + spectrum(kMs2, zeroAndThree, "t"));
  const auto reader = memoryReader(document);
  // This name hides the spectrum function from here on, so the document has to be built before it.
  msdata::Spectrum spectrum;
  ASSERT_TRUE(reader->next(spectrum));
  EXPECT_TRUE(spectrum.charges.empty());
  ASSERT_TRUE(reader->next(spectrum));
  EXPECT_EQ(spectrum.charges, std::vector<int>{3});
}

TEST(MzmlReader, RepeatsItsErrorAfterAFailure) {
  // The first spectrum is good and the second adds the profile term, so the failure comes only
  // after one successful call.
  const std::string document = mzml(spectrum(kMs2) + spectrum(kMs2 + cv("MS:1000128"), kSelectedIon, "t"));
  const auto reader = memoryReader(document);
  msdata::Spectrum spectrum;
  ASSERT_TRUE(reader->next(spectrum));
  const std::string error = "doc: spectrum \"t\": profile spectrum; centroid the data first";
  EXPECT_EQ(msdata_test::errorOf([&] { reader->next(spectrum); }), error);
  // The parser is not resumed after a failure: the stored text is thrown again instead of a new
  // error or an end of file.
  EXPECT_EQ(msdata_test::errorOf([&] { reader->next(spectrum); }), error);
}

// Has the variadic form libxml2 asks of a generic error handler. It ignores the message and just
// adds one to the int behind context.
void countGenericError(void* context, const char* /*format*/, ...) { ++*static_cast<int*>(context); }

TEST(MzmlReader, PrintsNothingAndGivesTheCallersErrorHandlerBack) {
  int genericErrors = 0;
  // Installed before any reader exists, so the reader meets a handler that belongs to its caller.
  xmlSetGenericErrorFunc(&genericErrors, countGenericError);
  testing::internal::CaptureStderr();
  for (const char* file : {"truncated.mzML", "truncated_stream.mzML.gz", "bad_zlib.mzML"}) {
    const auto reader = fileReader(msdata_test::fixture(file));
    EXPECT_NE(msdata_test::errorOf([&] { msdata_test::readAll(*reader); }), "no error") << file;
  }
  // Needs a name of its own, as the memory source reads from this string while the reader runs.
  const std::string mismatch = "<mzML><run></mzML>";
  EXPECT_NE(msdata_test::errorOf([&] { msdata_test::readAll(*memoryReader(mismatch)); }), "no error");
  // This call also ends the capture, so it must run once, after the last reader is gone.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Function and context are checked apart, because restoring one without the other would call the
  // handler with a wrong pointer.
  EXPECT_EQ(xmlGenericError, &countGenericError);
  EXPECT_EQ(xmlGenericErrorContext, &genericErrors);
  EXPECT_EQ(genericErrors, 0);
  // The context points at a local variable, so libxml2's default handler must be back before the
  // test returns.
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

// An mzML document of `spectra` spectra of `peaks` peaks each, made as it is
// read, so the test holds no more of it than the reader asks for.
class GeneratedMzml final : public msdata::ByteSource {
 public:
  // Builds the text of one spectrum once, all but its id number, so making the next spectrum is a
  // short concatenation.
  GeneratedMzml(std::size_t spectra, std::size_t peaks) : spectra_(spectra) {
    // Uncompressed 64-bit zeros; base64 writes each 3 bytes as 4 characters.
    const std::size_t bytes = peaks * sizeof(double);
    // Zero bytes encode as "A". For 1000 peaks there are 8000 bytes: 2666 whole groups give 10664
    // characters, and the 2 bytes left over add "AAA=", 10668 in all.
    const std::string zeros = std::string(bytes / 3 * 4, 'A') + (bytes % 3 == 1   ? "AA=="
                                                                 : bytes % 3 == 2 ? "AAA="
                                                                                  : "");
    const std::string array = "<binaryDataArray>" + cv("MS:1000523") + cv("MS:1000576") + "%KIND%<binary>" + zeros +
                              "</binary></binaryDataArray>";
    std::string arrays = array + array;
    // Each replace removes the first placeholder still there, so the same search finds the m/z
    // array first and the intensity array next.
    arrays.replace(arrays.find("%KIND%"), 6, cv("MS:1000514"));
    arrays.replace(arrays.find("%KIND%"), 6, cv("MS:1000515"));
    spectrumTail_ = "\">" + kMs2 + "<precursorList><precursor><selectedIonList>" + kSelectedIon +
                    "</selectedIonList></precursor></precursorList><binaryDataArrayList>" + arrays +
                    "</binaryDataArrayList></spectrum>\n";
    // Put in front of the tail built above: its first quote closes the id, and the quote that
    // began the old tail now closes the declared length.
    spectrumTail_ = "\" defaultArrayLength=\"" + std::to_string(peaks) + spectrumTail_;
    pending_ = "<mzML><run><spectrumList>\n";
  }

  // Bytes of the document up to the end of spectrum `index` (from 0).
  [[nodiscard]] std::size_t endOfSpectrum(std::size_t index) const { return spectrumEnds_.at(index); }

 protected:
  // Hands out what is pending and makes more only when that is used up. A call that returns 0
  // marks the end of the document.
  int readSome(char* buffer, int size) noexcept override {
    // written_ runs through the spectra, then once more for the closing tags. After that it is
    // above spectra_, pending_ stays empty and the count is 0.
    while (pending_.empty() && written_ <= spectra_) {
      if (written_ == spectra_) {
        pending_ = "</spectrumList></run></mzML>\n";
      } else {
        pending_ = "<spectrum id=\"scan=" + std::to_string(written_) + spectrumTail_;
        // pending_ was empty, so offset_ is where this spectrum starts and adding its length gives
        // its end.
        spectrumEnds_.push_back(offset_ + pending_.size());
      }
      ++written_;
    }
    const std::size_t count = std::min(pending_.size(), static_cast<std::size_t>(size));
    pending_.copy(buffer, count);
    // What does not fit in the buffer stays for the next call, so a spectrum may be handed out
    // over many reads.
    pending_.erase(0, count);
    offset_ += count;
    return static_cast<int>(count);
  }

 private:
  std::size_t spectra_;
  // Pieces generated after the opening tags; one more than spectra_ once the closing tags are
  // made.
  std::size_t written_ = 0;
  // Bytes already handed to the reader; what lies in pending_ is not counted until it is copied
  // out.
  std::size_t offset_ = 0;
  // Everything that follows the number in a spectrum's id, the same for each spectrum.
  std::string spectrumTail_;
  std::string pending_;
  std::vector<std::size_t> spectrumEnds_;
};

TEST(MzmlReader, PullsTheDocumentAsItGoesAndHoldsOneSpectrum) {
  constexpr std::size_t kSpectra = 1500;
  constexpr std::size_t kPeaks = 1000;  // about 21 kB of text a spectrum, 32 MB in all
  // Leeway for what the parser may have asked for beyond a finished spectrum. It is about twelve
  // spectra, little beside the whole document.
  constexpr std::size_t kReadAhead = 256 * 1024;
  // Spread over 1500 spectra this is about 699 bytes each, while the decoded peaks of one spectrum
  // take 2 * 1000 * 8 = 16000. Small records such as ids fit in it, but kept peaks do not.
  constexpr std::size_t kHeapGrowth = 1024 * 1024;
  auto owned = std::make_unique<GeneratedMzml>(kSpectra, kPeaks);
  // Taken before the move. Moving the unique_ptr leaves the object in place, so the reference
  // still works while the reader owns it.
  const GeneratedMzml& source = *owned;
  msdata::MzmlReader reader("generated", std::move(owned));
  msdata::Spectrum spectrum;
  std::size_t heapAfterFirst = 0;
  std::size_t largestHeap = 0;
  for (std::size_t index = 0; index < kSpectra; ++index) {
    ASSERT_TRUE(reader.next(spectrum));
    ASSERT_EQ(spectrum.index, index);
    ASSERT_EQ(spectrum.mz.size(), kPeaks);
    // The parser has asked for no more than a little past the spectrum it returned.
    ASSERT_LE(source.delivered(), source.endOfSpectrum(index) + kReadAhead) << "spectrum " << index;
    // Bytes in use on the C library's heap, counted over the whole process and not just for the
    // reader.
    const std::size_t heap = mallinfo2().uordblks;
    // The first spectrum sets the baseline, because by then the parser and the reused spectrum
    // have allocated their buffers.
    if (index == 0) heapAfterFirst = heap;
    largestHeap = std::max(largestHeap, heap);
  }
  // The closing tags are read only in this call, and they must end the run without an extra
  // spectrum.
  EXPECT_FALSE(reader.next(spectrum));
  // Reading on does not pile up what earlier spectra held.
  EXPECT_LE(largestHeap, heapAfterFirst + kHeapGrowth);
}

}  // namespace
