#pragma once
// The peptides of a protein database, targets and their reversed decoys, with
// every variable-modification form, sorted once by neutral mass so that a
// spectrum's candidates are one contiguous range.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/peptide.h"
#include "msdata/fasta.h"
#include "search/search_settings.h"

namespace search {

struct IndexedPeptide {
  double neutralMass = 0.0;
  std::uint32_t sequence = 0;  // into PeptideIndex::sequence()
  chemistry::ModificationMask modifications = 0;
};

struct PeptideSequence {
  std::uint64_t residueOffset = 0;  // into the index's residue store
  std::uint32_t length = 0;
  bool decoy = false;
  std::uint32_t firstProtein = 0;  // into the index's protein references
  std::uint32_t proteinCount = 0;
};

struct IndexCounts {
  std::size_t proteins = 0;
  std::size_t targetSequences = 0;
  std::size_t decoySequences = 0;
  std::size_t targetPeptides = 0;  // sequences times their modification forms, within the mass limits
  std::size_t decoyPeptides = 0;
  std::size_t sequencesWithoutMass = 0;     // a residue with no mass: skipped
  std::size_t decoysEqualToTargets = 0;     // a reversal that is itself a target: no decoy
};

class PeptideIndex {
 public:
  static PeptideIndex build(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings);

  // Ascending neutral mass; ties by sequence number, then modification mask.
  [[nodiscard]] const std::vector<IndexedPeptide>& peptides() const { return peptides_; }
  [[nodiscard]] const PeptideSequence& sequence(std::uint32_t number) const { return sequences_[number]; }
  [[nodiscard]] std::string_view residues(std::uint32_t number) const;
  // Accessions of the proteins that hold the sequence (for a decoy, those of its target).
  [[nodiscard]] std::vector<std::string_view> accessions(std::uint32_t number) const;
  [[nodiscard]] const IndexCounts& counts() const { return counts_; }
  // Positions in peptides() of the neutral masses within [low, high].
  struct Range {
    std::size_t first = 0;
    std::size_t count = 0;
  };
  [[nodiscard]] Range candidates(double low, double high) const;

 private:
  std::string residueStore_;
  std::vector<PeptideSequence> sequences_;
  std::vector<std::uint32_t> proteinReferences_;
  std::vector<std::string> accessions_;
  std::vector<IndexedPeptide> peptides_;
  IndexCounts counts_;

  friend class PeptideIndexBuilder;
};

}  // namespace search
