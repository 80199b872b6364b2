// The readers on real files: BSA1 from a hybrid ion trap-orbitrap (converted
// with one instrument configuration), the small pymzML examples, msstitch's
// Q Exactive spectra, Casanovo's sample spectra and proteins, and mokapot's
// human target-decoy database. SCORE_TEST_DATA names the directory that holds
// them; without it these tests fail rather than pass unseen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "msdata/fasta.h"
#include "msdata/spectrum_reader.h"
#include "test_support.h"

namespace {

// The path of `relative` under SCORE_TEST_DATA; empty, with a failure, when
// the variable is unset or the file is missing.
std::string realFile(const std::string& relative) {
  const char* root = std::getenv("SCORE_TEST_DATA");
  if (root == nullptr || *root == '\0') {
    ADD_FAILURE() << "SCORE_TEST_DATA is not set: it names the directory of the real test files";
    return "";
  }
  const std::string path = std::string(root) + "/" + relative;
  if (!std::filesystem::is_regular_file(path)) {
    ADD_FAILURE() << path << " is missing";
    return "";
  }
  return path;
}

const std::string kPymzml = "pymzml-2.6.1/tests/data/";

TEST(RealData, Bsa1HasItsMs2SpectraFromTheIonTrap) {
  const std::string path = realFile(kPymzml + "BSA1.mzML.gz");
  ASSERT_FALSE(path.empty());
  const auto reader = msdata::openSpectra(path);
  msdata::Spectrum spectrum;
  ASSERT_TRUE(reader->next(spectrum));
  EXPECT_EQ(spectrum.id, "spectrum=2442");
  EXPECT_EQ(spectrum.scan, "2442");  // from the spectrum= id
  EXPECT_EQ(spectrum.index, 0U);
  EXPECT_DOUBLE_EQ(spectrum.precursorMz, 457.723968505859);
  EXPECT_EQ(spectrum.charges, std::vector<int>{2});
  EXPECT_DOUBLE_EQ(spectrum.retentionTimeSeconds, 1503.96166992188);
  ASSERT_EQ(spectrum.mz.size(), 102U);  // defaultArrayLength
  // The spectrum's own "lowest observed m/z" and "base peak intensity".
  EXPECT_NEAR(spectrum.mz.front(), 147.290603637695, 1e-9);
  EXPECT_NEAR(*std::max_element(spectrum.intensity.begin(), spectrum.intensity.end()), 113.885513305664, 1e-4);
  std::size_t count = 1;
  std::size_t ionTrap = spectrum.analyzer == msdata::Analyzer::ionTrap ? 1 : 0;
  while (reader->next(spectrum)) {
    EXPECT_EQ(spectrum.index, count);
    EXPECT_EQ(spectrum.mz.size(), spectrum.intensity.size());
    ++count;
    if (spectrum.analyzer == msdata::Analyzer::ionTrap) ++ionTrap;
  }
  EXPECT_EQ(count, 1120U);
  EXPECT_EQ(reader->skippedOtherLevels(), 564U);
  EXPECT_EQ(ionTrap, count);  // "ITMS" filter strings, though the one configuration is an orbitrap
}

TEST(RealData, SmallPymzmlFilesReadToTheEnd) {
  struct Row {
    const char* file;
    std::size_t ms2;
    std::size_t skipped;
  };
  // The examples hold MS1 spectra and chromatograms only; the numpress arrays
  // are in chromatograms, which the reader passes over.
  const std::vector<Row> rows = {
      {"example.mzML", 0, 11},
      {"example.mzML.gz", 0, 11},
      {"example_invalid_obo_version.mzML", 0, 11},
      {"example_no_obo_version.mzML", 0, 11},
      {"Manuels_custom_ids.mzML", 0, 11},
      {"mini.chrom.mzML", 0, 0},
      {"mini.chrom.mzML.gz", 0, 0},
      {"mini_numpress.chrom.mzML", 0, 0},
      {"mini_numpress.chrom.mzML.gz", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = realFile(kPymzml + row.file);
    if (path.empty()) continue;
    const auto reader = msdata::openSpectra(path);
    EXPECT_EQ(msdata_test::readAll(*reader).size(), row.ms2);
    EXPECT_EQ(reader->skippedOtherLevels(), row.skipped);
  }
}

TEST(RealData, MsstitchSpectraAreAllFromTheOrbitrap) {
  const std::string path = realFile("msstitch-3.20/tests/base_fixtures/few_spectra.mzML");
  ASSERT_FALSE(path.empty());
  const auto reader = msdata::openSpectra(path);
  const auto spectra = msdata_test::readAll(*reader);
  ASSERT_EQ(spectra.size(), 177U);
  EXPECT_EQ(reader->skippedOtherLevels(), 74U);
  const msdata::Spectrum& first = spectra.front();
  EXPECT_EQ(first.id, "controllerType=0 controllerNumber=1 scan=10000");
  EXPECT_EQ(first.scan, "10000");
  EXPECT_DOUBLE_EQ(first.precursorMz, 563.301912369088);
  EXPECT_DOUBLE_EQ(first.precursorIntensity, 2.24791475e06);
  EXPECT_EQ(first.charges, std::vector<int>{2});
  EXPECT_DOUBLE_EQ(first.retentionTimeSeconds, 20.305512 * 60.0);
  ASSERT_EQ(first.mz.size(), 706U);                       // defaultArrayLength
  EXPECT_NEAR(first.mz.front(), 100.076362609863, 1e-9);  // "lowest observed m/z"
  for (const msdata::Spectrum& spectrum : spectra) {
    EXPECT_EQ(spectrum.analyzer, msdata::Analyzer::fourierTransform) << spectrum.id;  // "FTMS" filter strings
    EXPECT_EQ(spectrum.mz.size(), spectrum.intensity.size()) << spectrum.id;
  }
}

TEST(RealData, CasanovoSampleSpectra) {
  const std::string path = realFile("casanovo-5.2.1/sample_data/sample_preprocessed_spectra.mgf");
  ASSERT_FALSE(path.empty());
  const auto reader = msdata::openSpectra(path);
  const auto spectra = msdata_test::readAll(*reader);
  ASSERT_EQ(spectra.size(), 128U);
  const msdata::Spectrum& first = spectra.front();
  EXPECT_EQ(first.id, "0");
  EXPECT_EQ(first.scan, "F1:2478");
  EXPECT_DOUBLE_EQ(first.precursorMz, 451.25348);
  EXPECT_EQ(first.charges, std::vector<int>{2});
  EXPECT_DOUBLE_EQ(first.retentionTimeSeconds, 824.574);
  ASSERT_FALSE(first.mz.empty());
  EXPECT_DOUBLE_EQ(first.mz.front(), 63.994834899902344);
  EXPECT_DOUBLE_EQ(first.intensity.front(), 0.0611930787563324);
  for (const msdata::Spectrum& spectrum : spectra) {
    EXPECT_EQ(spectrum.mz.size(), spectrum.intensity.size()) << spectrum.id;
    EXPECT_FALSE(spectrum.mz.empty()) << spectrum.id;
  }
  EXPECT_EQ(spectra.back().id, "127");
}

TEST(RealData, CasanovoMouseProteins) {
  const std::string path = realFile("casanovo-5.2.1/sample_data/preprocessed_mouse.fasta");
  ASSERT_FALSE(path.empty());
  const auto proteins = msdata::readFasta(path);
  ASSERT_EQ(proteins.size(), 148U);
  EXPECT_EQ(proteins.front().accession, "Q8BTI8");
  EXPECT_EQ(proteins.front().description.substr(0, 43), "Serine/arginine repetitive matrix protein 2");
  EXPECT_EQ(proteins.front().sequence.substr(0, 10), "MYNGIGLPTP");
  EXPECT_EQ(proteins.back().accession, "P41105");
  EXPECT_TRUE(proteins.back().sequence.ends_with("RPTKSS"));
}

TEST(RealData, MokapotHumanTargetsAndDecoys) {
  const std::string path = realFile("mokapot-0.10.0/data/human_sp_td.fasta");
  ASSERT_FALSE(path.empty());
  const auto proteins = msdata::readFasta(path);
  ASSERT_EQ(proteins.size(), 40832U);
  EXPECT_EQ(proteins.front().accession, "Q6ZS62");
  EXPECT_EQ(proteins.front().sequence.substr(0, 10), "MESCSVAQAG");
  // Its own decoys keep their prefix before their target's accession, with which they pair.
  EXPECT_EQ(proteins.back().accession, "decoy_P29475");
}

}  // namespace
