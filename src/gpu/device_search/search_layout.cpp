/*
 * Turns a batch of queries into the flat arrays the search kernels read, cut so that each piece
 * fits a memory budget. Data goes from prepareQueries, which finds candidate ranges, through
 * planGroups and layoutGroup for the spectra to planSlices and layoutSlice for the peptides.
 * pairThreads then divides what memory is left, and mergeRanked folds one set of ranked matches
 * into another. Groups and slices are planned from byte counts before their arrays are filled, so
 * the size functions must agree with the layouts. Ranges start as index positions, become
 * positions in the group's peptide list, and end as positions in a slice.
 */
#include "gpu/device_search/search_layout.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/memory_budget.h"
#include "scoring/score_histogram.h"
#include "search/cross_correlation.h"
#include "search/parallel_failure.h"

namespace device_search {
namespace {

// Fragment masses of a peptide: b and y of each of its bonds.
std::uint32_t rowLengthOf(const search::PeptideIndex& index, std::size_t position) {
  const std::uint32_t residues = index.sequence(index.peptides()[position].sequence).length;
  // A peptide of 7 residues has 6 bonds and so 12 masses. Below two residues there is no bond, and
  // for zero residues the unsigned subtraction would wrap.
  return residues < 2 ? 0 : 2 * (residues - 1);
}

// Offsets first, then every spectrum's rows copied in parallel: a group of
// high-resolution spectra holds hundreds of MiB of bins.
void layoutSpectra(SpectrumGroup& group, const search::Query* queries) {
  std::uint64_t peaks = 0;
  std::uint64_t bins = 0;
  for (const PreparedQuery* prepared : group.members) {
    const search::Query& query = queries[prepared->query];
    kernels::DeviceSpectrum spectrum;
    spectrum.firstPeak = peaks;
    spectrum.firstBin = bins;
    spectrum.peakCount = static_cast<int>(query.peaks.mz.size());
    spectrum.binCount = prepared->binCount;
    spectrum.fragmentTolerance = query.fragmentTolerance;
    spectrum.binning = prepared->binExtent.binning;
    spectrum.firstRange = static_cast<int>(group.ranges.size());
    spectrum.rangeCount = static_cast<int>(prepared->ranges.size());
    // The spectrum's position within the group, not within the batch; taken before the spectrum is
    // appended, it equals the index it is about to get.
    const int number = static_cast<int>(group.spectra.size());
    for (const search::CandidateRange& range : prepared->ranges) {
      // Index positions for now; they become list positions once the list is known.
      group.ranges.push_back({number, range.charge, range.isotopeError, range.fragmentCharges, range.peptides.first,
                              range.peptides.count, range.ranked, range.histogram});
      group.maxFragmentCharges = std::max(group.maxFragmentCharges, range.fragmentCharges);
    }
    group.spectra.push_back(spectrum);
    peaks += static_cast<std::uint64_t>(spectrum.peakCount);
    bins += static_cast<std::uint64_t>(spectrum.binCount);
  }
  // Sized before the threads start, so that no vector moves under them. Each spectrum then writes
  // only its own run of the three arrays, which needs no lock.
  group.peakMz.resize(peaks);
  group.peakIntensity.resize(peaks);
  group.bins.resize(bins);
  const auto count = static_cast<std::int64_t>(group.members.size());
#pragma omp parallel for schedule(dynamic, 16) default(none) shared(group, queries, count)
  for (std::int64_t k = 0; k < count; ++k) {
    const auto s = static_cast<std::size_t>(k);
    const PreparedQuery& prepared = *group.members[s];
    const search::PreparedSpectrum& spectrumPeaks = queries[prepared.query].peaks;
    const kernels::DeviceSpectrum& spectrum = group.spectra[s];
    // Built from the same binning and extent that gave binCount in prepareQueries. The copy below
    // takes all of its values without looking at binCount, so a differing length would run into
    // the next spectrum's bins.
    const search::CrossCorrelationSpectrum crossCorrelation(spectrumPeaks, prepared.binExtent.binning,
                                                            prepared.binExtent.maxMz);
    std::copy(spectrumPeaks.mz.begin(), spectrumPeaks.mz.end(),
              group.peakMz.begin() + static_cast<std::ptrdiff_t>(spectrum.firstPeak));
    std::copy(spectrumPeaks.intensity.begin(), spectrumPeaks.intensity.end(),
              group.peakIntensity.begin() + static_cast<std::ptrdiff_t>(spectrum.firstPeak));
    const std::vector<double>& binValues = crossCorrelation.values();
    std::copy(binValues.begin(), binValues.end(), group.bins.begin() + static_cast<std::ptrdiff_t>(spectrum.firstBin));
  }
}

// The union of the ranges as the group's peptide list, and each range
// rewritten as positions in it. A range lies inside one merged interval, so
// it stays one contiguous run of the list.
void listPeptides(SpectrumGroup& group, const search::PeptideIndex& index) {
  // Half-open, [first, end). In a merged interval `range` is just that of the first interval put
  // in it and is not read.
  struct Interval {
    std::uint64_t first;
    std::uint64_t end;
    std::size_t range;  // in group.ranges
  };
  std::vector<Interval> intervals;
  for (std::size_t r = 0; r < group.ranges.size(); ++r) {
    const GroupRange& range = group.ranges[r];
    if (range.peptideCount > 0) intervals.push_back({range.firstPeptide, range.firstPeptide + range.peptideCount, r});
  }
  // With the starts in order, an interval can only join the last merged one or open a new one, so
  // one pass is enough.
  std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) { return a.first < b.first; });
  // Each range's merged interval is known as it is merged: an open search's
  // kept candidates make a range each, and looking every one up afterwards
  // took most of the layout's time.
  std::vector<Interval> merged;
  std::vector<std::size_t> holderOf(group.ranges.size());
  for (const Interval& interval : intervals) {
    // Touching intervals join as well as overlapping ones. Ranges [10,20), [15,30) and [40,45)
    // merge to [10,30) and [40,45), and a peptide that two ranges share is listed once.
    if (!merged.empty() && interval.first <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, interval.end);
    } else {
      merged.push_back(interval);
    }
    // Ranges without peptides never get here; their entry stays 0 and is skipped below.
    holderOf[interval.range] = merged.size() - 1;
  }
  std::vector<std::uint64_t> listStart;  // of each merged interval
  std::uint64_t listed = 0;
  for (const Interval& interval : merged) {
    // For [10,30) and [40,45) the starts are 0 and 20, and the list has 25 peptides.
    listStart.push_back(listed);
    listed += interval.end - interval.first;
  }
  group.peptides.resize(listed);
  for (std::size_t m = 0; m < merged.size(); ++m) {
    const auto from = group.peptides.begin() + static_cast<std::ptrdiff_t>(listStart[m]);
    std::iota(from, from + static_cast<std::ptrdiff_t>(merged[m].end - merged[m].first), merged[m].first);
  }
  // Each length is a peptide's record, somewhere in the index: fetched on
  // one thread, they were most of the layout's time.
  group.rowLengths.resize(group.peptides.size());
  const auto rows = static_cast<std::int64_t>(group.peptides.size());
