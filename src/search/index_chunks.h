#pragma once
// A database whose index would not fit the memory limit goes in chunks:
// slices of the index built one after another, each searched with every
// spectrum and freed before the next.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "msdata/fasta.h"
#include "search/peptide_index.h"
#include "search/search_settings.h"

namespace search {

// Chunks are at most this many, since each reads every protein.
inline constexpr std::size_t maxIndexChunks = 256;

// How many chunks the index of these proteins takes under the settings'
// limit, and that limit: 1 chunk where it fits whole. The fragment-ion index
// is built whole: with a limit given that it does not fit, this throws
// std::runtime_error, as it does for a limit that cannot hold the proteins
// and a chunk.
struct ChunkPlan {
  std::size_t chunks = 1;
  std::uint64_t memoryLimit = 0;
};
ChunkPlan planChunks(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings);

// The partners of parts built one after another in one process: a part's
// sums are of the parts built so far, itself included.
class SequentialPartners final : public IndexPartners {
 public:
  explicit SequentialPartners(std::size_t parts) : parts_(parts) {}

  // The part to build next, after those before it.
  void startPart(std::size_t part) { part_ = part; }

  [[nodiscard]] std::size_t part() const override { return part_; }
  [[nodiscard]] std::size_t parts() const override { return parts_; }
  std::vector<std::uint64_t> sum(const std::vector<std::uint64_t>& counts) override;
  [[nodiscard]] bool sumsOfPartsSoFar() const override { return true; }
  // Each part digests every protein: hashing each span anew for its bucket
  // was a tenth of a chunked search.
  SpanParts* spanParts() override { return &spanParts_; }
  static_assert(maxIndexChunks <= 256, "a span's chunk is kept in a byte");

 private:
  SpanParts spanParts_;
  std::size_t parts_;
  std::size_t part_ = 0;
  // A part asks for one sum, its masses' density, which adds to this.
  std::vector<std::uint64_t> total_;
};

}  // namespace search
