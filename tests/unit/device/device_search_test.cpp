// The device path of the search on the host backend: its layout, the merge of
// slices, results equal to the host path's at any budget, and every tested
// runtime call's failure.

#include <gtest/gtest.h>

#include <cuda_host/fault_injection.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "chemistry/masses.h"
#include "chemistry/peptide.h"
#include "gpu/device_search/device_search.h"
#include "gpu/device_search/search_layout.h"
#include "gpu/kernels/device_buffer.h"

namespace device_search {
namespace {

using scoring::Match;

// The b and y ions of a peptide at charge 1, a few noise peaks, and its precursor at `charge`.
msdata::Spectrum spectrumOf(const std::string& residues, int charge, const search::SearchSettings& settings) {
  // The result has its m/z values unsorted: b ions, then y ions, then noise, and prepareQuery
  // receives them in that order. Charges are not filled in, so a test that wants a known charge
  // sets them itself.
  msdata::Spectrum spectrum;
  std::vector<double> b;
  std::vector<double> y;
  chemistry::appendFragmentIons(residues, 0, settings.modifications, {}, 1, b, y);
  spectrum.mz = b;
  spectrum.mz.insert(spectrum.mz.end(), y.begin(), y.end());
  for (const double noise : {150.05, 333.3, 612.7}) spectrum.mz.push_back(noise);
  // Intensities cycle from 10 to 16, which keeps the peaks from all weighing the same.
  for (std::size_t k = 0; k < spectrum.mz.size(); ++k) spectrum.intensity.push_back(10.0 + static_cast<double>(k % 7));
  const double mass = chemistry::peptideNeutralMass(residues, 0, settings.modifications, {});
  // Equals (mass + charge * proton) / charge. A neutral mass of 1000 at charge 2 gives 500 +
  // 1.00728 = 501.00728.
  spectrum.precursorMz = mass / charge + chemistry::protonMass;
  return spectrum;
}

// Gives each test its own settings, peptide index and prepared queries, small enough to score on
// the host as the reference. The index is built from the settings, so a test that changes how
// candidates are found has to build it again before scoring.
class DeviceSearch : public ::testing::Test {
 protected:
  DeviceSearch() {
    settings_.digestion = {1, 5, 40};
    settings_.minPeptideMass = 100.0;
    settings_.minPeaks = 5;
    settings_.maxIsotopeError = 1;
    settings_.topK = 2;
    settings_.precursorTolerance = {100.0, scoring::Tolerance::Unit::dalton};  // many candidates a spectrum
    index_ = search::PeptideIndex::build({{"P1", "", "LVNELTEFAKGHTLLTEFAKSAMPLERNELVLTEFAKMCWQNHRPEPTIDEKGGGGGR"},
                                          {"P2", "", "NELVLTEFAKDDDMMKAAAAAKWWWWWRLVNELTEFAK"}},
                                         settings_);
    // Unknown charges give three ranges per isotope error; the third spectrum
    // has too few peaks and the fourth no candidate at all.
    const char* peptides[] = {"LVNELTEFAK", "NELVLTEFAK", "GHTLLTEFAK", "SAMPLER"};
    for (const char* peptide : peptides)
      queries_.push_back(search::prepareQuery(spectrumOf(peptide, 2, settings_), settings_));
    // Three peaks are fewer than minPeaks, so this query is carried along but not searched. Both
    // arrays are cut alike because m/z and intensity belong together by position.
    msdata::Spectrum sparse = spectrumOf("LVNELTEFAK", 2, settings_);
    sparse.mz.resize(3);
    sparse.intensity.resize(3);
    // Inserting at position 2 puts the unsearched query between searched ones. From there on,
    // positions among the prepared queries and positions in queries_ differ by one, so code that
    // mixes them up fails. In the end there are six queries, five of them searched.
    queries_.insert(queries_.begin() + 2, search::prepareQuery(sparse, settings_));
    msdata::Spectrum alone = spectrumOf("LVNELTEFAK", 2, settings_);
    // At charge 1 this is a neutral mass near 149. The tolerance of 100 Da reaches about 249,
    // while even GGGGGR weighs about 459.
    alone.precursorMz = 150.0;  // below every peptide
    alone.charges = {1};
    queries_.push_back(search::prepareQuery(alone, settings_));
  }
  // Faults and the memory mode belong to the process and not to the fixture. Clearing them here
  // also covers a test that an ASSERT ended early.
  void TearDown() override {
    cuda_host::testing::clearFaults();
    cuda_host::testing::presentOwnMemory(false);
  }

  // Scores with the current index and settings, so it has to be called after a test has changed
  // them.
  std::vector<search::SpectrumResult> hostResults() {
    search::HostBatchScorer host;
    return host.score(queries_, index_, settings_);
  }