#pragma omp parallel for schedule(dynamic, 4096) default(none) shared(group, index, rows)
  for (std::int64_t k = 0; k < rows; ++k) {
    const auto row = static_cast<std::size_t>(k);
    // Only the record is read here, so it alone is fetched ahead, and further.
    constexpr std::int64_t ahead = 32;
    // The look-ahead itself reads the list and the index, so it must stop before the last rows.
    if (k + ahead < rows) {
      __builtin_prefetch(&index.sequence(index.peptides()[group.peptides[row + ahead]].sequence));
    }
    group.rowLengths[row] = rowLengthOf(index, group.peptides[row]);
  }
  // Counts by differences: a range adds one where it starts and takes one away just past its end,
  // and a running sum gives the number of ranges over each peptide. The extra element takes the
  // end of a range that reaches the end of the list.
  std::vector<std::int64_t> coverage(group.peptides.size() + 1, 0);
  for (std::size_t r = 0; r < group.ranges.size(); ++r) {
    GroupRange& range = group.ranges[r];
    // An empty range was left out of the merging, so its index position has no counterpart in the
    // list; 0 keeps it within bounds.
    if (range.peptideCount == 0) {
      range.firstPeptide = 0;
      continue;
    }
    const Interval& holder = merged[holderOf[r]];
    // In the example above, [15,30) becomes 15 peptides from 0 + (15 - 10) = 5, and [40,45)
    // becomes 5 from 20.
    range.firstPeptide = listStart[holderOf[r]] + (range.firstPeptide - holder.first);
    ++coverage[range.firstPeptide];
    --coverage[range.firstPeptide + range.peptideCount];
  }
  group.pairsOfPeptide.resize(group.peptides.size());
  std::int64_t covering = 0;
  for (std::size_t k = 0; k < group.peptides.size(); ++k) {
    // The same example gives 1 for positions 0 to 4, 2 for 5 to 9 and 1 for 10 to 24. Their sum,
    // 30, is the number of spectrum-peptide pairs to score.
    covering += coverage[k];
    group.pairsOfPeptide[k] = static_cast<std::uint32_t>(covering);
  }
}

