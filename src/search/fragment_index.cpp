/*
 * Builds an index of peptide fragment ions and counts through it how many ions of each peptide a
 * spectrum's peaks hit. build makes each bucket's ions with collectBucket, sorts them with
 * radixSort and writes them to the slice that bucketStarts_ gives that bucket, so threads fill the
 * shared arrays without locks. countHits turns a range of peptide positions into buckets and hands
 * each one's view to the shared counting code; mostHits then reduces such counts to the positions
 * to keep.
 */
#include "search/fragment_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "chemistry/fragment_mz.h"
#include "chemistry/masses.h"
#include "chemistry/peptide.h"
#include "search/parallel_failure.h"
#include "search/peptide_index.h"

namespace search {
namespace {

struct UnsortedFragment {
  std::uint32_t mzBits = 0;  // a positive float's bits order as the float does
  std::uint32_t peptideInBucket = 0;
};

// Copied with memcpy, since reading a float through an integer pointer is undefined behaviour.
std::uint32_t bitsOf(float mz) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &mz, sizeof bits);
  return bits;
}

float floatOf(std::uint32_t bits) {
  float mz = 0.0F;
  std::memcpy(&mz, &bits, sizeof mz);
  return mz;
}

// Two stable passes of 16 bits: the fragments come in peptide order, so ties
// stay in it, and the order does not depend on the threads.
void radixSort(std::vector<UnsortedFragment>& fragments, std::vector<UnsortedFragment>& spare,
               std::vector<std::uint32_t>& counts) {
  spare.resize(fragments.size());
  for (const int shift : {0, 16}) {
    counts.assign(std::size_t{1} << 16, 0);
    for (const UnsortedFragment& fragment : fragments) ++counts[(fragment.mzBits >> shift) & 0xFFFFU];
    std::uint32_t start = 0;
    // Turns each count into the first output slot of its key: counts 2, 0, 3 become 0, 2, 2, and
    // start ends at 5.
    for (std::uint32_t& count : counts) start += std::exchange(count, start);
    // Reading in order and advancing the slot after each write keeps equal keys in order, so the
    // pass over the high half preserves what the low half sorted.
    for (const UnsortedFragment& fragment : fragments) spare[counts[(fragment.mzBits >> shift) & 0xFFFFU]++] = fragment;
    // Makes this pass's output the next one's input, and leaves the final order in the caller's
    // vector.
    fragments.swap(spare);
  }
}

// The bucket's ions within the indexed range, in peptide order.
void collectBucket(const PeptideIndex& index, const SearchSettings& settings, std::size_t first, std::size_t end,
                   std::vector<double>& bMasses, std::vector<double>& yMasses,
                   std::vector<UnsortedFragment>& fragments) {
  fragments.clear();
  for (std::size_t p = first; p < end; ++p) {
    index.prefetchAhead(p, end);
    const IndexedPeptide& peptide = index.peptides()[p];
    chemistry::fragmentNeutralMasses(index.residues(peptide.sequence), peptide.modifications, settings.modifications,
                                     index.ends(peptide.sequence), bMasses, yMasses);
    // Below peptidesPerBucket, as build passes at most one bucket's peptides.
    const auto local = static_cast<std::uint32_t>(p - first);
    for (const std::vector<double>* series : {&bMasses, &yMasses}) {
      for (const double mass : *series) {
        const double mz = chemistry::fragmentMz(mass, 1);
        // The lower limit also keeps every stored m/z positive, which sorting by bits relies on; a
        // NaN fails the test and is left out.
        if (mz >= FragmentIndex::lowestMz && mz <= FragmentIndex::highestMz) {
          fragments.push_back({bitsOf(static_cast<float>(mz)), local});
        }
      }
    }
  }
}

}  // namespace