  search::SearchSettings settings_;
  search::PeptideIndex index_;
  std::vector<search::Query> queries_;
};

// Compares the stored bits: 0.0 and -0.0 count as different and two NaNs with the same bits as
// equal, the opposite of what == does.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares the count of scored candidates as well as the ranked matches, so a candidate that was
// skipped or scored twice shows even if it did not reach the list. An ASSERT here leaves only this
// helper, and the calling test goes on to its next case.
void expectSameResults(const std::vector<search::SpectrumResult>& expected,
                       const std::vector<search::SpectrumResult>& actual, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t s = 0; s < expected.size(); ++s) {
    EXPECT_EQ(actual[s].candidatesScored, expected[s].candidatesScored) << what << ", spectrum " << s;
    ASSERT_EQ(actual[s].best.size(), expected[s].best.size()) << what << ", spectrum " << s;
    for (std::size_t r = 0; r < expected[s].best.size(); ++r) {
      const scoring::Match& e = expected[s].best[r];
      const scoring::Match& a = actual[s].best[r];
      EXPECT_TRUE(a.peptide == e.peptide && a.charge == e.charge && a.isotopeError == e.isotopeError &&
                  a.matchedPeaks == e.matchedPeaks && sameBits(a.crossCorrelation, e.crossCorrelation) &&
                  sameBits(a.hyperscore, e.hyperscore))
          << what << ", spectrum " << s << ", rank " << r;
    }
  }
}

TEST_F(DeviceSearch, GroupListsEveryCandidateOnceAndEachRangeStaysContiguous) {
  const std::vector<PreparedQuery> prepared = prepareQueries(queries_, index_, settings_);
  ASSERT_EQ(prepared.size(), queries_.size() - 1);  // the sparse spectrum is not searched
  // The group is laid out from pointers into prepared, so that vector must not grow or go away
  // while they are in use.
  std::vector<const PreparedQuery*> members;
  for (const PreparedQuery& query : prepared) members.push_back(&query);
  const SpectrumGroup group = layoutGroup(members, queries_.data(), index_);

  // Sorted, and without equal neighbours, means strictly increasing: a peptide wanted by several
  // ranges is stored once.
  EXPECT_TRUE(std::is_sorted(group.peptides.begin(), group.peptides.end()));
  EXPECT_EQ(std::adjacent_find(group.peptides.begin(), group.peptides.end()), group.peptides.end());
  // These running totals are the offsets expected next. Peaks and ranges of successive spectra
  // must follow one another without gaps, so the group's totals can be checked against them after
  // the loop.
  std::uint64_t peaks = 0;
  std::uint64_t pairs = 0;
  std::size_t rangeNumber = 0;
  for (std::size_t s = 0; s < prepared.size(); ++s) {
    const kernels::DeviceSpectrum& spectrum = group.spectra[s];
    EXPECT_EQ(spectrum.firstPeak, peaks) << "spectrum " << s;
    peaks += static_cast<std::uint64_t>(spectrum.peakCount);
    EXPECT_EQ(spectrum.firstRange, static_cast<int>(rangeNumber));
    search::CandidateScratch scratch;
    // The host's own range function is the reference. It is given the query that prepared[s]
    // names, as s itself would be wrong after the skipped spectrum.
    const std::vector<search::CandidateRange> expected =
        search::candidateRanges(queries_[prepared[s].query], index_, settings_, scratch);
    ASSERT_EQ(spectrum.rangeCount, static_cast<int>(expected.size()));
    // Charges 2, 3 and 4 at isotope errors 0 and 1; the last spectrum has charge 1 alone.
    EXPECT_EQ(expected.size(), s + 1 == prepared.size() ? 2U : 6U);
    for (const search::CandidateRange& range : expected) {
      const GroupRange& laidOut = group.ranges[rangeNumber++];
      EXPECT_EQ(laidOut.charge, range.charge);
      EXPECT_EQ(laidOut.isotopeError, range.isotopeError);
      ASSERT_EQ(laidOut.peptideCount, range.peptides.count);
      // Index positions that follow one another stay neighbours in the sorted list, so a start and
      // a count describe a range. Ranges 4 to 6 and 6 to 8 would share the list 4 5 6 7 8,
      // starting at 0 and 2.
      for (std::uint64_t k = 0; k < laidOut.peptideCount; ++k) {
        EXPECT_EQ(group.peptides[laidOut.firstPeptide + k], range.peptides.first + k);
      }
      pairs += range.peptides.count;
    }
  }
  EXPECT_EQ(group.peakMz.size(), peaks);
  EXPECT_EQ(group.ranges.size(), rangeNumber);
  // A peptide counts once for each range that holds it. In the example of ranges 4 to 6 and 6 to 8
  // the counts are 1 1 2 1 1, and their sum 6 equals 3 + 3.
  EXPECT_EQ(std::accumulate(group.pairsOfPeptide.begin(), group.pairsOfPeptide.end(), std::uint64_t{0}), pairs);
  EXPECT_EQ(group.spectra.back().rangeCount, 2);
  EXPECT_EQ(group.ranges.back().peptideCount, 0U);  // the spectrum with no candidate keeps its empty ranges
}

TEST_F(DeviceSearch, SlicesCutThePeptideListAndHoldEachRowOfFragmentMasses) {
  const std::vector<PreparedQuery> prepared = prepareQueries(queries_, index_, settings_);
  std::vector<const PreparedQuery*> members;
  for (const PreparedQuery& query : prepared) members.push_back(&query);
  const SpectrumGroup group = layoutGroup(members, queries_.data(), index_);
  ASSERT_GE(group.peptides.size(), 3U);
  const std::size_t cut = group.peptides.size() / 2;
  std::uint64_t pairs = 0;
  // The two spans meet at the cut and cover the list exactly, so a range that crosses the cut must
  // be split between the slices without losing or repeating a pair.
  for (const Span span : {Span{0, cut}, Span{cut, group.peptides.size() - cut}}) {
    const PeptideSlice slice = layoutSlice(group, span.first, span.count, index_, settings_);
    // One offset more than there are peptides: row k runs from offset k to offset k + 1, and the
    // last row needs an end too.
    ASSERT_EQ(slice.fragmentOffsets.size(), span.count + 1);
    std::uint64_t firstPair = 0;
    for (std::size_t r = 0; r < slice.ranges.size(); ++r) {
      // A range's first pair is the sum of the peptide counts before it within this slice. Counts
      // of 2, 0 and 3 give 0, 2 and 2, and a pairCount of 5. A range without peptides in the slice
      // keeps its place and adds nothing.
      EXPECT_EQ(slice.ranges[r].firstPair, firstPair) << "range " << r;
      firstPair += static_cast<std::uint64_t>(slice.ranges[r].peptideCount);
    }
    EXPECT_EQ(slice.pairCount, firstPair);
    pairs += slice.pairCount;
    for (std::size_t k = 0; k < span.count; ++k) {
      const search::IndexedPeptide& peptide = index_.peptides()[slice.peptidePositions[k]];
      // Positions in the slice are those of the whole index, shifted into the list by the span's
      // start, so a match can name its peptide without knowing the slice.
      EXPECT_EQ(slice.peptidePositions[k], group.peptides[span.first + k]);
      std::vector<double> b;
      std::vector<double> y;
      chemistry::fragmentNeutralMasses(index_.residues(peptide.sequence), peptide.modifications,
                                       settings_.modifications, index_.ends(peptide.sequence), b, y);
      // A row stores the b masses first and the y masses after them. They are neutral masses,
      // without protons, which leaves the charge to the reader of the row.
      b.insert(b.end(), y.begin(), y.end());
      const std::vector<double> row(
          slice.fragmentMasses.begin() + static_cast<std::ptrdiff_t>(slice.fragmentOffsets[k]),
          slice.fragmentMasses.begin() + static_cast<std::ptrdiff_t>(slice.fragmentOffsets[k + 1]));
      EXPECT_EQ(row, b) << "row " << k;
    }
  }
  // Together the slices must hold as many pairs as the group counted before it was cut.
  EXPECT_EQ(pairs, std::accumulate(group.pairsOfPeptide.begin(), group.pairsOfPeptide.end(), std::uint64_t{0}));
}

TEST_F(DeviceSearch, PlannedSlicesFitTheBudgetAndATooSmallOneIsRefused) {
  const std::vector<PreparedQuery> prepared = prepareQueries(queries_, index_, settings_);
  const int capacity = search::rankedCapacity(settings_);
  for (const std::uint64_t budget : {std::uint64_t{60000}, std::uint64_t{200000}, std::uint64_t{1} << 30}) {
    // Planning has two levels. Spectra are gathered into groups first, then each group's peptide
    // list is cut into slices for what the group leaves of the budget. The spans returned here
    // index the prepared queries, not queries_.
    for (const Span groupSpan : planGroups(prepared, queries_.data(), capacity, budget)) {
      std::vector<const PreparedQuery*> members;
      for (std::size_t k = groupSpan.first; k < groupSpan.first + groupSpan.count; ++k) members.push_back(&prepared[k]);
      const SpectrumGroup group = layoutGroup(members, queries_.data(), index_);
      for (const Span sliceSpan : planSlices(group, capacity, budget)) {
        const PeptideSlice slice = layoutSlice(group, sliceSpan.first, sliceSpan.count, index_, settings_);
        // Group, slice and ion scratch are in memory together, so their sum is what has to fit.
        // The scratch is counted for the smallest number of pair threads; a plan that fits with
        // that many can still run.
        EXPECT_LE(groupBytes(group, capacity) + sliceBytes(slice) + ionScratchBytes(kMinPairThreads, slice.ionsPerPair),
                  budget);
      }
    }
  }
  // In 1000 bytes not even a single spectrum fits, and planning has to say so with an exception
  // instead of returning an empty plan.
  EXPECT_THROW(planGroups(prepared, queries_.data(), capacity, 1000), std::runtime_error);
}

TEST(MergeRanked, KeepsTheBestOfBothListsWhateverTheSlices) {
  auto match = [](std::size_t peptide, int charge, int isotope, double xcorr, double hyper) {
    scoring::Match m;
    m.peptide = peptide;
    m.charge = charge;
    m.isotopeError = isotope;
    m.crossCorrelation = xcorr;
    m.hyperscore = hyper;
    return m;
  };
  // Ties on both scores fall to the peptide, then charge, then isotope error.
  const std::vector<scoring::Match> all = {match(7, 2, 0, 1.0, 5.0), match(3, 3, 0, 1.0, 5.0),
                                           match(3, 2, 1, 1.0, 5.0), match(3, 2, 0, 1.0, 5.0),
                                           match(1, 2, 0, 0.5, 9.0), match(2, 2, 0, 1.0, 6.0)};
  // Cross-correlation decides first: peptide 1 comes last with 0.5 although its hyperscore of 9 is
  // the highest. Among those at 1.0 the hyperscore of 6 puts peptide 2 in front. The other four
  // tie on both scores, so peptide 3 comes before 7, and its three entries are ordered by charge
  // and isotope error.
  const std::vector<std::size_t> expectedOrder = {2, 3, 3, 3, 7, 1};
  for (const int capacity : {3, 6, 10}) {  // 10: more room than candidates
    // The cut goes from 0 to the full length, so both an empty first list and an empty second one
    // are merged.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
      std::vector<scoring::Match> kept;
      mergeRanked(kept, capacity, std::span<const scoring::Match>(all.data(), cut));
      std::sort(kept.begin(), kept.end(), scoring::ranksBefore);  // a slice's list comes ranked
      mergeRanked(kept, capacity, std::span<const scoring::Match>(all.data() + cut, all.size() - cut));
      // The list is trimmed to the capacity but not padded: capacity 3 keeps three matches,
      // capacity 10 all six.
      ASSERT_EQ(kept.size(), std::min<std::size_t>(static_cast<std::size_t>(capacity), all.size()));
      for (std::size_t r = 0; r < kept.size(); ++r) EXPECT_EQ(kept[r].peptide, expectedOrder[r]) << "rank " << r;
      // With capacity 3 there is no fourth match to look at. With more room, ranks 1 to 3 are the
      // entries of peptide 3, which differ in charge and isotope error alone.
      if (kept.size() >= 4) {
        EXPECT_EQ(kept[1].charge, 2);
        EXPECT_EQ(kept[1].isotopeError, 0);
        EXPECT_EQ(kept[2].isotopeError, 1);
        EXPECT_EQ(kept[3].charge, 3);
      }
    }
  }
}