// The kernels number a slice's peptides in an int.
constexpr std::size_t kMaxSlicePeptides = INT32_MAX;

std::string tooSmall(std::uint64_t budget, std::uint64_t needed) {
  return "a device memory budget of " + platform::describeBytes(static_cast<double>(budget)) +
         " cannot hold one spectrum and one of its candidates (" +
         platform::describeBytes(static_cast<double>(needed)) + " needed)";
}

}  // namespace

namespace {

// A window's counters on the device, and the positions it keeps.
std::uint64_t hitBytesOf(const std::vector<search::FilteredWindow>& windows, const search::SearchSettings& settings) {
  std::uint64_t bytes = 0;
  for (const search::FilteredWindow& window : windows) {
    // One 16-bit counter per peptide and room for `prefilter` 64-bit positions, however few are
    // kept: 1000 peptides with a prefilter of 50 take 2000 + 400 bytes.
    bytes += window.peptides.count * sizeof(std::uint16_t) +
             static_cast<std::uint64_t>(settings.prefilter) * sizeof(std::uint64_t);
  }
  return bytes;
}

// The ranges of prepared[first, end), the best of their filtered windows
// chosen on the device at once; those of a query chosen alone on the host
// where `onHost`.
void rangesWithChosenCandidates(std::span<PreparedQuery> prepared, const std::vector<search::Query>& queries,
                                const search::PeptideIndex& index, const search::SearchSettings& settings,
                                const std::vector<std::vector<search::FilteredWindow>>& windows, std::size_t offset,
                                const DeviceHitCounter& countHits, bool onHost) {
  static_assert(std::is_same_v<std::size_t, std::uint64_t>, "positions cross from the device as they are");
  std::vector<HitRequest> requests;
  for (std::size_t k = 0; k < prepared.size(); ++k) {
    // Queries without windows are left out, which does not disturb the numbering of the windows:
    // they would have added none. The requests hold pointers, so the queries and windows must stay
    // put while countHits runs.
    if (!windows[offset + k].empty()) requests.push_back({&queries[prepared[k].query], &windows[offset + k]});
  }
  const ChosenOnDevice chosen = onHost || requests.empty() ? ChosenOnDevice{} : countHits(requests);
  std::vector<std::size_t> firstWindow(prepared.size() + 1, 0);
  // A running sum that numbers the windows across the group: window counts of 2, 0 and 3 give 0,
  // 2, 2, 5, so the third query owns windows 2 to 4.
  for (std::size_t k = 0; k < prepared.size(); ++k) firstWindow[k + 1] = firstWindow[k] + windows[offset + k].size();
  const auto count = static_cast<std::int64_t>(prepared.size());
  search::ParallelFailure failure;
#pragma omp parallel default(none) \
    shared(prepared, queries, index, settings, windows, offset, chosen, firstWindow, count, failure, onHost)
  {
    search::CandidateScratch scratch;
    std::vector<std::span<const std::size_t>> kept;
#pragma omp for schedule(dynamic, 16)
    for (std::int64_t k = 0; k < count; ++k) {
      failure.run([&] {
        const auto q = static_cast<std::size_t>(k);
        kept.clear();
        // On the host path `chosen` is empty and must not be indexed, so `kept` stays empty.
        if (!onHost) {
          for (std::size_t w = firstWindow[q]; w < firstWindow[q + 1]; ++w) {
            // Each window has a fixed stretch of `keep` positions, of which the first counts[w]
            // are filled. The spans point into `chosen`, which therefore has to outlive the loop.
            kept.emplace_back(chosen.positions.data() + w * chosen.keep, chosen.counts[w]);
          }
        }
        prepared[q].ranges = search::candidateRanges(queries[prepared[q].query], index, settings, scratch, kept);
      });
    }
  }
  // An exception must not leave an OpenMP region, so one raised in the loop is passed on only
  // after the threads have joined.
  failure.rethrow();
}

}  // namespace