// The ions are made twice, once to count each bucket's and once to place
// them, so that the index is allocated once at its size: its memory is the
// most a search holds.
FragmentIndex FragmentIndex::build(const PeptideIndex& index, const SearchSettings& settings) {
  FragmentIndex fragments;
  const std::size_t peptideCount = index.peptides().size();
  // Rounded up, so 16385 peptides take two buckets, the second holding one peptide.
  const std::size_t buckets = (peptideCount + peptidesPerBucket - 1) / peptidesPerBucket;
  fragments.bucketStarts_.assign(buckets + 1, 0);
  const auto bucketCount = static_cast<std::int64_t>(buckets);
  ParallelFailure failure;
  for (const bool placing : {false, true}) {
    if (placing) {
      // The counting pass left each count one slot up, so a running sum gives the starts: 0, 5, 3
      // becomes 0, 5, 8, and the last entry is the total.
      for (std::size_t b = 0; b < buckets; ++b) fragments.bucketStarts_[b + 1] += fragments.bucketStarts_[b];
      fragments.mz_.resize(fragments.bucketStarts_.back());
      fragments.peptideInBucket_.resize(fragments.bucketStarts_.back());
    }
#pragma omp parallel default(none) shared(fragments, index, settings, peptideCount, bucketCount, placing, failure)
    {
      // Declared inside the parallel region, so each thread has its own and reuses their capacity
      // from bucket to bucket.
      std::vector<double> bMasses;
      std::vector<double> yMasses;
      std::vector<UnsortedFragment> bucketFragments;
      std::vector<UnsortedFragment> spare;
      std::vector<std::uint32_t> counts;
#pragma omp for schedule(dynamic, 1)
      for (std::int64_t b = 0; b < bucketCount; ++b) {
        // An exception may not leave an OpenMP region, so each bucket's work runs through failure,
        // and rethrow is called after the region.
        failure.run([&] {
          const auto bucket = static_cast<std::size_t>(b);
          const std::size_t first = bucket * peptidesPerBucket;
          collectBucket(index, settings, first, std::min(peptideCount, first + peptidesPerBucket), bMasses, yMasses,
                        bucketFragments);
          if (!placing) {
            // Each bucket writes an element of its own, so the threads need no lock.
            fragments.bucketStarts_[bucket + 1] = bucketFragments.size();
            return;
          }
          radixSort(bucketFragments, spare, counts);
          // Both passes must make the same ions from the same inputs: the slice has exactly the
          // length counted before, and nothing checks out against its end.
          std::uint64_t out = fragments.bucketStarts_[bucket];
          for (const UnsortedFragment& fragment : bucketFragments) {
            fragments.mz_[out] = floatOf(fragment.mzBits);
            fragments.peptideInBucket_[out++] = static_cast<std::uint16_t>(fragment.peptideInBucket);
          }
        });
      }
    }
    failure.rethrow();
  }
  return fragments;
}

// Bucket by bucket, so that the bucket's counters stay in cache while every
// peak looks up its ions.
void FragmentIndex::countHits(const PreparedSpectrum& peaks, const scoring::Tolerance& tolerance, int fragmentCharges,
                              std::size_t first, std::size_t count, std::vector<std::uint16_t>& hits) const {
  hits.assign(count, 0);
  if (count == 0 || empty()) return;
  const BucketSpan buckets = bucketsOf(first, count);
  for (std::size_t b = buckets.first; b < buckets.first + buckets.count; ++b) {
    scoring::countBucketHits(bucket(b), peaks.mz.data(), static_cast<int>(peaks.mz.size()), tolerance, fragmentCharges,
                             first, count, hits.data());
  }
}

// For first 16000 and count 1000 the last position is 16999, in bucket 1, so the span is buckets 0
// and 1. A count of 0 is handled apart because first + count - 1 would wrap at position 0.
FragmentIndex::BucketSpan FragmentIndex::bucketsOf(std::size_t first, std::size_t count) {
  if (count == 0) return {first / peptidesPerBucket, 0};
  const std::size_t firstBucket = first / peptidesPerBucket;
  return {firstBucket, (first + count - 1) / peptidesPerBucket - firstBucket + 1};
}

// The number must be below the bucket count, as the next bucket's start is read for the length.
// The view points into this index's arrays or mapped file and copies nothing.
scoring::FragmentBucket FragmentIndex::bucket(std::size_t number) const {
  const std::span<const std::uint64_t> starts = bucketStarts();
  const std::uint64_t start = starts[number];
  return {ionMz().data() + start, ionPeptides().data() + start, starts[number + 1] - start, number * peptidesPerBucket};
}

std::vector<std::size_t> mostHits(std::span<const std::uint16_t> hits, std::size_t first, std::size_t keep) {
  // Sized for the most that can be kept, then cut to the number keepMostHits returns.
  std::vector<std::uint64_t> kept(std::min(keep, hits.size()));
  kept.resize(scoring::keepMostHits(hits.data(), hits.size(), first, keep, kept.data()));
  return {kept.begin(), kept.end()};
}

}  // namespace search
