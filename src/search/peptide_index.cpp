#include "search/peptide_index.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <parallel/algorithm>
#include <tuple>

#include "chemistry/masses.h"

namespace search {
namespace {

struct SpanReference {
  std::uint32_t protein = 0;
  std::uint32_t begin = 0;
  std::uint32_t length = 0;
};

std::vector<SpanReference> digestAll(const std::vector<msdata::Protein>& proteins,
                                     const chemistry::DigestionRules& rules) {
  std::vector<std::vector<SpanReference>> perProtein(proteins.size());
  const auto proteinCount = static_cast<std::int64_t>(proteins.size());
#pragma omp parallel for schedule(dynamic, 64) default(none) shared(proteins, rules, perProtein, proteinCount)
  for (std::int64_t p = 0; p < proteinCount; ++p) {
    const auto number = static_cast<std::size_t>(p);
    for (const chemistry::PeptideSpan& span : chemistry::digestTrypsin(proteins[number].sequence, rules)) {
      perProtein[number].push_back({static_cast<std::uint32_t>(number), span.begin, span.length});
    }
  }
  std::vector<SpanReference> spans;
  std::size_t total = 0;
  for (const auto& list : perProtein) total += list.size();
  spans.reserve(total);
  for (const auto& list : perProtein) spans.insert(spans.end(), list.begin(), list.end());
  return spans;
}

bool hasResidueWithoutMass(std::string_view residues) {
  return std::any_of(residues.begin(), residues.end(), [](char r) { return std::isnan(chemistry::residueMass(r)); });
}

}  // namespace

// Builds the index in stages; every ordering it makes is total, so the result
// does not depend on the number of threads.
class PeptideIndexBuilder {
 public:
  PeptideIndexBuilder(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings)
      : proteins_(proteins), settings_(settings) {}

  PeptideIndex build() {
    index_.counts_.proteins = proteins_.size();
    for (const msdata::Protein& protein : proteins_) index_.accessions_.push_back(protein.accession);
    collectTargets();
    addDecoys();
    expandModifications();
    return std::move(index_);
  }

 private:
  std::string_view view(const SpanReference& span) const {
    return std::string_view(proteins_[span.protein].sequence).substr(span.begin, span.length);
  }

  // One target sequence per distinct residue string, with every protein that holds it.
  void collectTargets() {
    std::vector<SpanReference> spans = digestAll(proteins_, settings_.digestion);
    __gnu_parallel::sort(spans.begin(), spans.end(), [this](const SpanReference& a, const SpanReference& b) {
      return std::tuple(view(a), a.protein, a.begin) < std::tuple(view(b), b.protein, b.begin);
    });
    for (std::size_t first = 0; first < spans.size();) {
      const std::string_view residues = view(spans[first]);
      std::size_t end = first;
      PeptideSequence sequence;
      sequence.firstProtein = static_cast<std::uint32_t>(index_.proteinReferences_.size());
      for (; end < spans.size() && view(spans[end]) == residues; ++end) {
        if (end == first || spans[end].protein != spans[end - 1].protein) {
          index_.proteinReferences_.push_back(spans[end].protein);
        }
      }
      first = end;
      if (hasResidueWithoutMass(residues)) {
        index_.proteinReferences_.resize(sequence.firstProtein);
        ++index_.counts_.sequencesWithoutMass;
        continue;
      }
      sequence.proteinCount = static_cast<std::uint32_t>(index_.proteinReferences_.size()) - sequence.firstProtein;
      sequence.residueOffset = index_.residueStore_.size();
      sequence.length = static_cast<std::uint32_t>(residues.size());
      index_.residueStore_.append(residues);
      index_.sequences_.push_back(sequence);
    }
    index_.counts_.targetSequences = index_.sequences_.size();
  }