// On a device that shares the host's memory, as the host backend does, the
// kernels read the host's arrays in place and nothing is copied; on one
// with memory of its own every input is copied.
TEST_F(DeviceSearch, GivesTheHostPathsResultsBitForBitAtAnyBudget) {
  // The host's results do not depend on budget or memory mode, so one reference serves all six
  // combinations.
  const std::vector<search::SpectrumResult> expected = hostResults();
  // Comparing empty lists would prove nothing, so the first spectrum must have a match.
  ASSERT_FALSE(expected[0].best.empty());
  for (const bool ownMemory : {false, true}) {
    cuda_host::testing::presentOwnMemory(ownMemory);
    // With a budget of 0 the scorer takes the size from the runtime's free-memory query. 1 MiB is
    // a fixed amount, and the last value forces the work into many small launches.
    for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{1} << 20, std::uint64_t{22300}}) {
      const std::string what = "budget " + std::to_string(budget) + (ownMemory ? ", own memory" : ", in place");
      DeviceBatchScorer device(budget);
      expectSameResults(expected, device.score(queries_, index_, settings_), what);
      if (budget == 22300) {  // a spectrum's bins and a few candidates at a time
        // At this budget a group holds one spectrum, which makes five groups for the six queries,
        // and on average at least three slices for each.
        EXPECT_EQ(device.transfers().spectrumGroups, queries_.size() - 1) << what;
        EXPECT_GE(device.transfers().peptideSlices, 3 * device.transfers().spectrumGroups) << what;
      }
      // The two counters tell the modes apart: bytes are either copied to the device or read where
      // they are, and the counter of the other mode has to stay at zero.
      if (ownMemory) {
        EXPECT_GT(device.transfers().bytesToDevice, 0U) << what;
        EXPECT_EQ(device.transfers().bytesReadInPlace, 0U) << what;
      } else {
        EXPECT_EQ(device.transfers().bytesToDevice, 0U) << what;
        EXPECT_GT(device.transfers().bytesReadInPlace, 0U) << what;
      }
      // A second batch reuses the arrays the first left, and owes them nothing.
      expectSameResults(expected, device.score(queries_, index_, settings_), what + ", again");
    }
  }
}

