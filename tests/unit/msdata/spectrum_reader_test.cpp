#include "msdata/spectrum_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kMgf = "BEGIN IONS\nTITLE=from mgf\nPEPMASS=500\nEND IONS\n";

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OpenSpectra, ChoosesTheReaderByTheNameInAnyCase) {
  const msdata_test::TemporaryDirectory directory;
  const std::string mzml = fileText(msdata_test::fixture("encodings.mzML"));
  const std::string gzipped = fileText(msdata_test::fixture("encodings.mzML.gz"));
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
      {"e.mzML.gz", gzipped, "controllerType=0 controllerNumber=1 scan=4"},
      {"f.mzml.GZ", gzipped, "controllerType=0 controllerNumber=1 scan=4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reader = msdata::openSpectra(directory.write(row.name, row.content));
    msdata::Spectrum spectrum;
    ASSERT_TRUE(reader->next(spectrum));
    EXPECT_EQ(spectrum.id, row.firstId);
  }
}

TEST(OpenSpectra, RefusesUnknownNamesAndFilesItCannotOpen) {
  const msdata_test::TemporaryDirectory directory;
  const std::string folder = (directory.path() / "folder.mgf").string();
  std::filesystem::create_directory(folder);
  const std::string missing = (directory.path() / "missing").string();
  struct Row {
    std::string path;
    std::string error;
  };
  const std::vector<Row> rows = {
      {directory.write("a.mzXML", kMgf), "unknown spectrum format (expected .mgf, .mzML or .mzML.gz)"},
      {directory.write("a.mgf.gz", kMgf), "unknown spectrum format (expected .mgf, .mzML or .mzML.gz)"},
      {directory.write("mgf", kMgf), "unknown spectrum format (expected .mgf, .mzML or .mzML.gz)"},
      {missing + ".mgf", "cannot open: No such file or directory"},
      {missing + ".mzML", "cannot open: No such file or directory"},
      {missing + ".mzML.gz", "cannot open: No such file or directory"},
      {folder, "cannot open: Is a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(msdata_test::errorOf([&] { msdata::openSpectra(row.path); }), row.path + ": " + row.error);
  }
}

}  // namespace
