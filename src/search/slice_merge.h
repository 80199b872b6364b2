#pragma once
// The best matches of each spectrum over slices of the index, each searched
// on its own (by a rank, or one after another in one process), in the order
// the whole index would have ranked them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "search/peptide_index.h"
#include "search/search_run.h"

namespace search {

// A match of one slice with the peptide it names, which the slice's own
// position cannot tell beside another slice's.
struct SliceMatch {
  scoring::Match match;
  PeptideRecord peptide;
};

// The order of scoring::ranksBefore, with the whole index's order of
// peptides (mass, sequence number, modifications) in place of positions.
bool ranksBeforeAcrossSlices(const SliceMatch& a, const SliceMatch& b);

// A slice's counts added to the sum so far; a spectrum no slice searched has none.
void addHistogram(std::vector<std::uint32_t>& sum, const std::vector<std::uint32_t>& slice);

// Each kept peptide is recorded once; until the report's own index is made,
// a match names its record.
class SliceMerger {
 public:
  explicit SliceMerger(int capacity) : capacity_(static_cast<std::size_t>(capacity)) {}

  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  // The best of the candidates, as the result's matches, each naming its record.
  void keepBest(std::vector<SliceMatch>& candidates, SpectrumResult& result);
  // The report's index: the kept peptides, with the whole index's counts;
  // each match is pointed at its peptide's place there.
  PeptideIndex reportIndex(std::vector<SearchedSpectrum>& spectra, std::vector<std::string> accessions,
                           const IndexCounts& counts, DecoyPlan decoys) const;

 private:
  std::size_t recordNumber(PeptideRecord&& record);

  std::size_t capacity_;
  std::vector<PeptideRecord> records_;
  std::map<std::pair<std::uint64_t, chemistry::ModificationMask>, std::size_t> numbers_;
};

}  // namespace search