  // One reversed decoy per target, except where the reversal is a target itself.
  void addDecoys() {
    const std::size_t targetCount = index_.sequences_.size();
    std::vector<std::string_view> targets(targetCount);
    for (std::size_t t = 0; t < targetCount; ++t) targets[t] = index_.residues(static_cast<std::uint32_t>(t));
    std::vector<std::string> decoys(targetCount);
    const auto count = static_cast<std::int64_t>(targetCount);
#pragma omp parallel for schedule(static) default(none) shared(targets, decoys, count)
    for (std::int64_t t = 0; t < count; ++t) {
      const auto number = static_cast<std::size_t>(t);
      std::string decoy = chemistry::reversedDecoy(targets[number]);
      if (!std::binary_search(targets.begin(), targets.end(), std::string_view(decoy))) decoys[number] = std::move(decoy);
    }
    targets.clear();  // views into the store, which grows below
    for (std::size_t t = 0; t < targetCount; ++t) {
      if (decoys[t].empty()) {
        ++index_.counts_.decoysEqualToTargets;
        continue;
      }
      PeptideSequence decoy = index_.sequences_[t];
      decoy.decoy = true;
      decoy.residueOffset = index_.residueStore_.size();
      index_.residueStore_.append(decoys[t]);
      index_.sequences_.push_back(decoy);
    }
    index_.counts_.decoySequences = index_.sequences_.size() - targetCount;
  }

  void expandModifications() {
    const auto sequenceCount = static_cast<std::int64_t>(index_.sequences_.size());
    std::vector<std::vector<IndexedPeptide>> perThread(static_cast<std::size_t>(omp_get_max_threads()));
#pragma omp parallel default(none) shared(perThread, sequenceCount)
    {
      std::vector<IndexedPeptide>& mine = perThread[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 4096)
      for (std::int64_t s = 0; s < sequenceCount; ++s) addForms(static_cast<std::uint32_t>(s), mine);
    }
    std::size_t total = 0;
    for (const auto& list : perThread) total += list.size();
    index_.peptides_.reserve(total);
    for (auto& list : perThread) {
      index_.peptides_.insert(index_.peptides_.end(), list.begin(), list.end());
      std::vector<IndexedPeptide>().swap(list);
    }
    __gnu_parallel::sort(index_.peptides_.begin(), index_.peptides_.end(),
                         [](const IndexedPeptide& a, const IndexedPeptide& b) {
                           return std::tuple(a.neutralMass, a.sequence, a.modifications) <
                                  std::tuple(b.neutralMass, b.sequence, b.modifications);
                         });
    for (const IndexedPeptide& peptide : index_.peptides_) {
      ++(index_.sequences_[peptide.sequence].decoy ? index_.counts_.decoyPeptides : index_.counts_.targetPeptides);
    }
  }

  void addForms(std::uint32_t number, std::vector<IndexedPeptide>& into) const {
    const std::string_view residues = index_.residues(number);
    const chemistry::ModificationRules& rules = settings_.modifications;
    for (const chemistry::ModificationMask mask : chemistry::variableModificationMasks(residues, rules)) {
      const double mass = chemistry::peptideNeutralMass(residues, mask, rules);
      if (mass >= settings_.minPeptideMass && mass <= settings_.maxPeptideMass) into.push_back({mass, number, mask});
    }
  }

  const std::vector<msdata::Protein>& proteins_;
  const SearchSettings& settings_;
  PeptideIndex index_;
};

PeptideIndex PeptideIndex::build(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings) {
  return PeptideIndexBuilder(proteins, settings).build();
}

std::string_view PeptideIndex::residues(std::uint32_t number) const {
  const PeptideSequence& sequence = sequences_[number];
  return std::string_view(residueStore_).substr(sequence.residueOffset, sequence.length);
}

std::vector<std::string_view> PeptideIndex::accessions(std::uint32_t number) const {
  const PeptideSequence& sequence = sequences_[number];
  std::vector<std::string_view> names;
  names.reserve(sequence.proteinCount);
  for (std::uint32_t k = 0; k < sequence.proteinCount; ++k) {
    names.emplace_back(accessions_[proteinReferences_[sequence.firstProtein + k]]);
  }
  return names;
}

PeptideIndex::Range PeptideIndex::candidates(double low, double high) const {
  const auto first = std::lower_bound(peptides_.begin(), peptides_.end(), low,
                                      [](const IndexedPeptide& p, double mass) { return p.neutralMass < mass; });
  const auto end = std::upper_bound(first, peptides_.end(), high,
                                    [](double mass, const IndexedPeptide& p) { return mass < p.neutralMass; });
  return {static_cast<std::size_t>(first - peptides_.begin()), static_cast<std::size_t>(end - first)};
}

}  // namespace search
