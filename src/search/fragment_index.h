#pragma once
// Every fragment ion of every indexed peptide, singly charged, in buckets of
// consecutive peptides (so of nearby precursor masses) and sorted by m/z
// within each. A spectrum's peaks then count hits for every peptide of a
// wide precursor window without making any candidate's ions, and only the
// best-counted get the full scores.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/prefaulted_allocator.h"
#include "scoring/fragment_hits.h"
#include "scoring/tolerance.h"
#include "search/search_settings.h"
#include "search/spectrum_preparation.h"

namespace search {

class PeptideIndex;

class FragmentIndex {
 public:
  // Bucket-local peptide numbers fit 16 bits.
  static constexpr std::size_t peptidesPerBucket = 16384;
  // Ions outside this range of singly charged m/z are left out: nearly no
  // peak of a peptide spectrum lies below it, and above it the filter's
  // counts are full enough without them. The full scores still take every ion.
  static constexpr double lowestMz = 150.0;
  static constexpr double highestMz = 2000.0;

  static FragmentIndex build(const PeptideIndex& index, const SearchSettings& settings);

  [[nodiscard]] bool empty() const { return bucketStarts().empty(); }
  [[nodiscard]] std::size_t fragmentCount() const { return ionMz().size(); }
  // Of its own arrays: a mapped index's are the file's.
  [[nodiscard]] std::size_t memoryBytes() const {
    return mz_.capacity() * sizeof(float) + peptideInBucket_.capacity() * sizeof(std::uint16_t) +
           bucketStarts_.capacity() * sizeof(std::uint64_t);
  }

  // For each peptide at positions first to first + count - 1 of the peptide
  // index, into hits[position - first]: its indexed ions of charges 1 to
  // fragmentCharges that lie within the tolerance of a peak, once per peak.
  void countHits(const PreparedSpectrum& peaks, const scoring::Tolerance& tolerance, int fragmentCharges,
                 std::size_t first, std::size_t count, std::vector<std::uint16_t>& hits) const;

  // The buckets that hold positions first to first + count - 1.
  struct BucketSpan {
    std::size_t first = 0;
    std::size_t count = 0;
  };
  static BucketSpan bucketsOf(std::size_t first, std::size_t count);
  [[nodiscard]] scoring::FragmentBucket bucket(std::size_t number) const;
  // The arrays as they are, for a copy on the device.
  [[nodiscard]] std::span<const float> ionMz() const { return mapped_ ? mappedMz_ : std::span<const float>(mz_); }
  [[nodiscard]] std::span<const std::uint16_t> ionPeptides() const {
    return mapped_ ? mappedPeptides_ : std::span<const std::uint16_t>(peptideInBucket_);
  }
  [[nodiscard]] std::span<const std::uint64_t> bucketStarts() const {
    return mapped_ ? mappedStarts_ : std::span<const std::uint64_t>(bucketStarts_);
  }

 private:
  // Bucket b's fragments from bucketStarts_[b] to bucketStarts_[b + 1],
  // ascending in m/z, ties by peptide; a peptide is numbered from its
  // bucket's first.
  platform::PrefaultedVector<float> mz_;
  platform::PrefaultedVector<std::uint16_t> peptideInBucket_;
  std::vector<std::uint64_t> bucketStarts_;
  // A saved index's, read in place: views into its mapped file, which the
  // peptide index that holds this keeps.
  bool mapped_ = false;
  std::span<const float> mappedMz_;
  std::span<const std::uint16_t> mappedPeptides_;
  std::span<const std::uint64_t> mappedStarts_;

  friend class IndexFileAccess;
};

// The positions, ascending, of the `keep` peptides with the most hits, ties
// to the lower position; a peptide with no hit is never kept. hits[k] is
// the count of position first + k.
std::vector<std::size_t> mostHits(std::span<const std::uint16_t> hits, std::size_t first, std::size_t keep);

}  // namespace search
