/*
 * Checks how openSpectra picks a reader from a file's name, which paths it refuses, and how
 * damaged gzip input surfaces. Each test writes its inputs into a temporary directory, opens them
 * by path and pulls spectra with next() until it returns false or throws. The inputs are a
 * one-spectrum MGF text, two mzML fixtures copied under new names, and gzip data compressed in
 * memory.
 */
#include "msdata/spectrum_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The smallest input used here: 47 bytes and one spectrum without peaks, whose TITLE is expected
// back as its id.
const std::string kMgf = "BEGIN IONS\nTITLE=from mgf\nPEPMASS=500\nEND IONS\n";

// Binary mode keeps gzip bytes unchanged and the size exact. A file that cannot be opened gives an
// empty string, not an error.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` gzip-compressed, as gzip(1) writes it.
std::string gzipped(const std::string& text) {
  z_stream stream{};
  // 15 selects the largest window (32 KiB); adding 16 asks for a gzip header and trailer instead
  // of zlib's.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The bound is taken after deflateInit2 so that it covers the gzip wrapper; with that much room,
  // a single Z_FINISH call can complete the stream.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Drops the unused tail of the bound, which would otherwise follow the gzip trailer as zero
  // bytes.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(OpenSpectra, ChoosesTheReaderByTheNameInAnyCase) {
  const msdata_test::TemporaryDirectory directory;
  const std::string mzml = fileText(msdata_test::fixture("encodings.mzML"));
  const std::string gzippedMzml = fileText(msdata_test::fixture("encodings.mzML.gz"));
  struct Row {
    std::string name;
    std::string content;
    std::string firstId;
  };
  const std::vector<Row> rows = {
      {"a.mgf", kMgf, "from mgf"},
      {"b.MGF", kMgf, "from mgf"},
      {"c.mzML", mzml, "controllerType=0 controllerNumber=1 scan=4"},
      {"d.MZML", mzml, "controllerType=0 controllerNumber=1 scan=4"},
      {"e.mzML.gz", gzippedMzml, "controllerType=0 controllerNumber=1 scan=4"},
      {"f.mzml.GZ", gzippedMzml, "controllerType=0 controllerNumber=1 scan=4"},
      {"g.mgf.gz", gzipped(kMgf), "from mgf"},
      {"h.MGF.GZ", kMgf, "from mgf"},  // not compressed after all: read as it is
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reader = msdata::openSpectra(directory.write(row.name, row.content));
    msdata::Spectrum spectrum;
    ASSERT_TRUE(reader->next(spectrum));
    EXPECT_EQ(spectrum.id, row.firstId);
    // Read to the end, every byte of the file, compressed or not, is counted.
    while (reader->next(spectrum)) {
    }
    // The count is of bytes on disk, not of decompressed text: the g.mgf.gz row expects its
    // compressed size, the h.MGF.GZ row the plain 47.
    EXPECT_EQ(reader->fileBytesRead(), row.content.size());
  }
}

TEST(OpenSpectra, RefusesUnknownNamesAndFilesItCannotOpen) {
  const msdata_test::TemporaryDirectory directory;
  // The name ends in .mgf, so the refusal must come from its being a directory, not from its
  // extension.
  const std::string folder = (directory.path() / "folder.mgf").string();
  std::filesystem::create_directory(folder);
  const std::string missing = (directory.path() / "missing").string();
  struct Row {
    std::string path;
    std::string error;
  };
  const std::vector<Row> rows = {
      {directory.write("a.mzXML", kMgf), "unknown spectrum format (expected .mgf, .mgf.gz, .mzML or .mzML.gz)"},
      {directory.write("a.mzML.bz2", kMgf), "unknown spectrum format (expected .mgf, .mgf.gz, .mzML or .mzML.gz)"},
      {directory.write("mgf", kMgf), "unknown spectrum format (expected .mgf, .mgf.gz, .mzML or .mzML.gz)"},
      {missing + ".mgf", "cannot open: No such file or directory"},
      {missing + ".mzML", "cannot open: No such file or directory"},
      {missing + ".mzML.gz", "cannot open: No such file or directory"},
      {folder, "is a directory, not a spectrum file"},
      {directory.path().string(), "is a directory, not a spectrum file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(msdata_test::errorOf([&] { msdata::openSpectra(row.path); }), row.path + ": " + row.error);
  }
}

TEST(OpenSpectra, BadCompressedTextIsAnErrorNotAnEnd) {
  const msdata_test::TemporaryDirectory directory;
  const std::string whole = gzipped(kMgf + kMgf);
  // A gzip trailer takes 8 bytes, so cutting 12 also removes the last 4 bytes of compressed data.
  const std::string path = directory.write("cut.mgf.gz", whole.substr(0, whole.size() - 12));
  // Opening stays outside errorOf because it must succeed; the error is expected only while
  // reading.
  const auto reader = msdata::openSpectra(path);
  EXPECT_EQ(msdata_test::errorOf([&] {
              msdata::Spectrum spectrum;
              while (reader->next(spectrum)) {
              }
            }),
            path + ": truncated gzip data");
}

}  // namespace