// Works in one pass when the host chooses the candidates, and in two when the device does: first
// the filtered windows of all queries in parallel, then group by group the device's choice and the
// ranges made from it. The result keeps the order of the queries.
std::vector<PreparedQuery> prepareQueries(const std::vector<search::Query>& queries, const search::PeptideIndex& index,
                                          const search::SearchSettings& settings, const DeviceHitCounter& countHits,
                                          std::uint64_t hitBytes) {
  std::vector<PreparedQuery> prepared;
  for (std::size_t k = 0; k < queries.size(); ++k) {
    // Each entry remembers its place in the batch, since the queries left out here make the two
    // numberings differ.
    if (queries[k].outcome == search::SpectrumOutcome::searched) prepared.push_back({k, {}, 0, {}});
  }
  // Without a counter to call, or without fragments in the index, there is nothing for the device
  // to count.
  const bool onDevice = countHits && !index.fragments().empty();
  std::vector<std::vector<search::FilteredWindow>> windows(onDevice ? prepared.size() : 0);
  const auto count = static_cast<std::int64_t>(prepared.size());
  search::ParallelFailure failure;
#pragma omp parallel default(none) shared(prepared, queries, index, settings, count, failure, onDevice, windows)
  {
    search::CandidateScratch scratch;
#pragma omp for schedule(dynamic, 16)
    for (std::int64_t k = 0; k < count; ++k) {
      failure.run([&] {
        PreparedQuery& query = prepared[static_cast<std::size_t>(k)];
        query.binExtent = search::crossCorrelationExtent(queries[query.query], settings);
        // Known before any bins are computed, because planGroups needs the size of each spectrum
        // to divide the batch.
        query.binCount = search::CrossCorrelationSpectrum::binCount(query.binExtent.binning, query.binExtent.maxMz);
        if (onDevice) {
          windows[static_cast<std::size_t>(k)] = search::filteredWindows(queries[query.query], index, settings);
        } else {
          query.ranges = search::candidateRanges(queries[query.query], index, settings, scratch);
        }
      });
    }
  }
  failure.rethrow();
  if (!onDevice) return prepared;
  // Groups of consecutive queries whose hits fit the budget together.
  for (std::size_t first = 0; first < prepared.size();) {
    std::size_t end = first;
    std::uint64_t bytes = 0;
    // The first query is taken whatever its size, or the outer loop would not advance. With room
    // for 100 bytes, queries of 60, 30, 50, 120 and 10 form the groups {60, 30}, {50}, {120} and
    // {10}.
    while (end < prepared.size() && (end == first || bytes + hitBytesOf(windows[end], settings) <= hitBytes)) {
      bytes += hitBytesOf(windows[end++], settings);
    }
    const std::span<PreparedQuery> group(prepared.data() + first, end - first);
    // The sum can exceed the room only when a single query does so by itself, like the 120 above;
    // that query alone goes to the host.
    rangesWithChosenCandidates(group, queries, index, settings, windows, first, countHits, bytes > hitBytes);
    first = end;
  }
  return prepared;
}

// Refills a group that may have been used before; clearing the vectors keeps their capacity, which
// spares allocations from group to group. The spectra come first because listPeptides reads the
// ranges they add and rewrites them in place, so it must run exactly once. The group keeps the
// member pointers, so the prepared queries must outlive its use.
void layoutGroup(std::span<const PreparedQuery* const> members, const search::Query* queries,
                 const search::PeptideIndex& index, SpectrumGroup& group) {
  group.members.assign(members.begin(), members.end());
  group.spectra.clear();
  group.peakMz.clear();
  group.peakIntensity.clear();
  group.bins.clear();
  group.ranges.clear();
  group.peptides.clear();
  group.rowLengths.clear();
  group.pairsOfPeptide.clear();
  group.maxFragmentCharges = 0;
  layoutSpectra(group, queries);
  listPeptides(group, index);
}