// SEARCH_TOP_K's threads share SEARCH_PAIRS's ion scratch, a slot each: with
// fewer slots than spectra they take the spectra in turn, write no slot
// beyond pairThreads, and rank as they do with a slot a spectrum.
TEST_F(DeviceSearch, TopKThreadsTakeTheSpectraInTurnWithinTheIonScratch) {
  const std::vector<PreparedQuery> prepared = prepareQueries(queries_, index_, settings_);
  std::vector<const PreparedQuery*> members;
  for (const PreparedQuery& query : prepared) members.push_back(&query);
  const SpectrumGroup group = layoutGroup(members, queries_.data(), index_);
  // One slice over the whole peptide list, so the kernels see all candidates in one launch and
  // nothing has to be merged afterwards.
  const PeptideSlice slice = layoutSlice(group, 0, group.peptides.size(), index_, settings_);
  const std::size_t spectra = group.spectra.size();
  ASSERT_GT(spectra, 2U);
  const int capacity = search::rankedCapacity(settings_);
  // A slot is the room for the ions of one pair, counted in doubles. Thread t owns the doubles
  // from t * slot up to (t + 1) * slot.
  const std::size_t slot = static_cast<std::size_t>(slice.ionsPerPair);
  // A negative value that no ion calculation yields, so a slot still filled with it has not been
  // written.
  const double untouched = -12345.0;
  struct Ranked {
    std::vector<int> sizes;
    std::vector<Match> matches;
  };
  // Runs both kernels with the given number of scratch slots and returns the ranked lists. All
  // arrays are created anew for each call, so the second run cannot pick up results of the first.
  const auto rankWith = [&](std::uint64_t threads) {
    kernels::DeviceArray<kernels::DeviceSpectrum> deviceSpectra(spectra, "spectra");
    kernels::DeviceArray<double> peakMz(group.peakMz.size(), "m/z");
    kernels::DeviceArray<double> peakIntensity(group.peakIntensity.size(), "intensities");
    kernels::DeviceArray<double> bins(group.bins.size(), "bins");
    kernels::DeviceArray<kernels::DeviceRange> ranges(slice.ranges.size(), "ranges");
    kernels::DeviceArray<std::uint64_t> offsets(slice.fragmentOffsets.size(), "offsets");
    kernels::DeviceArray<double> masses(slice.fragmentMasses.size(), "masses");
    kernels::DeviceArray<std::uint64_t> positions(slice.peptidePositions.size(), "positions");
    kernels::DeviceArray<double> pairs(slice.pairCount, "pairs");
    // Two slots beyond the threads' own, to see that none is written.
    kernels::DeviceArray<double> scratch((threads + 2) * slot, "scratch");
    // A table with one row of capacity matches for each spectrum. The sizes array tells how many
    // entries of a row are filled.
    kernels::DeviceArray<Match> ranked(spectra * static_cast<std::size_t>(capacity), "ranked");
    kernels::DeviceArray<int> sizes(spectra, "sizes");
    deviceSpectra.upload(group.spectra);
    peakMz.upload(std::span<const double>(group.peakMz));
    peakIntensity.upload(std::span<const double>(group.peakIntensity));
    bins.upload(std::span<const double>(group.bins));
    ranges.upload(slice.ranges);
    offsets.upload(slice.fragmentOffsets);
    masses.upload(std::span<const double>(slice.fragmentMasses));
    positions.upload(slice.peptidePositions);
    scratch.upload(std::vector<double>((threads + 2) * slot, untouched));
    const kernels::SearchLaunchArrays arrays{.spectra = deviceSpectra.get(),
                                             .spectrumCount = static_cast<int>(spectra),
                                             .peakMz = peakMz.get(),
                                             .peakIntensity = peakIntensity.get(),
                                             .bins = bins.get(),
                                             .ranges = ranges.get(),
                                             .rangeCount = static_cast<int>(slice.ranges.size()),
                                             .fragmentOffsets = offsets.get(),
                                             .fragmentMasses = masses.get(),
                                             .peptidePositions = positions.get(),
                                             .peptideCount = static_cast<int>(slice.peptidePositions.size()),
                                             .pairCount = slice.pairCount,
                                             .pairThreads = threads,
                                             .ionScratch = scratch.get(),
                                             .ionsPerThread = slice.ionsPerPair,
                                             .pairCrossCorrelations = pairs.get(),
                                             .ranked = ranked.get(),
                                             .rankedSizes = sizes.get(),
                                             .rankedCapacity = capacity};
    const dim3 block(kernels::kSearchBlockWidth);
    // This launch is sized by the number of slots and the next one by the number of spectra. With
    // one slot and five spectra, ranking therefore has more threads than slots, which is the
    // situation under test. The pair scores have to be written before they are ranked, so the
    // order of the two launches matters.
    EXPECT_EQ(
        kernels::launchSEARCH_PAIRS(dim3(static_cast<unsigned>(kernels::searchBlocksFor(threads))), block, arrays),
        cudaSuccess);
    EXPECT_EQ(
        kernels::launchSEARCH_TOP_K(dim3(static_cast<unsigned>(kernels::searchBlocksFor(spectra))), block, arrays),
        cudaSuccess);
    // Launches are asynchronous in CUDA, and an error while a kernel runs may surface only here,
    // so this status is checked before results are read.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<double> left((threads + 2) * slot);
    scratch.download(left);
    // Looks at the two spare slots behind those in use. With one thread that is the range from
    // slot to 3 * slot.
    EXPECT_TRUE(std::all_of(left.begin() + static_cast<std::ptrdiff_t>(threads * slot), left.end(),
                            [&](double value) { return value == untouched; }))
        << threads << " threads";
    Ranked result{std::vector<int>(spectra), std::vector<Match>(spectra * static_cast<std::size_t>(capacity))};
    sizes.download(result.sizes);
    ranked.download(result.matches);
    return result;
  };
  // A single slot makes the spectra take their turns one after another; the next call gives each
  // spectrum its own slot and serves as the reference.
  const Ranked alone = rankWith(1);
  const Ranked each = rankWith(spectra);
  ASSERT_EQ(alone.sizes, each.sizes);
  // With one match at most there would be no ranking to compare, so some spectrum must have at
  // least two.
  ASSERT_GT(*std::max_element(each.sizes.begin(), each.sizes.end()), 1);
  for (std::size_t s = 0; s < spectra; ++s) {
    for (int r = 0; r < each.sizes[s]; ++r) {
      // Rows are capacity entries apart: with capacity 4, rank 1 of spectrum 2 would be entry 9.
      // Entries from the size onwards are not compared, since the sizes do not count them as
      // results.
      const Match& a = alone.matches[s * static_cast<std::size_t>(capacity) + static_cast<std::size_t>(r)];
      const Match& e = each.matches[s * static_cast<std::size_t>(capacity) + static_cast<std::size_t>(r)];
      EXPECT_TRUE(a.peptide == e.peptide && a.matchedPeaks == e.matchedPeaks && sameBits(a.hyperscore, e.hyperscore) &&
                  sameBits(a.crossCorrelation, e.crossCorrelation))
          << "spectrum " << s << ", rank " << r;
    }
  }
}

