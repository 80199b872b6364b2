/*
 * Merges the matches that separate index slices give a spectrum into one ranking. keepBest sorts
 * and cuts the candidates and replaces each peptide with its number in records_. Once every
 * spectrum has been through it, reportIndex builds an index of the kept peptides and turns those
 * numbers into positions there, overwriting them, so it can run only once over the same spectra.
 */
#include "search/slice_merge.h"

#include <algorithm>
#include <tuple>

namespace search {

bool ranksBeforeAcrossSlices(const SliceMatch& a, const SliceMatch& b) {
  if (a.match.crossCorrelation != b.match.crossCorrelation) return a.match.crossCorrelation > b.match.crossCorrelation;
  if (a.match.hyperscore != b.match.hyperscore) return a.match.hyperscore > b.match.hyperscore;
  const auto place = [](const SliceMatch& m) {
    return std::tuple(m.peptide.neutralMass, m.peptide.sequence, m.peptide.modifications, m.match.charge,
                      m.match.isotopeError);
  };
  return place(a) < place(b);
}

void addHistogram(std::vector<std::uint32_t>& sum, const std::vector<std::uint32_t>& slice) {
  // The first slice with bins sets their number; bins of a later slice beyond it are dropped.
  if (sum.empty()) sum.assign(slice.size(), 0);
  for (std::size_t bin = 0; bin < slice.size() && bin < sum.size(); ++bin) sum[bin] += slice[bin];
}

void SliceMerger::keepBest(std::vector<SliceMatch>& candidates, SpectrumResult& result) {
  std::sort(candidates.begin(), candidates.end(), ranksBeforeAcrossSlices);
  if (candidates.size() > capacity_) candidates.resize(capacity_);
  for (SliceMatch& candidate : candidates) {
    candidate.match.peptide = recordNumber(std::move(candidate.peptide));
    result.best.push_back(candidate.match);
  }
}

PeptideIndex SliceMerger::reportIndex(std::vector<SearchedSpectrum>& spectra, std::vector<std::string> accessions,
                                      const IndexCounts& counts, DecoyPlan decoys) const {
  PeptideIndex index = PeptideIndex::ofRecords(records_, std::move(accessions), counts, std::move(decoys));
  std::map<std::pair<std::uint64_t, chemistry::ModificationMask>, std::size_t> positions;
  for (std::size_t p = 0; p < index.peptides().size(); ++p) {
    const IndexedPeptide& peptide = index.peptides()[p];
    // Positions in the new index need not follow records_, so peptides are found again by the key
    // that recordNumber uses.
    positions[{index.wholeIndexSequence(peptide.sequence), peptide.modifications}] = p;
  }
  for (SearchedSpectrum& spectrum : spectra) {
    for (scoring::Match& match : spectrum.result.best) {
      const PeptideRecord& record = records_[match.peptide];
      match.peptide = positions.at({record.sequence, record.modifications});
    }
  }
  return index;
}

std::size_t SliceMerger::recordNumber(PeptideRecord&& record) {
  // The size before the push is the new record's number, so numbers_ and records_ must grow
  // together; a peptide seen before keeps its first number.
  const auto [place, added] = numbers_.try_emplace({record.sequence, record.modifications}, records_.size());
  if (added) records_.push_back(std::move(record));
  return place->second;
}

}  // namespace search