SpectrumGroup layoutGroup(std::span<const PreparedQuery* const> members, const search::Query* queries,
                          const search::PeptideIndex& index) {
  SpectrumGroup group;
  layoutGroup(members, queries, index, group);
  return group;
}

PeptideSlice layoutSlice(const SpectrumGroup& group, std::size_t first, std::size_t count,
                         const search::PeptideIndex& index, const search::SearchSettings& settings) {
  PeptideSlice slice;
  layoutSlice(group, first, count, index, settings, slice);
  return slice;
}

// Cuts the peptides [first, first + count) out of the group's list. Each range of the group gets
// an entry here, even one with no peptide in the slice, so a range has the same number in both.
// The span must lie within the list.
void layoutSlice(const SpectrumGroup& group, std::size_t first, std::size_t count, const search::PeptideIndex& index,
                 const search::SearchSettings& settings, PeptideSlice& slice) {
  slice.firstPeptide = first;
  slice.ranges.clear();
  slice.pairCount = 0;
  const std::uint64_t end = first + count;
  for (const GroupRange& range : group.ranges) {
    const std::uint64_t from = std::max<std::uint64_t>(range.firstPeptide, first);
    const std::uint64_t to = std::min<std::uint64_t>(range.firstPeptide + range.peptideCount, end);
    // Compared before subtracting, because the positions are unsigned and a range outside the
    // slice would wrap. In slice [100,200) a range of 80 from position 150 has 50 peptides,
    // starting at 50.
    const std::uint64_t inSlice = to > from ? to - from : 0;
    // The running pair count is the number of the range's first pair, so the scores of a range lie
    // together. The casts to int hold because planSlices caps a slice at kMaxSlicePeptides.
    slice.ranges.push_back({slice.pairCount, range.spectrum, range.charge, range.isotopeError, range.fragmentCharges,
                            inSlice > 0 ? static_cast<int>(from - first) : 0, static_cast<int>(inSlice),
                            range.ranked ? 1 : 0, range.histogram ? 1 : 0});
    slice.pairCount += inSlice;
  }
  const auto firstRow = group.rowLengths.begin() + static_cast<std::ptrdiff_t>(first);
  slice.fragmentOffsets.resize(count + 1);
  slice.fragmentOffsets[0] = 0;
  // Row lengths of 12, 8 and 10 give offsets 0, 12, 20, 30; the last is the total number of
  // masses. The 64-bit start value makes the sum 64-bit although the lengths are 32-bit.
  std::inclusive_scan(firstRow, firstRow + static_cast<std::ptrdiff_t>(count), slice.fragmentOffsets.begin() + 1,
                      std::plus<>(), std::uint64_t{0});
  const std::uint32_t longestRow =
      count > 0 ? *std::max_element(firstRow, firstRow + static_cast<std::ptrdiff_t>(count)) : 0;
  slice.peptidePositions.assign(group.peptides.begin() + static_cast<std::ptrdiff_t>(first),
                                group.peptides.begin() + static_cast<std::ptrdiff_t>(end));
  // Room for the worst pair of the slice: with up to 2 fragment charges and a longest row of 12
  // masses, 24 ions.
  slice.ionsPerPair = group.maxFragmentCharges * static_cast<int>(longestRow);
  slice.fragmentMasses.resize(slice.fragmentOffsets.back());
  const auto peptides = static_cast<std::int64_t>(count);
#pragma omp parallel default(none) shared(slice, index, settings, peptides)
  {
    // One pair of buffers per thread, reused from peptide to peptide.
    std::vector<double> bMasses;
    std::vector<double> yMasses;
#pragma omp for schedule(dynamic, 1024)
    for (std::int64_t k = 0; k < peptides; ++k) {
      const auto row = static_cast<std::size_t>(k);
      index.prefetchAhead(slice.peptidePositions[row], index.peptides().size());
      const search::IndexedPeptide& peptide = index.peptides()[slice.peptidePositions[row]];
      chemistry::fragmentNeutralMasses(index.residues(peptide.sequence), peptide.modifications, settings.modifications,
                                       index.ends(peptide.sequence), bMasses, yMasses);
      double* out = slice.fragmentMasses.data() + slice.fragmentOffsets[row];
      // All b masses, then all y masses. Together they must number what rowLengthOf gave for this
      // peptide, or they would spill into the next row.
      std::copy(bMasses.begin(), bMasses.end(), out);
      std::copy(yMasses.begin(), yMasses.end(), out + bMasses.size());
    }
  }
}