// Through the fragment-ion index, a few best-counted candidates a window:
// SEARCH_HITS counts what the host's filter counts, in one launch or several.
TEST_F(DeviceSearch, CountsTheFragmentIndexsHitsAsTheHostDoes) {
  // The fixture built its index before these settings were made, so it is built again below; the
  // fragment index has to exist for this path.
  settings_.candidatePath = search::CandidatePath::index;
  settings_.prefilter = 3;
  index_ = search::PeptideIndex::build({{"P1", "", "LVNELTEFAKGHTLLTEFAKSAMPLERNELVLTEFAKMCWQNHRPEPTIDEKGGGGGR"},
                                        {"P2", "", "NELVLTEFAKDDDMMKAAAAAKWWWWWRLVNELTEFAK"}},
                                       settings_);
  ASSERT_FALSE(index_.fragments().empty());
  const std::vector<search::SpectrumResult> expected = hostResults();
  // The smaller budget holds the index's ions beside a spectrum or two and their candidates.
  const std::uint64_t ions = index_.fragments().ionMz().size_bytes() + index_.fragments().ionPeptides().size_bytes() +
                             index_.fragments().bucketStarts().size_bytes();
  for (const bool ownMemory : {false, true}) {
    cuda_host::testing::presentOwnMemory(ownMemory);
    // The second budget is the size of the fragment index plus 32 KiB, so it follows the index
    // when the proteins change.
    for (const std::uint64_t budget : {std::uint64_t{1} << 20, 32 * 1024 + ions}) {
      const std::string what = "budget " + std::to_string(budget) + (ownMemory ? ", own memory" : ", in place");
      DeviceBatchScorer device(budget);
      expectSameResults(expected, device.score(queries_, index_, settings_), what);
      const DeviceTransfers& transfers = device.transfers();
      // Equal results alone would not show where the counting was done. This flag rules out that
      // the hits were counted by the host while the rest ran on the device.
      EXPECT_FALSE(transfers.hitsOnHost) << what;
      EXPECT_GE(transfers.hitWindows, queries_.size() - 2) << what;  // every searched spectrum's windows but the last's
      EXPECT_GE(transfers.hitLaunches, 1U) << what;
      // The index's ions are the largest input: copied once, or read where they are.
      EXPECT_GE(ownMemory ? transfers.bytesToDevice : transfers.bytesReadInPlace, ions) << what;
    }
  }
  cuda_host::testing::presentOwnMemory(false);
  // The filter has to choose the candidates before they can be scored, so the first launch is that
  // of SEARCH_HITS, and the error text must name it. Memory mode is set back to in-place reading
  // first.
  cuda_host::testing::failNthCall(cuda_host::testing::RuntimeCall::Launch, 1, cudaErrorLaunchFailure);
  DeviceBatchScorer failing(std::uint64_t{1} << 20);
  // The exception is caught by hand because its text is checked; reaching the line after score
  // means that no error was reported.
  try {
    failing.score(queries_, index_, settings_);
    ADD_FAILURE() << "no error";
  } catch (const kernels::DeviceError& error) {
    EXPECT_NE(std::string(error.what()).find("the launch of SEARCH_HITS failed: "), std::string::npos) << error.what();
  }
}

