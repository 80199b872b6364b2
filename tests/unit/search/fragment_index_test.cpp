/*
 * Tests the fragment index that counts, for each peptide in a window, how many of its ions lie
 * near a spectrum's peaks, and the filter that keeps the best counted peptides. The counts are
 * bounded from below and above by a direct check of every ion. The selection is tested on small
 * tables of counters. Last, a whole search through the index is compared with one that scores its
 * window without it.
 */
#include "search/fragment_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chemistry/fragment_mz.h"
#include "chemistry/peptide.h"
#include "search/peptide_index.h"
#include "search/spectrum_search.h"

namespace search {
namespace {

// Enough random tryptic proteins that the index spans several buckets.
std::vector<msdata::Protein> randomProteins(std::size_t count, std::size_t length, unsigned seed) {
  static const std::string residues = "ACDEFGHIKLMNPQRSTVWY";
  // The generator is seeded by the caller, so the same arguments give the same proteins again. The
  // last test relies on this to build two indexes whose positions agree.
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, residues.size() - 1);
  std::vector<msdata::Protein> proteins;
  for (std::size_t p = 0; p < count; ++p) {
    std::string sequence;
    for (std::size_t k = 0; k < length; ++k) sequence += residues[pick(random)];
    proteins.push_back({"P" + std::to_string(p), "", sequence});
  }
  return proteins;
}

// Holds one index built with the index candidate path and a precursor window of 500 to either
// side. The settings must be filled in before the build, which reads them; each test gets its own
// fresh copy of both.
class FragmentIndexTest : public ::testing::Test {
 protected:
  FragmentIndexTest() {
    settings_.precursorWindow = DeltaMassWindow{-500.0, 500.0};
    settings_.candidatePath = CandidatePath::index;
    index_ = PeptideIndex::build(randomProteins(300, 400, 7), settings_);
  }

  // Ions of charges 1 to fragmentCharges of the peptide at `position`
  // within the tolerance of some peak, counted once per peak, each ion
  // checked alone; `slack` widens the tolerance.
  [[nodiscard]] int ionsNearPeaks(std::size_t position, const std::vector<double>& peaks,
                                  const scoring::Tolerance& tolerance, int fragmentCharges, double slack) const {
    const IndexedPeptide& peptide = index_.peptides()[position];
    std::vector<double> b;
    std::vector<double> y;
    chemistry::fragmentNeutralMasses(index_.residues(peptide.sequence), peptide.modifications, settings_.modifications,
                                     index_.ends(peptide.sequence), b, y);
    b.insert(b.end(), y.begin(), y.end());
    int hits = 0;
    for (const double mass : b) {
      // The range test uses the charge 1 m/z whatever the charge, so a fragment above highestMz at
      // charge 1 is left out even where its charge 2 ion would fall inside.
      const double singly = chemistry::fragmentMz(mass, 1);
      if (singly < FragmentIndex::lowestMz || singly > FragmentIndex::highestMz) continue;
      for (int charge = 1; charge <= fragmentCharges; ++charge) {
        const double ion = chemistry::fragmentMz(mass, charge);
        // The half width is taken at the peak, not at the ion, which matters for ppm: 20 ppm is
        // 0.02 at a peak of 1000.
        for (const double peak : peaks) hits += std::abs(peak - ion) <= tolerance.halfWidth(peak) + slack ? 1 : 0;
      }
    }
    return hits;
  }

