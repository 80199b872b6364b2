/*
 * Searches ideal spectra against a small index and checks ranking, charge handling, rejection and
 * isotope errors. Each spectrum goes through prepareQuery, which settles its outcome and charges,
 * and then through searchSpectrum with the fixture's index and scratch space. Tests change the
 * fixture's settings between these calls to move one limit at a time, without rebuilding the
 * index. A separate test covers the choice of fragment tolerance and bin width.
 */
#include "search/spectrum_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemistry/masses.h"
#include "chemistry/peptide.h"

namespace search {
namespace {

// A spectrum holding exactly the singly charged b and y ions of a peptide.
msdata::Spectrum theoreticalSpectrum(const std::string& residues, int charge, const SearchSettings& settings) {
  msdata::Spectrum spectrum;
  std::vector<double> b;
  std::vector<double> y;
  chemistry::appendFragmentIons(residues, 0, settings.modifications, {}, 1, b, y);
  // The y ions follow all the b ions, so the m/z values are not in ascending order over the whole
  // list.
  for (const double ion : b) spectrum.mz.push_back(ion);
  for (const double ion : y) spectrum.mz.push_back(ion);
  spectrum.intensity.assign(spectrum.mz.size(), 10.0);
  const double mass = chemistry::peptideNeutralMass(residues, 0, settings.modifications, {});
  // Charge changes only the precursor, not the fragments: LVNELTEFAK at about 1162.62 Da lies near
  // 582.32 for charge 2 and 388.55 for charge 3.
  spectrum.precursorMz = mass / charge + chemistry::protonMass;
  spectrum.charges = {charge};
  return spectrum;
}

class SpectrumSearch : public ::testing::Test {
 protected:
  SpectrumSearch() {
    settings_.digestion = {0, 5, 50};
    settings_.minPeptideMass = 100.0;
    // Fewer than the four candidates in the window of LVNELTEFAK, so the number scored and the
    // number kept differ.
    settings_.topK = 3;
    // Two isobaric peptides (the same residues in another order) and others.
    index_ = PeptideIndex::build({{"P1", "", "LVNELTEFAKGHTLLTEFAKSAMPLER"}, {"P2", "", "NELVLTEFAK"}}, settings_);
  }
  SearchSettings settings_;
  // Built once per test from the constructor's settings; later changes to settings_ reach the
  // query and the search, not the peptides held here.
  PeptideIndex index_;
  SearchScratch scratch_;
};

TEST_F(SpectrumSearch, TheTruePeptideRanksFirstAheadOfItsIsobaricNeighbour) {
  const Query query = prepareQuery(theoreticalSpectrum("LVNELTEFAK", 2, settings_), settings_);
  const SpectrumResult result = searchSpectrum(query, index_, settings_, scratch_);
  // The second match is read below, so the test has to stop here if there is none.
  ASSERT_GE(result.best.size(), 2U);
  const scoring::Match& first = result.best.front();
  EXPECT_EQ(index_.residues(index_.peptides()[first.peptide].sequence), "LVNELTEFAK");
  EXPECT_EQ(first.charge, 2);
  // Ten residues have nine bonds between them, each giving one b and one y ion: 9 + 9 = 18, every
  // peak of the spectrum.
  EXPECT_EQ(first.matchedPeaks, 18);
  EXPECT_GT(first.crossCorrelation, result.best[1].crossCorrelation);
  EXPECT_TRUE(std::is_sorted(result.best.begin(), result.best.end(), scoring::ranksBefore));
  // The window holds the two isobaric targets and their decoys.
  EXPECT_EQ(result.candidatesScored, 4U);
}

TEST_F(SpectrumSearch, UnknownChargesAreTriedAtTwoThreeAndFour) {
  msdata::Spectrum spectrum = theoreticalSpectrum("LVNELTEFAK", 3, settings_);
  // No charge is left to go by. The precursor near 388.55 then means about 775 Da at charge 2,
  // 1162.62 at 3 and 1550 at 4, and only charge 3 leads back to the peptide.
  spectrum.charges.clear();
  const Query query = prepareQuery(spectrum, settings_);
  EXPECT_EQ(query.charges, (std::vector<int>{2, 3, 4}));
  const SpectrumResult result = searchSpectrum(query, index_, settings_, scratch_);
  ASSERT_FALSE(result.best.empty());
  EXPECT_EQ(result.best.front().charge, 3);
}

TEST_F(SpectrumSearch, SpectraWithoutPrecursorOrWithTooFewPeaksAreNotSearched) {
  msdata::Spectrum spectrum = theoreticalSpectrum("LVNELTEFAK", 2, settings_);
  // The spectrum has 18 peaks: a minimum of 19 turns it away and one of 18 lets it through, so the
  // limit is inclusive.
  settings_.minPeaks = 19;
  EXPECT_EQ(prepareQuery(spectrum, settings_).outcome, SpectrumOutcome::tooFewPeaks);
  settings_.minPeaks = 18;
  EXPECT_EQ(prepareQuery(spectrum, settings_).outcome, SpectrumOutcome::searched);
  spectrum.precursorMz = std::numeric_limits<double>::quiet_NaN();
  const Query query = prepareQuery(spectrum, settings_);
  EXPECT_EQ(query.outcome, SpectrumOutcome::noPrecursor);
  // A query that was turned away may still be passed to the search; it comes back without matches.
  EXPECT_TRUE(searchSpectrum(query, index_, settings_, scratch_).best.empty());
}

TEST_F(SpectrumSearch, IsotopeErrorsFindAPrecursorPickedOnItsThirteenCPeak) {
  msdata::Spectrum spectrum = theoreticalSpectrum("SAMPLER", 2, settings_);
  // Half the spacing because the charge is 2: the m/z shift doubles into one whole isotope spacing
  // of neutral mass.
  spectrum.precursorMz += chemistry::isotopeSpacing / 2.0;
  // Without an allowance for isotope errors the shifted mass misses SAMPLER, and nothing else in
  // the index fits.
  EXPECT_TRUE(searchSpectrum(prepareQuery(spectrum, settings_), index_, settings_, scratch_).best.empty());
  settings_.maxIsotopeError = 3;
  const SpectrumResult result = searchSpectrum(prepareQuery(spectrum, settings_), index_, settings_, scratch_);
  ASSERT_FALSE(result.best.empty());
  EXPECT_EQ(index_.residues(index_.peptides()[result.best.front().peptide].sequence), "SAMPLER");
  // Up to three are allowed, yet the match reports the one that was actually needed.
  EXPECT_EQ(result.best.front().isotopeError, 1);
}

TEST(FragmentToleranceDefaults, FollowTheAnalyserUnlessGiven) {
  SearchSettings settings;
  msdata::Spectrum spectrum;
  spectrum.analyzer = msdata::Analyzer::fourierTransform;
  EXPECT_EQ(fragmentToleranceFor(spectrum, settings).text(), "20 ppm");
  EXPECT_EQ(binningFor(fragmentToleranceFor(spectrum, settings), settings).width, highResolutionBinning.width);
  // An analyser that is unknown or of another kind is treated as an ion trap, with the wide
  // tolerance and coarse bins.
  for (const msdata::Analyzer analyzer :
       {msdata::Analyzer::ionTrap, msdata::Analyzer::unknown, msdata::Analyzer::other}) {
    spectrum.analyzer = analyzer;
    EXPECT_EQ(fragmentToleranceFor(spectrum, settings).text(), "0.5 Da");
    EXPECT_EQ(binningFor(fragmentToleranceFor(spectrum, settings), settings).width, lowResolutionBinning.width);
  }
  // The spectrum still has the last analyser of the loop, which alone would give 0.5 Da, so the
  // given value takes precedence. The bins follow the tolerance, not the analyser: 0.02 Da selects
  // the fine ones.
  settings.fragmentTolerance = scoring::Tolerance{0.02, scoring::Tolerance::Unit::dalton};
  EXPECT_EQ(fragmentToleranceFor(spectrum, settings).text(), "0.02 Da");
  EXPECT_EQ(binningFor(*settings.fragmentTolerance, settings).width, highResolutionBinning.width);
}

}  // namespace
}  // namespace search
