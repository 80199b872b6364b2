#pragma once
// The peptides of a protein database, targets and their reversed decoys, with
// every variable-modification form, sorted once by neutral mass so that a
// spectrum's candidates are one contiguous range.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/peptide.h"
#include "msdata/fasta.h"
#include "platform/mapped_file.h"
#include "platform/prefaulted_allocator.h"
#include "search/fragment_index.h"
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
  // The residues beside it in its first protein, '-' at a protein's end; a
  // decoy keeps its target's.
  char before = '-';
  char after = '-';
  // Whether it starts or ends a protein (after a clipped methionine too) in
  // any protein that holds it, for protein-terminal modifications.
  chemistry::PeptideEnds ends;
};

// Where an index's decoys came from.
enum class DecoyOrigin { generated, database, none };

struct DecoyPlan {
  DecoyOrigin origin = DecoyOrigin::generated;
  std::string prefix = defaultDecoyPrefix;  // marks a decoy protein's accession
  // Records of the database with a decoy prefix: its own decoys, or left out
  // where decoys are generated or there are none.
  std::size_t databaseRecords = 0;
  std::string databasePrefix;  // theirs, when there are any
};

// The plan for a database: its own decoys where a record carries the
// settings' prefix or a known one (the settings' first), unless the
// settings ask otherwise. Throws platform::InputError when every record is
// a decoy, since nothing would be left to search.
DecoyPlan planDecoys(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings);

struct IndexCounts {
  std::size_t proteins = 0;
  std::size_t targetSequences = 0;
  std::size_t decoySequences = 0;
  std::size_t targetPeptides = 0;  // sequences times their modification forms, within the mass limits
  std::size_t decoyPeptides = 0;
  std::size_t sequencesWithoutMass = 0;  // a residue with no mass: skipped
  std::size_t decoysEqualToTargets = 0;  // a reversal that is itself a target: no decoy
};

// The other parts of an index built in slices: across processes, or one
// after another in one. Part p of n holds the sequences of every bucket b
// with b % n == p, each numbered by a key that sorts as the whole index's
// numbers do (targets before decoys, then by bucket, then by place in the
// bucket), so no part needs another's counts. A sequence and its reversed
// decoy share a bucket, so no part needs another's sequences.
// The part of every span of every protein, in digestion's order: protein
// p's are parts[first[p]] to parts[first[p + 1]]. Empty until filled.
struct SpanParts {
  std::vector<std::uint64_t> first;
  platform::PrefaultedVector<std::uint8_t> parts;
};

class IndexPartners {
 public:
  IndexPartners() = default;
  IndexPartners(const IndexPartners&) = delete;
  IndexPartners& operator=(const IndexPartners&) = delete;
  IndexPartners(IndexPartners&&) = delete;
  IndexPartners& operator=(IndexPartners&&) = delete;
  virtual ~IndexPartners() = default;

  [[nodiscard]] virtual std::size_t part() const = 0;
  [[nodiscard]] virtual std::size_t parts() const = 0;
  // The element-wise sum of every part's `counts`; where the parts are
  // built one after another (sumsOfPartsSoFar()), of those built so far.
  virtual std::vector<std::uint64_t> sum(const std::vector<std::uint64_t>& counts) = 0;
  [[nodiscard]] virtual bool sumsOfPartsSoFar() const { return false; }
  // Where the same process builds every part, the part of each protein's
  // spans, worked out once for all of them; null where it is not kept.
  virtual SpanParts* spanParts() { return nullptr; }
};

// What a part of a sliced index tells of a matched peptide, so that one
// process can write the table without the whole index.
struct PeptideRecord {
  double neutralMass = 0.0;
  std::uint64_t sequence = 0;  // in the whole index's order (see IndexPartners)
  chemistry::ModificationMask modifications = 0;
  bool decoy = false;
  std::string residues;
  std::vector<std::uint32_t> proteins;  // into the database's proteins
  char before = '-';
  char after = '-';
  chemistry::PeptideEnds ends;
};

// What building an index of these proteins would take, foreseen from an
// even sample of them: the peptide spans digestion makes, the modification
// forms within the mass limits (targets; decoys double them), and the bytes
// the build holds at its peak.
struct IndexSizeEstimate {
  double spans = 0.0;
  double forms = 0.0;
  double peakBytes = 0.0;
};
IndexSizeEstimate estimateIndexSize(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings);

// How far a build is, told on the calling thread: the proteins digested so
// far of all (now and then), and each later step as it starts.
using DigestProgress = std::function<void(std::size_t digested, std::size_t proteins)>;
struct IndexProgress {
  DigestProgress digesting;
  std::function<void(const char* step)> step;
};

class PeptideIndex {
 public:
  static constexpr double massDensityStep = 0.05;  // daltons

  static PeptideIndex build(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings,
                            const IndexProgress& progress = {});
  // This process's part; every part calls it at once. Its peptides keep the
  // whole index's order, so positions compare as they would there.
  static PeptideIndex buildPart(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings,
                                IndexPartners& partners, const IndexProgress& progress = {});
  // An index of just these peptides (distinct, any order), in the whole
  // index's order, with the whole index's counts.
  static PeptideIndex ofRecords(const std::vector<PeptideRecord>& records, std::vector<std::string> accessions,
                                const IndexCounts& counts, DecoyPlan decoys);