  SearchSettings settings_;
  PeptideIndex index_;
};

TEST_F(FragmentIndexTest, CountsEveryIonNearAPeakAcrossBuckets) {
  const FragmentIndex& fragments = index_.fragments();
  ASSERT_FALSE(fragments.empty());
  // With more than two buckets' worth of peptides, the bucket edge used below is sure to exist in
  // this index.
  ASSERT_GT(index_.peptides().size(), 2 * FragmentIndex::peptidesPerBucket);
  // A window across a bucket's edge, and peaks of one of its peptides at
  // charges 1 and 2 among random ones.
  const std::size_t first = FragmentIndex::peptidesPerBucket - 3000;
  const std::size_t count = 9000;
  std::vector<double> b;
  std::vector<double> y;
  // Position first + 4000 is 1000 past the first bucket's edge, so the peptide expected to win is
  // counted after the crossing.
  const IndexedPeptide& chosen = index_.peptides()[first + 4000];
  chemistry::fragmentNeutralMasses(index_.residues(chosen.sequence), chosen.modifications, settings_.modifications,
                                   index_.ends(chosen.sequence), b, y);
  PreparedSpectrum peaks;
  for (const double mass : b) peaks.mz.push_back(chemistry::fragmentMz(mass, 1));
  for (const double mass : y) peaks.mz.push_back(chemistry::fragmentMz(mass, 2));
  std::mt19937 random(3);
  std::uniform_real_distribution<double> mz(100.0, 1900.0);
  for (int k = 0; k < 60; ++k) peaks.mz.push_back(mz(random));
  // The b, y and random peaks were appended one group after another, so they are put in ascending
  // order before the index sees them.
  std::sort(peaks.mz.begin(), peaks.mz.end());
  peaks.intensity.assign(peaks.mz.size(), 1.0);

  for (const scoring::Tolerance tolerance : {scoring::Tolerance{0.5, scoring::Tolerance::Unit::dalton},
                                             scoring::Tolerance{20.0, scoring::Tolerance::Unit::ppm}}) {
    SCOPED_TRACE(tolerance.text());
    std::vector<std::uint16_t> hits;
    // Gives one counter per position of the window, so hits[k] belongs to the peptide at first +
    // k.
    fragments.countHits(peaks, tolerance, 2, first, count, hits);
    ASSERT_EQ(hits.size(), count);
    int mostOthers = 0;
    for (std::size_t k = 0; k < count; ++k) {
      // Never one missed; more only by the float rounding margin.
      const int exact = ionsNearPeaks(first + k, peaks.mz, tolerance, 2, 0.0);
      // The slack of 0.005 on each side gives the upper bound, while the exact count above is the
      // lower one.
      const int widened = ionsNearPeaks(first + k, peaks.mz, tolerance, 2, 0.005);
      ASSERT_GE(hits[k], exact) << "position " << first + k;
      ASSERT_LE(hits[k], widened) << "position " << first + k;
      if (k != 4000) mostOthers = std::max<int>(mostOthers, hits[k]);
    }
    // The peptide whose ions were planted must beat the 8999 others outright; a tie fails.
    EXPECT_GT(hits[4000], mostOthers);
  }
}

TEST(MostHits, KeepsTheMostCountedTiesToTheLowerPosition) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> hits;
    std::size_t keep;
    std::vector<std::size_t> kept;  // positions, from 100
  };
  // Kept positions come back in ascending order, not by count, and a zero counter is never kept
  // even when there is room. For {2, 4, 2, 2, 4} and three places, both fours go in and the last
  // place falls to the first two, giving 100, 101 and 104. The counters 257 and 258 share their
  // high byte, so only the low byte ranks 258 ahead.
  const std::vector<Case> cases = {
      {"all fit", {3, 0, 5, 1}, 10, {100, 102, 103}},
      {"the most", {3, 0, 5, 1}, 2, {100, 102}},
      {"ties to the lower position", {2, 4, 2, 2, 4}, 3, {100, 101, 104}},
      {"a threshold taken whole", {2, 4, 2, 4}, 2, {101, 103}},
      {"none with a hit", {0, 0, 0}, 2, {}},
      {"keep nothing", {1, 2}, 0, {}},
      {"no candidate", {}, 4, {}},
      {"counts above a byte", {300, 256, 255, 511, 300}, 2, {100, 103}},
      {"a tie above a byte", {300, 256, 255, 511, 300}, 3, {100, 103, 104}},
      {"the low byte decides", {257, 258, 1, 65535}, 2, {101, 103}},
      {"fewer with a hit than kept", {0, 1, 0, 2}, 3, {101, 103}},
      {"ones taken whole where nought would be the threshold", {1, 0, 1, 0, 3}, 4, {100, 102, 104}},
      {"fewer counters than kept", {2, 1, 2}, 5, {100, 101, 102}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mostHits(c.hits, 100, c.keep), c.kept) << c.name;
  }
}

// The filter changes only which candidates get every score: a window it
// passes whole ranks as the window path does, and a narrow filter still
// finds a spectrum's own peptide.
TEST_F(FragmentIndexTest, FilteredWindowsRankAsTheWholeWindowDoes) {
  const IndexedPeptide& truth = index_.peptides()[20000];
  msdata::Spectrum spectrum;
  std::vector<double> b;
  std::vector<double> y;
  chemistry::appendFragmentIons(index_.residues(truth.sequence), truth.modifications, settings_.modifications,
                                index_.ends(truth.sequence), 1, b, y);
  spectrum.mz = b;
  spectrum.mz.insert(spectrum.mz.end(), y.begin(), y.end());
  std::sort(spectrum.mz.begin(), spectrum.mz.end());
  spectrum.intensity.assign(spectrum.mz.size(), 10.0);
  // A doubly charged ion has m/z (M + 2 protons) / 2, which is M / 2 plus one proton.
  spectrum.precursorMz = truth.neutralMass / 2 + chemistry::protonMass;
  spectrum.charges = {2};
  // Set before the settings are copied for the window search, so both searches keep the same
  // number of results.
  settings_.topK = 5;
  SearchScratch scratch;
  const Query query = prepareQuery(spectrum, settings_);

  SearchSettings whole = settings_;
  whole.candidatePath = CandidatePath::window;
  const PeptideIndex windowIndex = PeptideIndex::build(randomProteins(300, 400, 7), whole);
  // An index built for the window path carries no fragment index, which shows that the expected
  // ranking was reached without one.
  ASSERT_TRUE(windowIndex.fragments().empty());
  const SpectrumResult expected = searchSpectrum(query, windowIndex, whole, scratch);

  for (const int prefilter : {5, maxPrefilter}) {
    SCOPED_TRACE(prefilter);
    settings_.prefilter = prefilter;
    const SpectrumResult result = searchSpectrum(query, index_, settings_, scratch);
    // Even with a filter of 5 the number scored equals the window search's, so it counts the
    // window's candidates and not just those the filter lets through.
    EXPECT_EQ(result.candidatesScored, expected.candidatesScored);
    ASSERT_FALSE(result.best.empty());
    EXPECT_EQ(result.best.front().peptide, 20000U);
    // A filter of 5 may drop a runner-up that has few hits but a good score, so only the top
    // peptide is certain there. The full ranking is compared at the largest filter alone.
    if (prefilter == maxPrefilter) {
      ASSERT_EQ(result.best.size(), expected.best.size());
      for (std::size_t k = 0; k < expected.best.size(); ++k) {
        EXPECT_EQ(result.best[k].peptide, expected.best[k].peptide);
        EXPECT_EQ(result.best[k].crossCorrelation, expected.best[k].crossCorrelation);
      }
    }
  }
}

}  // namespace
}  // namespace search