// What the group takes on the device whatever slice is loaded, with the results: ranked matches,
// their count and a score histogram for each spectrum. Ranges are counted here and not in
// sliceBytes, since every slice has as many as the group. The peptide list is not counted, because
// its positions travel with the slices.
std::uint64_t groupBytes(const SpectrumGroup& group, int rankedCapacity) {
  const std::uint64_t spectra = group.spectra.size();
  return spectra * sizeof(kernels::DeviceSpectrum) +
         (group.peakMz.size() + group.peakIntensity.size()) * sizeof(double) + group.bins.size() * sizeof(double) +
         group.ranges.size() * sizeof(kernels::DeviceRange) +
         spectra * static_cast<std::uint64_t>(rankedCapacity) * sizeof(scoring::Match) + spectra * sizeof(int) +
         spectra * scoring::scoreHistogramBins * sizeof(std::uint32_t);
}

// One spectrum's part of groupBytes, computed before any layout; summed over the members it gives
// the same total. An array added to one of the two has to be added to the other, or planGroups
// would plan groups too large.
std::uint64_t spectrumBytes(const PreparedQuery& prepared, const search::Query& query, int rankedCapacity) {
  return sizeof(kernels::DeviceSpectrum) + 2 * query.peaks.mz.size() * sizeof(double) +
         static_cast<std::uint64_t>(prepared.binCount) * sizeof(double) +
         prepared.ranges.size() * sizeof(kernels::DeviceRange) +
         static_cast<std::uint64_t>(rankedCapacity) * sizeof(scoring::Match) + sizeof(int) +
         scoring::scoreHistogramBins * sizeof(std::uint32_t);
}

// A lower bound that needs no spectrum or index: no peaks, no bins, one range and one peptide of
// the shortest length with a single pair and fragment charge 1. A minimum length of 7 gives a row
// of 12 masses. The length is raised to at least 1 so that the subtraction cannot wrap.
std::uint64_t leastSpectrumBytes(const search::SearchSettings& settings) {
  const auto shortest = static_cast<std::uint32_t>(std::max(1, settings.digestion.minLength));
  const std::uint32_t rowLength = 2 * (shortest - 1);
  return sizeof(kernels::DeviceSpectrum) + sizeof(kernels::DeviceRange) +
         static_cast<std::uint64_t>(search::rankedCapacity(settings)) * sizeof(scoring::Match) + sizeof(int) +
         scoring::scoreHistogramBins * sizeof(std::uint32_t) + sizeof(std::uint64_t) + peptideBytes(rowLength, 1) +
         ionScratchBytes(kMinPairThreads, static_cast<int>(rowLength));
}

// Equals the sum of peptideBytes over the slice's peptides plus one offset, the closing one, which
// planSlices counts as fixed.
std::uint64_t sliceBytes(const PeptideSlice& slice) {
  return slice.fragmentOffsets.size() * sizeof(std::uint64_t) + slice.fragmentMasses.size() * sizeof(double) +
         slice.peptidePositions.size() * sizeof(std::uint64_t) + slice.pairCount * sizeof(double);
}

// An offset, the row of masses, a list position and one score per pair: 12 masses and 3 pairs take
// 8 + 96 + 8 + 24 = 136 bytes.
std::uint64_t peptideBytes(std::uint32_t rowLength, std::uint32_t pairs) {
  return sizeof(std::uint64_t) + rowLength * sizeof(double) + sizeof(std::uint64_t) +
         static_cast<std::uint64_t>(pairs) * sizeof(double);
}

// Groups of equal size, as many spectra as half the budget holds of the
// batch's largest, so that every group's slices have the other half.
std::vector<Span> planGroups(std::span<const PreparedQuery> prepared, const search::Query* queries, int rankedCapacity,
                             std::uint64_t budget) {
  std::uint64_t largest = 0;
  for (const PreparedQuery& query : prepared) {
    largest = std::max(largest, spectrumBytes(query, queries[query.query], rankedCapacity));
  }
  if (largest > budget) throw std::runtime_error(tooSmall(budget, largest));
  // With a budget of 1000 and a largest spectrum of 120, 500 / 120 gives 4 per group, so 10
  // spectra make groups of 4, 4 and 2. A spectrum of more than half the budget still gets a group
  // of its own. The size is 0 only for an empty batch, for which the loop does not run.
  const std::size_t perGroup = largest > 0 ? std::max<std::size_t>(1, budget / 2 / largest) : prepared.size();
  std::vector<Span> groups;
  for (std::size_t first = 0; first < prepared.size(); first += perGroup) {
    groups.push_back({first, std::min(perGroup, prepared.size() - first)});
  }
  return groups;
}

