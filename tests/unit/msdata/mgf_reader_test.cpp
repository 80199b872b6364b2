/*
 * Checks the reading of MGF text into spectra, from single fields to errors and the reuse of a
 * spectrum object. Each case builds a new reader over a string stream and pulls spectra until the
 * end or an exception. Tables hold the input beside the expected spectra or the full error text.
 * Two further tests call next by hand, because they are about what a reader does between calls:
 * after an error, after the last spectrum, and with a spectrum object that was filled before.
 */
#include "msdata/mgf_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using msdata::Analyzer;
using msdata_test::ExpectedSpectrum;

// Stands for a retention time that the block does not give. NaN equals nothing, itself included,
// so a plain == cannot check it.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

msdata::MgfReader readerOf(const std::string& text) {
  // The reader takes over the stream through the unique_ptr, so the returned reader does not
  // depend on text staying alive.
  return msdata::MgfReader("x.mgf", std::make_unique<std::istringstream>(text));
}

TEST(MgfReader, ReadsEveryField) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<ExpectedSpectrum> spectra;
  };
  // The expected values run: id, scan, precursor m/z, precursor intensity, charges, retention
  // time, analyzer, peak m/z, peak intensities. A peak line without an intensity gets 1, as
  // "300.5" does. Repeated charges are kept once, so "2+,3+, 2+" gives 2 and 3. A key ends at its
  // first "=", so "title=a=b" has the title "a=b". An empty or absent title becomes "index=" and
  // the place counted from 0.
  const std::vector<Row> rows = {
      {"every key, unknown keys and extra peak columns",
       "BEGIN IONS\nTITLE=first spectrum\nPEPMASS=451.25348 1200.5\nCHARGE=2+\nRTINSECONDS=824.574\n"
       "SCANS=F1:2478\nSEQ=PEPTIDE\n100.5 10\n200.25 20.5 2+ annotation\nEND IONS\n",
       {{"first spectrum",
         "F1:2478",
         451.25348,
         1200.5,
         {2},
         824.574,
         Analyzer::unknown,
         {100.5, 200.25},
         {10, 20.5}}}},
      {"comments, blank lines, parameters before the block, CRLF",
       "# c\r\n; c\r\n! c\r\n/ c\r\n\r\nMASS=Monoisotopic\r\nBEGIN IONS\r\n  PEPMASS = 500 \r\n\r\n# c\r\n"
       "300.5\r\n\t400\t2\r\nEND IONS\r\n",
       {{"index=0", "", 500, 0, {}, kNone, Analyzer::unknown, {300.5, 400}, {1, 2}}}},
      {"charge lists and untitled spectra named by index",
       "BEGIN IONS\nPEPMASS=400\nCHARGE=2+ and 3+\nEND IONS\nBEGIN IONS\nTITLE=\nPEPMASS=500\nCHARGE=3\nEND IONS\n"
       "BEGIN IONS\nTITLE=t\nPEPMASS=600\nCHARGE=2+,3+, 2+\nEND IONS\n",
       {{"index=0", "", 400, 0, {2, 3}, kNone, Analyzer::unknown, {}, {}},
        {"index=1", "", 500, 0, {3}, kNone, Analyzer::unknown, {}, {}},
        {"t", "", 600, 0, {2, 3}, kNone, Analyzer::unknown, {}, {}}}},
      {"charge 0 is a charge not determined",
       "BEGIN IONS\nPEPMASS=400\nCHARGE=0\nEND IONS\nBEGIN IONS\nPEPMASS=500\nCHARGE=0+ and 2+\nEND IONS\n",
       {{"index=0", "", 400, 0, {}, kNone, Analyzer::unknown, {}, {}},
        {"index=1", "", 500, 0, {2}, kNone, Analyzer::unknown, {}, {}}}},
      {"lower-case markers and keys, no last line end, number spellings",
       "begin ions\ntitle=a=b\npepmass=+1e2\n1.5e2 +3\n.5 1E-3\nend ions",
       {{"a=b", "", 100, 0, {}, kNone, Analyzer::unknown, {150, 0.5}, {3, 0.001}}}},
      {"no spectra at all", "# only a comment\n\n", {}},
      {"CR-only line ends, as old Mac writers end them",
       "BEGIN IONS\rTITLE=a\rPEPMASS=500\r100 1\r\r200 2\rEND IONS\r"
       "BEGIN IONS\rPEPMASS=600\rEND IONS",
       {{"a", "", 500, 0, {}, kNone, Analyzer::unknown, {100, 200}, {1, 2}},
        {"index=1", "", 600, 0, {}, kNone, Analyzer::unknown, {}, {}}}},
      {"LF, CRLF and CR mixed in one file",
       "BEGIN IONS\r\nPEPMASS=500\n100 1\r200 2\r\nEND IONS\n",
       {{"index=0", "", 500, 0, {}, kNone, Analyzer::unknown, {100, 200}, {1, 2}}}},
      // A title is free text, not an id: the spectra are told apart by their place.
      {"one title twice",
       "BEGIN IONS\nTITLE=t\nPEPMASS=500\nEND IONS\nBEGIN IONS\nTITLE=t\nPEPMASS=600\nEND IONS\n",
       {{"t", "", 500, 0, {}, kNone, Analyzer::unknown, {}, {}},
        {"t", "", 600, 0, {}, kNone, Analyzer::unknown, {}, {}}}},
      {"zero m/z and zero intensity are values",
       "BEGIN IONS\nPEPMASS=500\n0 0\nEND IONS\n",
       {{"index=0", "", 500, 0, {}, kNone, Analyzer::unknown, {0}, {0}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto reader = readerOf(row.input);
    msdata_test::expectSpectra(msdata_test::readAll(reader), row.spectra);
    // MGF input has no spectra of other levels to pass over in these rows, so the count stays 0
    // even when a file holds several blocks.
    EXPECT_EQ(reader.skippedOtherLevels(), 0U);
  }
}

TEST(MgfReader, RefusesBadInputNamingTheLine) {
  struct Row {
    const char* name;
    std::string input;
    std::string error;
  };
  const std::string begin = "BEGIN IONS\nPEPMASS=500\n";
  // A fault inside a block names its own line; a block that is never closed or lacks PEPMASS names
  // the line of its BEGIN IONS. For the fault in a later block: two lines of begin and END IONS
  // are 1 to 3, begin again is 4 and 5, "1 2" is 6 and "3 x" is 7. Text quoted in a message has
  // control bytes escaped, so the byte 1 appears as \x01.
  const std::vector<Row> rows = {
      {"bad m/z", begin + "1.2.3 4\nEND IONS\n", "x.mgf: line 3: bad number \"1.2.3\" in peak line"},
      {"bad intensity", begin + "100 abc\nEND IONS\n", "x.mgf: line 3: bad number \"abc\" in peak line"},
      {"infinite intensity", begin + "100 inf\nEND IONS\n", "x.mgf: line 3: bad number \"inf\" in peak line"},
      {"nan m/z", begin + "nan 1\nEND IONS\n", "x.mgf: line 3: bad number \"nan\" in peak line"},
      {"m/z out of range", begin + "1e400 1\nEND IONS\n", "x.mgf: line 3: bad number \"1e400\" in peak line"},
      {"hex m/z", begin + "0x10 1\nEND IONS\n", "x.mgf: line 3: bad number \"0x10\" in peak line"},
      {"no END IONS", begin + "100 1\n", "x.mgf: line 1: BEGIN IONS without END IONS before the end of the file"},
      {"BEGIN IONS in a block", begin + "BEGIN IONS\n",
       "x.mgf: line 3: BEGIN IONS inside a block (END IONS missing before it)"},
      {"peak line outside a block", "\n100 200\n", "x.mgf: line 2: peak line outside BEGIN IONS ... END IONS"},
      {"END IONS outside a block", "END IONS\n", "x.mgf: line 1: END IONS without BEGIN IONS"},
      {"text outside a block", "hello\n", "x.mgf: line 1: unexpected text \"hello\" outside BEGIN IONS ... END IONS"},
      {"no PEPMASS", "BEGIN IONS\nTITLE=t\n100 1\nEND IONS\n", "x.mgf: line 1: BEGIN IONS block without PEPMASS"},
      {"bad PEPMASS", "BEGIN IONS\nPEPMASS=abc\n", "x.mgf: line 2: bad number \"abc\" in PEPMASS"},
      {"bad PEPMASS intensity", "BEGIN IONS\nPEPMASS=500 1x\n", "x.mgf: line 2: bad number \"1x\" in PEPMASS"},
      {"empty PEPMASS", "BEGIN IONS\nPEPMASS=\n", "x.mgf: line 2: empty PEPMASS"},
      {"zero PEPMASS", "BEGIN IONS\nPEPMASS=0\n", "x.mgf: line 2: precursor m/z 0 is not positive"},
      {"PEPMASS with three values", "BEGIN IONS\nPEPMASS=500 1 2\n",
       "x.mgf: line 2: PEPMASS \"500 1 2\" has more than an m/z and an intensity"},
      {"negative charge", begin + "CHARGE=2-\n",
       "x.mgf: line 3: negative charge \"2-\" in CHARGE: only positive precursors are read"},
      {"negative charge, sign first", begin + "CHARGE=2+ and -3\n",
       "x.mgf: line 3: negative charge \"-3\" in CHARGE: only positive precursors are read"},
      {"bad charge", begin + "CHARGE=two\n", "x.mgf: line 3: bad charge \"two\" in CHARGE"},
      {"empty CHARGE", begin + "CHARGE= and \n", "x.mgf: line 3: empty CHARGE"},
      {"bad retention time", begin + "RTINSECONDS=12s\n", "x.mgf: line 3: bad number \"12s\" in RTINSECONDS"},
      {"fault in a later block", begin + "END IONS\n" + begin + "1 2\n3 x\nEND IONS\n",
       "x.mgf: line 7: bad number \"x\" in peak line"},
      {"control bytes shown escaped", begin + "1\x01 2\n", "x.mgf: line 3: bad number \"1\\x01\" in peak line"},
      {"negative m/z", begin + "-100 1\nEND IONS\n", "x.mgf: line 3: peak m/z -100 is negative"},
      {"negative intensity", begin + "100 -0.5\nEND IONS\n", "x.mgf: line 3: peak intensity -0.5 is negative"},
      {"line numbers over CR-only line ends", "BEGIN IONS\rPEPMASS=500\r100 1\r2 x\rEND IONS\r",
       "x.mgf: line 4: bad number \"x\" in peak line"},
      {"empty file", "", "x.mgf: empty file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A reader that has failed stays failed, so each row needs its own.
    auto reader = readerOf(row.input);
    EXPECT_EQ(msdata_test::errorOf([&] { msdata_test::readAll(reader); }), row.error);
  }
}

TEST(MgfReader, RepeatsItsErrorAndKeepsEarlierSpectra) {
  auto reader = readerOf("BEGIN IONS\nPEPMASS=500\nEND IONS\nBEGIN IONS\n");
  msdata::Spectrum spectrum;
  ASSERT_TRUE(reader.next(spectrum));
  EXPECT_EQ(spectrum.id, "index=0");
  const std::string error = "x.mgf: line 4: BEGIN IONS without END IONS before the end of the file";
  EXPECT_EQ(msdata_test::errorOf([&] { reader.next(spectrum); }), error);
  // The second call has to throw the same text again. Returning false would look like a normal end
  // of the file to a caller that carries on after an exception.
  EXPECT_EQ(msdata_test::errorOf([&] { reader.next(spectrum); }), error);
}

TEST(MgfReader, ReusesTheCallersSpectrumWithoutLeftovers) {
  // The first block sets every optional field and a peak, and the second gives only PEPMASS.
  // Anything that next does not reset would show up in the second result.
  auto reader = readerOf(
      "BEGIN IONS\nTITLE=a\nSCANS=7\nPEPMASS=500 9\nCHARGE=2\nRTINSECONDS=5\n1 2\nEND IONS\n"
      "BEGIN IONS\nPEPMASS=600\nEND IONS\n");
  msdata::Spectrum spectrum;
  ASSERT_TRUE(reader.next(spectrum));
  // The same object is passed again on purpose; a new one would hide values left from the first
  // block.
  ASSERT_TRUE(reader.next(spectrum));
  msdata_test::expectSpectrum(spectrum, {"index=1", "", 600, 0, {}, kNone, Analyzer::unknown, {}, {}}, 1);
  EXPECT_FALSE(reader.next(spectrum));
  // The end is lasting: a further call returns false again and does not throw.
  EXPECT_FALSE(reader.next(spectrum));
}

}  // namespace