// SEARCH_HITS on its own: each filtered window's counts, bucket by bucket on
// threads of their own, are the host filter's to the counter, at Da and ppm
// fragment tolerances.
TEST_F(DeviceSearch, TheHitKernelCountsEveryWindowAsTheHostFilter) {
  settings_.candidatePath = search::CandidatePath::index;
  settings_.prefilter = 3;
  // Enough random proteins that a window reaches across buckets of the index.
  std::mt19937 random(11);
  const std::string residues = "ACDEFGHIKLMNPQRSTVWY";
  std::vector<msdata::Protein> proteins;
  for (int p = 0; p < 700; ++p) {
    std::string sequence;
    for (int r = 0; r < 300; ++r) sequence += residues[random() % residues.size()];
    proteins.push_back({"P" + std::to_string(p), "", sequence});
  }
  index_ = search::PeptideIndex::build(proteins, settings_);
  const search::FragmentIndex& fragments = index_.fragments();
  // Needs more than three buckets' worth of peptides; in a smaller index no window could cross a
  // bucket boundary, and the check on tasks further down would fail.
  ASSERT_GT(index_.peptides().size(), 3 * search::FragmentIndex::peptidesPerBucket);
  std::vector<kernels::DeviceHitWindow> windows;
  std::vector<kernels::DeviceHitTask> tasks;
  std::vector<double> peaks;
  std::vector<std::uint16_t> expected;
  for (const scoring::Tolerance tolerance : {scoring::Tolerance{0.5, scoring::Tolerance::Unit::dalton},
                                             scoring::Tolerance{20.0, scoring::Tolerance::Unit::ppm}}) {
    // The query is copied, so changing its fragment tolerance leaves the fixture's queries as they
    // were for the second round.
    for (search::Query query : queries_) {
      if (query.outcome != search::SpectrumOutcome::searched) continue;
      query.fragmentTolerance = tolerance;
      for (const search::FilteredWindow& window : search::filteredWindows(query, index_, settings_)) {
        const search::FragmentIndex::BucketSpan buckets =
            search::FragmentIndex::bucketsOf(window.peptides.first, window.peptides.count);
        for (std::size_t b = buckets.first; b < buckets.first + buckets.count; ++b) {
          // The window is added after its tasks, so windows.size() is already the index it will
          // get. Moving this loop behind the push would make the tasks point one window too far.
          tasks.push_back({static_cast<int>(windows.size()), b});
        }
        // The sizes of expected and peaks are taken as start offsets before anything of this
        // window is appended. The counters of window w thus begin where those of the window before
        // it end.
        windows.push_back({window.peptides.first, window.peptides.count, expected.size(), peaks.size(),
                           static_cast<int>(query.peaks.mz.size()), window.fragmentCharges, tolerance});
        std::vector<std::uint16_t> hits;
        fragments.countHits(query.peaks, tolerance, window.fragmentCharges, window.peptides.first,
                            window.peptides.count, hits);
        expected.insert(expected.end(), hits.begin(), hits.end());
      }
      // The peaks are appended once, after all windows of the query, so those windows share one
      // start offset and one copy of the peaks.
      peaks.insert(peaks.end(), query.peaks.mz.begin(), query.peaks.mz.end());
    }
  }
  ASSERT_GT(windows.size(), 4U);
  ASSERT_GT(tasks.size(), windows.size());  // some windows span buckets
  // Counters of 0 and 1 alone would not show whether hits add up, so more than ten peptides must
  // have several.
  ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](std::uint16_t h) { return h > 1; }), 10);
  kernels::DeviceArray<float> mz(fragments.ionMz().size(), "m/z");
  kernels::DeviceArray<std::uint16_t> peptides(fragments.ionPeptides().size(), "peptides");
  kernels::DeviceArray<std::uint64_t> starts(fragments.bucketStarts().size(), "starts");
  kernels::DeviceArray<kernels::DeviceHitWindow> deviceWindows(windows.size(), "windows");
  kernels::DeviceArray<kernels::DeviceHitTask> deviceTasks(tasks.size(), "tasks");
  kernels::DeviceArray<double> devicePeaks(peaks.size(), "peaks");
  kernels::DeviceArray<std::uint16_t> hits(expected.size(), "hits");
  mz.upload(fragments.ionMz());
  peptides.upload(fragments.ionPeptides());
  starts.upload(fragments.bucketStarts());
  deviceWindows.upload(windows);
  deviceTasks.upload(tasks);
  devicePeaks.upload(peaks);
  // Whatever the memory held before, the kernel zeroes what it counts into.
  hits.upload(std::vector<std::uint16_t>(expected.size(), 7));
  // Fields that are not named here are value-initialised. The window count and the arrays of the
  // keep step are set on a copy later.
  const kernels::HitLaunchArrays arrays{.ionMz = mz.get(),
                                        .ionPeptides = peptides.get(),
                                        .bucketStarts = starts.get(),
                                        .peptidesPerBucket = search::FragmentIndex::peptidesPerBucket,
                                        .windows = deviceWindows.get(),
                                        .tasks = deviceTasks.get(),
                                        .taskCount = tasks.size(),
                                        .peakMz = devicePeaks.get(),
                                        .hits = hits.get()};
  // The launch is sized by the tasks, one for each bucket of a window, and not by the windows.
  ASSERT_EQ(kernels::launchSEARCH_HITS(dim3(static_cast<unsigned>(kernels::searchBlocksFor(tasks.size()))),
                                       dim3(kernels::kSearchBlockWidth), arrays),
            cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  std::vector<std::uint16_t> counted(expected.size());
  hits.download(counted);
  EXPECT_EQ(counted, expected);

  // SEARCH_KEEP then keeps of each window what the host's filter keeps.
  const std::uint64_t keep = 3;
  // A table with room for keep positions for each window, so the row of window w starts at w *
  // keep. A window may fill less than its row, which is why the counts are stored separately.
  kernels::DeviceArray<std::uint64_t> kept(windows.size() * keep, "kept");
  kernels::DeviceArray<std::uint64_t> keptCounts(windows.size(), "kept counts");
  // The copy points to the same hits on the device that SEARCH_HITS has just written, so this step
  // reads real counts only after that launch has finished.
  kernels::HitLaunchArrays keeping = arrays;
  keeping.windowCount = static_cast<int>(windows.size());
  keeping.keep = keep;
  keeping.kept = kept.get();
  keeping.keptCounts = keptCounts.get();
  ASSERT_EQ(kernels::launchSEARCH_KEEP(dim3(static_cast<unsigned>(kernels::searchBlocksFor(windows.size()))),
                                       dim3(kernels::kSearchBlockWidth), keeping),
            cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  std::vector<std::uint64_t> positions(windows.size() * keep);
  std::vector<std::uint64_t> sizes(windows.size());
  kept.download(positions);
  keptCounts.download(sizes);
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const std::span<const std::uint16_t> window(expected.data() + windows[w].firstHit, windows[w].peptideCount);
    // The window's first peptide is passed along so that the result holds positions in the whole
    // index, as the kernel's does, and not offsets within the window.
    const std::vector<std::size_t> host = search::mostHits(window, windows[w].firstPeptide, keep);
    ASSERT_EQ(sizes[w], host.size()) << "window " << w;
    // Compares the order as well as the choice. For window 4 the row covers entries 12 to 14, of
    // which the first host.size() are read.
    EXPECT_TRUE(std::equal(host.begin(), host.end(), positions.begin() + static_cast<std::ptrdiff_t>(w * keep)))
        << "window " << w;
  }
}