// A slice grows while the group, the slice, its last offset and the ion
// scratch of the fewest threads fit.
std::vector<Span> planSlices(const SpectrumGroup& group, int rankedCapacity, std::uint64_t budget) {
  const std::uint64_t fixed = groupBytes(group, rankedCapacity) + sizeof(std::uint64_t);
  std::vector<Span> slices;
  std::uint64_t bytes = 0;
  std::uint32_t longestRow = 0;
  for (std::size_t k = 0; k < group.peptides.size(); ++k) {
    const std::uint64_t more = peptideBytes(group.rowLengths[k], group.pairsOfPeptide[k]);
    // The ion scratch follows the longest row of the slice, so one long peptide raises it for all
    // the others and can close a slice that its own bytes would still fit.
    const std::uint32_t longest = std::max(longestRow, group.rowLengths[k]);
    const int ions = group.maxFragmentCharges * static_cast<int>(longest);
    const bool fits = fixed + bytes + more + ionScratchBytes(kMinPairThreads, ions) <= budget &&
                      (slices.empty() || slices.back().count < kMaxSlicePeptides);
    if (slices.empty() || !fits) {
      // A new slice starts with this peptide alone. If even that exceeds the budget no division
      // helps, and the plan fails here before any slice is laid out.
      const std::uint64_t alone =
          fixed + more +
          ionScratchBytes(kMinPairThreads, group.maxFragmentCharges * static_cast<int>(group.rowLengths[k]));
      if (alone > budget) throw std::runtime_error(tooSmall(budget, alone));
      slices.push_back({k, 0});
      bytes = 0;
      longestRow = 0;
    }
    ++slices.back().count;
    bytes += more;
    longestRow = std::max(longestRow, group.rowLengths[k]);
  }
  return slices;
}

// Starts from whole blocks enough for the slice's pairs, held to `maxThreads`, then cuts the
// number to what the memory beside the group and the slice can give scratch to.
std::uint64_t pairThreads(const SpectrumGroup& group, const PeptideSlice& slice, int rankedCapacity,
                          std::uint64_t budget, std::uint64_t maxThreads) {
  std::uint64_t threads = std::min(kernels::searchBlocksFor(slice.pairCount) * kernels::kSearchBlockWidth, maxThreads);
  const std::uint64_t used = groupBytes(group, rankedCapacity) + sliceBytes(slice);
  const std::uint64_t perThread = ionScratchBytes(1, slice.ionsPerPair);
  // No cut is made when a thread needs no scratch, which would divide by zero, or when nothing is
  // left, where the unsigned difference would wrap.
  if (perThread > 0 && used < budget) {
    const std::uint64_t affordable = (budget - used) / perThread;
    if (affordable < threads) {
      // Rounded down to whole blocks where at least one fits: were a block 64 threads wide, room
      // for 200 would give 192, and room for 50 would give 50.
      threads = affordable >= kernels::kSearchBlockWidth
                    ? affordable / kernels::kSearchBlockWidth * kernels::kSearchBlockWidth
                    : affordable;
    }
  }
  // planSlices has already set aside scratch for this many threads, so the minimum fits the same
  // budget. It also covers a slice without pairs.
  return std::max(threads, kMinPairThreads);
}

void mergeRanked(std::vector<scoring::Match>& kept, int capacity, std::span<const scoring::Match> offered) {
  int size = static_cast<int>(kept.size());
  // offerRanked writes into the array in place, so it gets its full capacity first, while `size`
  // keeps track of how many entries are real. On entry `kept` must hold no more than `capacity`
  // matches; the last resize drops the unused tail.
  kept.resize(static_cast<std::size_t>(capacity));
  for (const scoring::Match& match : offered) scoring::offerRanked(kept.data(), size, capacity, match);
  kept.resize(static_cast<std::size_t>(size));
}

}  // namespace device_search
