/*
 * Runs whole searches on spectra and protein text held in memory, and checks the order, naming and
 * progress of the sources. HeldSpectra stands in for a file reader, and spectrumOf gives it ideal
 * spectra whose right answer is known. heldInputs joins two such sources with protein text into
 * the SearchInputs that runSearch consumes. The progress test drives SpectrumBatches alone, with
 * byte sizes chosen to fit what HeldSpectra reports.
 */
#include "search/search_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chemistry/masses.h"
#include "chemistry/peptide.h"
#include "platform/input_error.h"

namespace search {
namespace {

// Spectra held in memory: the search core needs no file to read from.
class HeldSpectra final : public msdata::SpectrumReader {
 public:
  explicit HeldSpectra(std::vector<msdata::Spectrum> spectra) : spectra_(std::move(spectra)) {}
  // Leaves the caller's spectrum untouched at the end and can be called again, returning false
  // each time.
  bool next(msdata::Spectrum& spectrum) override {
    if (next_ == spectra_.size()) return false;
    spectrum = spectra_[next_++];
    return true;
  }
  [[nodiscard]] std::size_t skippedOtherLevels() const override { return 0; }
  // As if each spectrum took ten bytes of its file.
  [[nodiscard]] std::uint64_t fileBytesRead() const override { return 10 * next_; }

 private:
  std::vector<msdata::Spectrum> spectra_;
  // Both the read position and the number of spectra handed out, from which fileBytesRead is
  // worked out.
  std::size_t next_ = 0;
};

// The singly charged b and y ions of a peptide, at precursor charge 2.
msdata::Spectrum spectrumOf(const std::string& id, const std::string& residues, const SearchSettings& settings) {
  msdata::Spectrum spectrum;
  spectrum.id = id;
  std::vector<double> b;
  std::vector<double> y;
  chemistry::appendFragmentIons(residues, 0, settings.modifications, {}, 1, b, y);
  spectrum.mz = b;
  spectrum.mz.insert(spectrum.mz.end(), y.begin(), y.end());
  // Equal intensities leave only the peak positions to tell one peptide from another.
  spectrum.intensity.assign(spectrum.mz.size(), 10.0);
  // The neutral mass is shared over two charges and one proton mass added: LVNELTEFAK, about
  // 1162.62 Da, gives 581.31 + 1.01 = 582.32.
  spectrum.precursorMz =
      chemistry::peptideNeutralMass(residues, 0, settings.modifications, {}) / 2 + chemistry::protonMass;
  spectrum.charges = {2};
  return spectrum;
}

// The readers are owned by the inputs and run through once, so each run needs a fresh set.
SearchInputs heldInputs(const SearchSettings& settings, const std::string& fasta) {
  SearchInputs inputs;
  inputs.spectra.push_back(
      {"first", std::make_unique<HeldSpectra>(std::vector<msdata::Spectrum>{spectrumOf("a", "LVNELTEFAK", settings)})});
  inputs.spectra.push_back(
      {"second", std::make_unique<HeldSpectra>(std::vector<msdata::Spectrum>{spectrumOf("b", "SAMPLER", settings)})});
  inputs.proteins = {"held.fasta", std::make_unique<std::istringstream>(fasta)};
  return inputs;
}

SearchSettings smallSettings() {
  SearchSettings settings;
  settings.digestion = {0, 5, 50};
  settings.minPeptideMass = 100.0;
  return settings;
}

TEST(RunSearch, SearchesSourcesInOrderUnderTheirNames) {
  const SearchSettings settings = smallSettings();
  HostBatchScorer scorer;
  const SearchReport report =
      runSearch(heldInputs(settings, ">P1\nLVNELTEFAKGHTLLTEFAK\n>P2\nNELVLTEFAKSAMPLER\n"), settings, scorer, {});
  EXPECT_EQ(report.files, (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(report.spectra.size(), 2U);
  const std::vector<std::pair<std::string, std::string>> expected{{"a", "LVNELTEFAK"}, {"b", "SAMPLER"}};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const SearchedSpectrum& spectrum = report.spectra[k];
    // The file is a position in report.files. It equals k only because each source holds a single
    // spectrum.
    EXPECT_EQ(spectrum.identity.file, k);
    EXPECT_EQ(spectrum.identity.id, expected[k].first);
    ASSERT_FALSE(spectrum.result.best.empty());
    // A match names a position in the index's peptides; that entry's sequence then leads to the
    // residues.
    const IndexedPeptide& best = report.index.peptides()[spectrum.result.best.front().peptide];
    EXPECT_EQ(report.index.residues(best.sequence), expected[k].second);
  }
}

TEST(RunSearch, BadProteinTextNamesItsSource) {
  const SearchSettings settings = smallSettings();
  HostBatchScorer scorer;
  try {
    // The text has no line starting with '>', so its first line is already wrong.
    runSearch(heldInputs(settings, "LVNELTEFAK\n"), settings, scorer, {});
    FAIL() << "a sequence before any header was taken";
  } catch (const platform::InputError& error) {
    // With start position 0, rfind can match only at the beginning: the message must open with
    // source and line, while the wording after them is free.
    EXPECT_EQ(std::string(error.what()).rfind("held.fasta: line 1: ", 0), 0U) << error.what();
  }
}

// How far the reading is: by the bytes of every source, a source finished
// counting whole; nothing when a size is not known.
TEST(SpectrumBatches, TellTheShareOfTheFilesRead) {
  const SearchSettings settings = smallSettings();
  // Makes new readers at each call, as SpectrumBatches uses them up. The first source reports 2 x
  // 10 = 20 bytes when read and the second 3 x 10 = 30, matching the sizes declared when
  // secondBytes is 30.
  const auto sources = [&](std::uint64_t secondBytes) {
    std::vector<SpectrumSource> spectra;
    spectra.push_back(
        {"first",
         std::make_unique<HeldSpectra>(std::vector<msdata::Spectrum>(2, spectrumOf("a", "LVNELTEFAK", settings))), 20});
    spectra.push_back(
        {"second",
         std::make_unique<HeldSpectra>(std::vector<msdata::Spectrum>(3, spectrumOf("b", "SAMPLER", settings))),
         secondBytes});
    return spectra;
  };
  SpectrumBatches known(sources(30));
  QueryBatch batch;
  EXPECT_EQ(known.fractionRead(), 0.0);
  ASSERT_TRUE(known.next(settings, batch));
  // The first batch ends with the first source: 20 of 50 bytes. The second batch brings the
  // remaining 30.
  EXPECT_EQ(known.fractionRead(), 0.4);
  ASSERT_TRUE(known.next(settings, batch));
  EXPECT_EQ(known.fractionRead(), 1.0);
  EXPECT_FALSE(known.next(settings, batch));

  // A size of 0 stands for unknown. One such source is enough to withhold the fraction, even
  // though the first source's size is known.
  SpectrumBatches unknown(sources(0));
  ASSERT_TRUE(unknown.next(settings, batch));
  EXPECT_EQ(unknown.fractionRead(), std::nullopt);
}

}  // namespace
}  // namespace search