TEST_F(DeviceSearch, EveryFailedRuntimeCallEndsTheSearchWithTheRuntimesMessage) {
  using cuda_host::testing::RuntimeCall;
  struct Case {
    const char* name;
    bool ownMemory;  // false: the inputs are read in place, and only outputs allocated
    RuntimeCall call;
    // Counts calls of that kind from the moment of arming. It therefore depends on the order in
    // which the scorer allocates and copies, and has to be adjusted here if that order changes.
    int nth;
    cudaError_t status;
    // A budget of 0 belongs to the failing memory query, because with a given budget the scorer
    // need not ask for the free memory.
    std::uint64_t budget;
    const char* message;
  };
  // The numbers follow from eight input arrays. With own memory each is allocated and uploaded, so
  // the pair scores are allocation 12 and the first download is copy 9. Read in place, these eight
  // calls fall away, leaving allocation 4 and copy 1. The 320 bytes in the first allocation's text
  // depend on the number of spectra and the size of a record. The release rows expect even a
  // failed cudaFree to reach the caller as an exception.
  const Case cases[] = {
      {"device selection", true, RuntimeCall::SetDevice, 1, cudaErrorNoDevice, 1 << 20, "cudaSetDevice failed: "},
      {"free memory query", true, RuntimeCall::MemGetInfo, 1, cudaErrorInitializationError, 0,
       "cudaMemGetInfo failed: "},
      {"first allocation", true, RuntimeCall::Malloc, 1, cudaErrorMemoryAllocation, 1 << 20,
       "cudaMalloc of 320 bytes for the spectra failed: "},
      {"pair results", true, RuntimeCall::Malloc, 12, cudaErrorMemoryAllocation, 1 << 20,
       "for the pair scores failed: "},
      {"first upload", true, RuntimeCall::Memcpy, 1, cudaErrorInvalidValue, 1 << 20,
       "cudaMemcpy of the spectra to the device failed: "},
      {"download", true, RuntimeCall::Memcpy, 9, cudaErrorLaunchFailure, 1 << 20,
       "cudaMemcpy of the numbers of best matches from the device failed: "},
      {"pair kernel", true, RuntimeCall::Launch, 1, cudaErrorInvalidConfiguration, 1 << 20,
       "the launch of SEARCH_PAIRS failed: "},
      {"top-k kernel", true, RuntimeCall::Launch, 2, cudaErrorLaunchFailure, 1 << 20,
       "the launch of SEARCH_TOP_K failed: "},
      {"synchronisation", true, RuntimeCall::Synchronize, 1, cudaErrorLaunchFailure, 1 << 20,
       "cudaDeviceSynchronize after the search kernels failed: "},
      {"release", true, RuntimeCall::Free, 1, cudaErrorInvalidDevicePointer, 1 << 20,
       "cudaFree of the peptide positions failed: "},
      {"first allocation in place", false, RuntimeCall::Malloc, 1, cudaErrorMemoryAllocation, 1 << 20,
       "for the best matches failed: "},
      {"pair results in place", false, RuntimeCall::Malloc, 4, cudaErrorMemoryAllocation, 1 << 20,
       "for the pair scores failed: "},
      {"zeroing the histograms", false, RuntimeCall::Memset, 1, cudaErrorInvalidValue, 1 << 20,
       "cudaMemset of the score histograms failed: "},
      {"first download in place", false, RuntimeCall::Memcpy, 1, cudaErrorLaunchFailure, 1 << 20,
       "cudaMemcpy of the numbers of best matches from the device failed: "},
      {"release in place", false, RuntimeCall::Free, 1, cudaErrorInvalidDevicePointer, 1 << 20,
       "cudaFree of the score histograms failed: "},
  };
  for (const Case& c : cases) {
    // Removes a fault that the case before may have left unfired; it would otherwise strike in
    // this one.
    cuda_host::testing::clearFaults();
    cuda_host::testing::presentOwnMemory(c.ownMemory);
    // Armed before the scorer is built, and the scorer is built inside the try block, so a call
    // made by the constructor is covered as well as those made by score.
    cuda_host::testing::failNthCall(c.call, c.nth, c.status);
    try {
      DeviceBatchScorer device(c.budget);
      device.score(queries_, index_, settings_);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const kernels::DeviceError& error) {
      const std::string message = error.what();
      // The two checks cover the two halves of the message: which call failed and on what, and the
      // runtime's own text for the injected status. The second fails if the status is lost or
      // replaced on its way up.
      EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find(cudaGetErrorString(c.status)), std::string::npos) << c.name << ": " << message;
    }
  }
}

}  // namespace
}  // namespace device_search