  // Ascending neutral mass; ties by sequence number, then modification mask.
  [[nodiscard]] std::span<const IndexedPeptide> peptides() const {
    return mapping_ ? mapped_.peptides : std::span<const IndexedPeptide>(peptides_);
  }
  [[nodiscard]] const PeptideSequence& sequence(std::uint32_t number) const { return sequenceList()[number]; }
  // Forms in mass order name sequences all over the index, and waiting for
  // each one's record and residues was most of a form's time where it is
  // walked in order: the record of the form some places ahead is fetched,
  // its residues half as far ahead.
  void prefetchAhead(std::size_t position, std::size_t end) const {
    constexpr std::size_t distance = 16;
    const std::span<const IndexedPeptide> forms = peptides();
    if (position + distance < end) __builtin_prefetch(&sequence(forms[position + distance].sequence));
    if (position + distance / 2 < end) __builtin_prefetch(residues(forms[position + distance / 2].sequence).data());
  }
  [[nodiscard]] std::string_view residues(std::uint32_t number) const;
  [[nodiscard]] chemistry::PeptideEnds ends(std::uint32_t number) const { return sequenceList()[number].ends; }
  // The peptide with its modifications as text (chemistry::modifiedSequenceText).
  [[nodiscard]] std::string text(const IndexedPeptide& peptide, const chemistry::ModificationRules& rules) const;
  // Accessions of the proteins that hold the sequence (for a decoy, those of its target).
  [[nodiscard]] std::vector<std::string_view> accessions(std::uint32_t number) const;
  [[nodiscard]] const IndexCounts& counts() const { return counts_; }
  [[nodiscard]] const DecoyPlan& decoys() const { return decoys_; }
  // What the outputs put before a decoy's accessions: the prefix for a
  // generated decoy, whose accessions are its target's; nothing for the
  // database's own, whose accessions carry theirs.
  [[nodiscard]] std::string_view decoyAccessionPrefix() const {
    return decoys_.origin == DecoyOrigin::generated ? std::string_view{decoys_.prefix} : std::string_view{};
  }
  // Positions in peptides() of the neutral masses within [low, high].
  struct Range {
    std::size_t first = 0;
    std::size_t count = 0;
  };
  [[nodiscard]] Range candidates(double low, double high) const;
  // About how many peptides of the whole index (every part's) lie within
  // [low, high], counted in steps of massDensityStep; the same on every
  // part, unless densityOfPartsSoFar().
  [[nodiscard]] std::uint64_t wholeIndexPeptidesNear(double low, double high) const;
  // A part of parts built one after another counts only the peptides of
  // the parts built so far, itself included: never more than the whole
  // index, and all of it on the last part.
  [[nodiscard]] bool densityOfPartsSoFar() const { return densityOfPartsSoFar_; }

  // The sequence's number in the whole index, or a key in its order for a part.
  [[nodiscard]] std::uint64_t wholeIndexSequence(std::uint32_t number) const;
  [[nodiscard]] PeptideRecord record(std::size_t position) const;
  [[nodiscard]] const std::vector<std::string>& accessionList() const { return accessions_; }
  // Every peptide's fragment ions, where the settings search through them;
  // empty otherwise, and in a part of a sliced index.
  [[nodiscard]] const FragmentIndex& fragments() const { return fragments_; }
  // Bytes the index holds, its accessions included.
  [[nodiscard]] std::size_t memoryBytes() const;

 private:
  // A run of sequences numbered consecutively here and in the whole index.
  struct NumberRun {
    std::uint32_t first = 0;
    std::uint64_t wholeFirst = 0;
  };

  // Built arrays are written at once across threads, so their pages fault
  // in on every core (platform/prefaulted_allocator.h).
  platform::PrefaultedString residueStore_;
  platform::PrefaultedVector<PeptideSequence> sequences_;
  platform::PrefaultedVector<std::uint32_t> proteinReferences_;
  std::vector<std::string> accessions_;
  platform::PrefaultedVector<IndexedPeptide> peptides_;
  IndexCounts counts_;
  DecoyPlan decoys_;
  std::vector<NumberRun> numberRuns_;  // ascending; empty for a whole index
  // Peptides of the whole index lighter than each step: entry k counts those below k * massDensityStep.
  std::vector<std::uint64_t> wholeMassPrefix_;
  bool densityOfPartsSoFar_ = false;
  FragmentIndex fragments_;

  // A saved index read in place: its arrays are views into the mapped file,
  // which mapping_ keeps, in place of the members above.
  struct MappedArrays {
    std::string_view residues;
    std::span<const PeptideSequence> sequences;
    std::span<const std::uint32_t> proteinReferences;
    std::span<const IndexedPeptide> peptides;
    std::span<const std::uint64_t> wholeMassPrefix;
  };
  MappedArrays mapped_;
  std::shared_ptr<const platform::MappedFile> mapping_;

  [[nodiscard]] std::string_view residueStore() const { return mapping_ ? mapped_.residues : residueStore_; }
  [[nodiscard]] std::span<const PeptideSequence> sequenceList() const {
    return mapping_ ? mapped_.sequences : std::span<const PeptideSequence>(sequences_);
  }
  [[nodiscard]] std::span<const std::uint32_t> proteinReferences() const {
    return mapping_ ? mapped_.proteinReferences : std::span<const std::uint32_t>(proteinReferences_);
  }
  [[nodiscard]] std::span<const std::uint64_t> wholeMassPrefix() const {
    return mapping_ ? mapped_.wholeMassPrefix : std::span<const std::uint64_t>(wholeMassPrefix_);
  }

  friend class PeptideIndexBuilder;
  friend class IndexFileAccess;
};

}  // namespace search
