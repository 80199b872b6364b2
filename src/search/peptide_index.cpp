#include "search/peptide_index.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <tuple>

#include "chemistry/masses.h"
#include "chemistry/peptide_forms.h"
#include "platform/fnv1a.h"
#include "platform/input_error.h"
#include "platform/memory_budget.h"
#include "search/parallel_failure.h"

namespace search {
namespace {

// Sequences are spread over a fixed number of buckets by a hash of their
// residues; each bucket is sorted and deduplicated on its own, so the work
// runs in parallel and the numbering depends on the buckets, never on the
// number of threads.
constexpr std::size_t bucketCount = 1024;

// Where decoys are generated, a sequence and its reversal share a bucket:
// the bucket follows the lesser of the two strings' hashes. Whether a
// reversal is a target is then the bucket's own question, so an index built
// in parts, on ranks or one after another, never asks another part.
struct Bucketing {
  bool pairsReversals = false;
  bool keepFirst = false;  // the reversal keeps the first residue, else the last

  [[nodiscard]] std::size_t of(std::string_view residues) const {
    std::uint64_t hash = platform::fnv1a(residues);
    if (pairsReversals) hash = std::min(hash, reversedHash(residues));
    return static_cast<std::size_t>(hash % bucketCount);
  }

 private:
  // FNV-1a of chemistry::reversedDecoy(residues, keepFirst), without making it.
  [[nodiscard]] std::uint64_t reversedHash(std::string_view residues) const {
    if (residues.size() < 2) return platform::fnv1a(residues);
    platform::Fnv1a hash;
    const std::size_t last = residues.size() - 1;
    if (keepFirst) {
      hash.add(residues.substr(0, 1));
      for (std::size_t k = last; k >= 1; --k) hash.add(residues.substr(k, 1));
    } else {
      for (std::size_t k = last; k-- > 0;) hash.add(residues.substr(k, 1));
      hash.add(residues.substr(last, 1));
    }
    return hash.value();
  }
};

// The bits of the hash that a bucket's number leaves, spread by splitmix64's
// finish: the low ones choose a slot of the bucket's table of targets, the
// high 32 are the slot's tag.
std::uint64_t slotHash(std::uint64_t hash) {
  std::uint64_t z = hash / bucketCount;
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31U);
}
constexpr std::uint64_t tagMask = 0xffffffff00000000ULL;

// Residues ordered by their first eight letters packed into one integer,
// then in full: most comparisons of a sort or a search end at the integer.
struct ResidueKey {
  std::uint64_t prefix = 0;
  std::string_view residues;

  ResidueKey() = default;
  explicit ResidueKey(std::string_view text) : residues(text) {
    for (std::size_t k = 0; k < sizeof prefix; ++k) {
      prefix = (prefix << 8U) | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0U);
    }
  }
  bool operator<(const ResidueKey& other) const {
    return prefix != other.prefix ? prefix < other.prefix : residues < other.residues;
  }
  bool operator==(const ResidueKey& other) const { return prefix == other.prefix && residues == other.residues; }
};

struct SpanReference {
  ResidueKey key;
  std::uint32_t protein = 0;
  std::uint32_t begin = 0;
  char before = '-';
  char after = '-';
  chemistry::PeptideEnds ends;
  std::uint16_t bucket = 0;  // fits beside the flanks, within the struct's padding

  bool operator<(const SpanReference& other) const {
    if (!(key == other.key)) return key < other.key;
    return std::pair(protein, begin) < std::pair(other.protein, other.begin);
  }
};

// One bucket's sequences; offsets are the bucket's own until they are merged.
struct Bucket {
  std::vector<SpanReference> spans;
  std::string targetResidues;
  std::vector<PeptideSequence> targets;
  std::vector<ResidueKey> targetKeys;  // sorted, into targetResidues
  // targetKeys by hash, open addressing: 0 an empty slot, else the hash's
  // tag in the high half and a position plus one in the low half.
  std::vector<std::uint64_t> targetSlots;
  std::vector<std::uint32_t> proteins;
  std::string decoyResidues;
  std::vector<PeptideSequence> decoys;
  std::size_t withoutMass = 0;
  std::size_t decoysEqualToTargets = 0;
};

// At most three quarters full, so that a probe ends soon at an empty slot.
void fillTargetSlots(Bucket& bucket) {
  if (bucket.targetKeys.empty()) return;
  std::size_t size = 1;
  while (size * 3 < bucket.targetKeys.size() * 4) size *= 2;
  bucket.targetSlots.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t k = 0; k < bucket.targetKeys.size(); ++k) {
    const std::uint64_t hash = slotHash(platform::fnv1a(bucket.targetKeys[k].residues));
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (bucket.targetSlots[slot] != 0) slot = (slot + 1) & mask;
    bucket.targetSlots[slot] = (hash & tagMask) | (k + 1);
  }
}

bool hasResidueWithoutMass(std::string_view residues) {
  return std::any_of(residues.begin(), residues.end(), [](char r) { return std::isnan(chemistry::residueMass(r)); });
}

std::int64_t signedSize(std::size_t size) { return static_cast<std::int64_t>(size); }

// Runs work(bucket number) for every bucket on all threads.
template <typename Work>
void forEachBucket(const Work& work) {
  ParallelFailure failure;
#pragma omp parallel for schedule(dynamic, 4) default(none) shared(work, failure)
  for (std::int64_t b = 0; b < signedSize(bucketCount); ++b) {
    failure.run([&] { work(static_cast<std::size_t>(b)); });
  }
  failure.rethrow();
}

// Each thread fills buckets of its own; a bucket's parts are then joined in
// thread order, which the bucket's sort makes irrelevant.
// One protein more digested; the calling thread alone tells, so the
// callback needs no lock.
void tellDigested(std::atomic<std::size_t>& digested, const DigestProgress& progress, std::size_t proteins) {
  const std::size_t done = digested.fetch_add(1, std::memory_order_relaxed) + 1;
  if (progress && omp_get_thread_num() == 0 && done % 256 == 0) progress(done, proteins);
}

// The span of one protein, with its flanks and ends.
SpanReference referenceOf(std::string_view sequence, const chemistry::PeptideSpan& span,
                          const chemistry::DigestionRules& rules, std::uint32_t protein, std::size_t bucket) {
  const std::size_t end = span.begin + span.length;
  const bool afterClippedMet = rules.clipNTermMet && span.begin == 1 && sequence[0] == 'M';
  return {ResidueKey(sequence.substr(span.begin, span.length)),
          protein,
          span.begin,
          span.begin > 0 ? sequence[span.begin - 1] : '-',
          end < sequence.size() ? sequence[end] : '-',
          {span.begin == 0 || afterClippedMet, end == sequence.size()},
          static_cast<std::uint16_t>(bucket)};
}

// A thread's spans as digested, in blocks of a few MiB.
using SpanBlocks = std::vector<std::vector<SpanReference>>;
constexpr std::size_t spansPerBlock = std::size_t{1} << 16;

// The threads' spans into their buckets, each bucket sized once; the order
// within a bucket is of no account, since its sort is total.
std::vector<Bucket> dealIntoBuckets(std::vector<SpanBlocks>& perThread,
                                    const std::vector<std::vector<std::size_t>>& counts) {
  const std::size_t threads = perThread.size();
  std::vector<Bucket> buckets(bucketCount);
  // next[t][b]: where thread t's next span of bucket b goes.
  std::vector<std::vector<std::size_t>> next(threads, std::vector<std::size_t>(bucketCount, 0));
  std::vector<std::size_t> sizes(bucketCount, 0);
  for (std::size_t b = 0; b < bucketCount; ++b) {
    for (std::size_t t = 0; t < threads; ++t) {
      next[t][b] = sizes[b];
      sizes[b] += counts[t][b];
    }
  }
  // Sized on all threads: on one, zeroing the spans and faulting in their
  // pages was a tenth of a small search.
  forEachBucket([&](std::size_t b) { buckets[b].spans.resize(sizes[b]); });
  ParallelFailure failure;
#pragma omp parallel for schedule(static, 1) default(none) shared(perThread, next, buckets, failure, threads)
  for (std::int64_t t = 0; t < signedSize(threads); ++t) {
    failure.run([&] {
      std::vector<std::size_t>& cursor = next[static_cast<std::size_t>(t)];
      for (std::vector<SpanReference>& block : perThread[static_cast<std::size_t>(t)]) {
        for (const SpanReference& span : block) buckets[span.bucket].spans[cursor[span.bucket]++] = span;
        std::vector<SpanReference>().swap(block);
      }
    });
  }
  failure.rethrow();
  return buckets;
}

// The part of every span, worked out on all threads: once to count each
// protein's spans, then to fill their places.
template <typename Owner>
void fillSpanParts(const std::vector<msdata::Protein>& proteins, const chemistry::DigestionRules& rules,
                   const Bucketing& bucketing, const Owner& owner, const std::vector<char>& leftOut, SpanParts& memo) {
  const std::int64_t proteinCount = signedSize(proteins.size());
  memo.first.assign(proteins.size() + 1, 0);
  ParallelFailure failure;
#pragma omp parallel for schedule(dynamic, 64) default(none) \
    shared(proteins, rules, leftOut, memo, proteinCount, failure)
  for (std::int64_t p = 0; p < proteinCount; ++p) {
    failure.run([&] {
      const auto protein = static_cast<std::size_t>(p);
      if (leftOut[protein] == 0) memo.first[protein + 1] = chemistry::digest(proteins[protein].sequence, rules).size();
    });
  }
  failure.rethrow();
  for (std::size_t p = 0; p < proteins.size(); ++p) memo.first[p + 1] += memo.first[p];
  memo.parts.resize(memo.first.back());
#pragma omp parallel for schedule(dynamic, 64) default(none) \
    shared(proteins, rules, bucketing, owner, leftOut, memo, proteinCount, failure)
  for (std::int64_t p = 0; p < proteinCount; ++p) {
    failure.run([&] {
      const auto protein = static_cast<std::size_t>(p);
      if (leftOut[protein] != 0) return;
      const std::string_view sequence = proteins[protein].sequence;
      std::uint64_t place = memo.first[protein];
      for (const chemistry::PeptideSpan& span : chemistry::digest(sequence, rules)) {
        memo.parts[place++] = static_cast<std::uint8_t>(owner(bucketing.of(sequence.substr(span.begin, span.length))));
      }
    });
  }
  failure.rethrow();
}

// The protein's spans of the part's buckets into the thread's blocks; a
// span whose part is `known` otherwise is not hashed.
template <typename Owns>
void keepOwnSpans(std::string_view sequence, std::uint32_t protein, const chemistry::DigestionRules& rules,
                  const Bucketing& bucketing, const Owns& owns, const std::uint8_t* known, std::size_t part,
                  SpanBlocks& mine, std::vector<std::size_t>& counts) {
  const std::vector<chemistry::PeptideSpan> spans = chemistry::digest(sequence, rules);
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const chemistry::PeptideSpan& span = spans[k];
    if (known != nullptr && known[k] != part) continue;
    const std::size_t bucket = bucketing.of(sequence.substr(span.begin, span.length));
    if (!owns(bucket)) continue;
    if (mine.empty() || mine.back().size() == spansPerBlock) mine.emplace_back().reserve(spansPerBlock);
    mine.back().push_back(referenceOf(sequence, span, rules, protein, bucket));
    ++counts[bucket];
  }
}

// A part of a sliced index keeps only the spans of its own buckets. Each
// thread appends to blocks of its own, which a counting sort then deals into
// the buckets: a list per thread and bucket grew by small steps, and every
// step of a thread's heap took the process's memory lock. Whole blocks waste
// at most one block a thread, and the deal frees each block as it goes.
// `memo`, where given, holds the part of each protein's spans, filled by the
// first part that asks; only a part's own spans are hashed again for their
// buckets.
template <typename Owner>
std::vector<Bucket> digestIntoBuckets(const std::vector<msdata::Protein>& proteins,
                                      const chemistry::DigestionRules& rules, const Bucketing& bucketing,
                                      const Owner& owner, std::size_t part, const std::vector<char>& leftOut,
                                      SpanParts* memo, const DigestProgress& progress) {
  static_assert(bucketCount <= UINT16_MAX + std::size_t{1});
  std::atomic<std::size_t> digested{0};
  const auto threads = static_cast<std::size_t>(omp_get_max_threads());
  std::vector<SpanBlocks> perThread(threads);
  std::vector<std::vector<std::size_t>> counts(threads);
  const std::int64_t proteinCount = signedSize(proteins.size());
  if (memo != nullptr && memo->first.size() != proteins.size() + 1) {
    fillSpanParts(proteins, rules, bucketing, owner, leftOut, *memo);
  }
  ParallelFailure failure;
#pragma omp parallel default(none) shared(proteins, rules, bucketing, owner, part, leftOut, perThread, counts, \
                                          proteinCount, failure, progress, digested, memo)
  {
    const auto thread = static_cast<std::size_t>(omp_get_thread_num());
    SpanBlocks& mine = perThread[thread];
    std::vector<std::size_t>& myCounts = counts[thread];
    myCounts.assign(bucketCount, 0);
#pragma omp for schedule(dynamic, 64)
    for (std::int64_t p = 0; p < proteinCount; ++p) {
      failure.run([&] {
        const auto protein = static_cast<std::size_t>(p);
        if (leftOut[protein] != 0) return;
        const std::uint8_t* known = memo != nullptr ? memo->parts.data() + memo->first[protein] : nullptr;
        keepOwnSpans(
            proteins[protein].sequence, static_cast<std::uint32_t>(protein), rules, bucketing,
            [&](std::size_t bucket) { return owner(bucket) == part; }, known, part, mine, myCounts);
        tellDigested(digested, progress, proteins.size());
      });
    }
  }
  failure.rethrow();
  return dealIntoBuckets(perThread, counts);
}

// The spans of one residue string: its target and decoy proteins, sorted
// and once each, and the first span of each kind, for the flanks.
struct ResidueGroup {
  std::size_t end = 0;  // one past its last span
  std::vector<std::uint32_t> targetProteins;
  std::vector<std::uint32_t> decoyProteins;
  char targetBefore = '-';
  char targetAfter = '-';
  char decoyBefore = '-';
  char decoyAfter = '-';
  chemistry::PeptideEnds targetEnds;
  chemistry::PeptideEnds decoyEnds;
};

ResidueGroup groupAt(const std::vector<SpanReference>& spans, std::size_t first, const std::vector<char>* decoyRecord) {
  ResidueGroup group;
  const ResidueKey& key = spans[first].key;
  for (group.end = first; group.end < spans.size() && spans[group.end].key == key; ++group.end) {
    const SpanReference& span = spans[group.end];
    const bool decoy = decoyRecord != nullptr && (*decoyRecord)[span.protein] != 0;
    std::vector<std::uint32_t>& proteins = decoy ? group.decoyProteins : group.targetProteins;
    if (proteins.empty()) {
      (decoy ? group.decoyBefore : group.targetBefore) = span.before;
      (decoy ? group.decoyAfter : group.targetAfter) = span.after;
    }
    if (proteins.empty() || proteins.back() != span.protein) proteins.push_back(span.protein);
    chemistry::PeptideEnds& ends = decoy ? group.decoyEnds : group.targetEnds;
    ends.proteinNTerm = ends.proteinNTerm || span.ends.proteinNTerm;
    ends.proteinCTerm = ends.proteinCTerm || span.ends.proteinCTerm;
  }
  return group;
}

// One sequence per distinct residue string, with every protein that holds
// it. With the database's own decoys (`decoyRecord` given), a string that
// only decoy records hold is a decoy; one that a target holds too is a
// target, of its target proteins alone.
void collectTargets(Bucket& bucket, const std::vector<char>* decoyRecord) {
  std::sort(bucket.spans.begin(), bucket.spans.end());
  // Sized once for every span a sequence of its own, as nearly all are: grown
  // step by step, the lists of every thread moved its heap a page at a time,
  // each step under the lock that every other thread's page faults wait for.
  std::size_t residueCount = 0;
  for (const SpanReference& span : bucket.spans) residueCount += span.key.residues.size();
  bucket.targetResidues.reserve(residueCount);
  bucket.targets.reserve(bucket.spans.size());
  bucket.proteins.reserve(bucket.spans.size());
  for (std::size_t first = 0; first < bucket.spans.size();) {
    // Sorted spans point all over the proteins: the residues some spans
    // ahead are fetched while these are copied.
    constexpr std::size_t ahead = 8;
    if (first + ahead < bucket.spans.size()) __builtin_prefetch(bucket.spans[first + ahead].key.residues.data());
    const std::string_view residues = bucket.spans[first].key.residues;
    const ResidueGroup group = groupAt(bucket.spans, first, decoyRecord);
    first = group.end;
    if (hasResidueWithoutMass(residues)) {
      ++bucket.withoutMass;
      continue;
    }
    const bool target = !group.targetProteins.empty();
    if (target && !group.decoyProteins.empty()) ++bucket.decoysEqualToTargets;
    const std::vector<std::uint32_t>& proteins = target ? group.targetProteins : group.decoyProteins;
    PeptideSequence sequence;
    sequence.decoy = !target;
    sequence.firstProtein = static_cast<std::uint32_t>(bucket.proteins.size());
    sequence.proteinCount = static_cast<std::uint32_t>(proteins.size());
    bucket.proteins.insert(bucket.proteins.end(), proteins.begin(), proteins.end());
    sequence.before = target ? group.targetBefore : group.decoyBefore;
    sequence.after = target ? group.targetAfter : group.decoyAfter;
    sequence.ends = target ? group.targetEnds : group.decoyEnds;
    std::string& store = target ? bucket.targetResidues : bucket.decoyResidues;
    sequence.residueOffset = store.size();
    sequence.length = static_cast<std::uint32_t>(residues.size());
    store.append(residues);
    (target ? bucket.targets : bucket.decoys).push_back(sequence);
  }
  std::vector<SpanReference>().swap(bucket.spans);
  // Keys into the bucket's own store, which no longer grows.
  const std::string_view store = bucket.targetResidues;
  bucket.targetKeys.reserve(bucket.targets.size());
  for (const PeptideSequence& target : bucket.targets) {
    bucket.targetKeys.emplace_back(store.substr(target.residueOffset, target.length));
  }
  fillTargetSlots(bucket);
}

// Whether the residues are a target: every generated decoy asks, so a hash
// table answers rather than a search of the sorted keys.
bool isTarget(const Bucket& bucket, std::string_view residues) {
  if (bucket.targetSlots.empty()) return false;
  const std::size_t mask = bucket.targetSlots.size() - 1;
  const std::uint64_t spread = slotHash(platform::fnv1a(residues));
  const std::uint64_t tag = spread & tagMask;
  for (std::size_t slot = static_cast<std::size_t>(spread) & mask; bucket.targetSlots[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::uint64_t entry = bucket.targetSlots[slot];
    if ((entry & tagMask) == tag && bucket.targetKeys[(entry & ~tagMask) - 1].residues == residues) return true;
  }
  return false;
}

// One reversed decoy per target, except where the reversal is a target
// itself, which only the bucket's own targets can be.
void collectDecoys(Bucket& bucket, bool keepFirst) {
  bucket.decoyResidues.reserve(bucket.targetResidues.size());
  bucket.decoys.reserve(bucket.targets.size());
  for (std::size_t t = 0; t < bucket.targets.size(); ++t) {
    const std::string decoy = chemistry::reversedDecoy(bucket.targetKeys[t].residues, keepFirst);
    if (isTarget(bucket, decoy)) {
      ++bucket.decoysEqualToTargets;
      continue;
    }
    PeptideSequence sequence = bucket.targets[t];
    sequence.decoy = true;
    sequence.residueOffset = bucket.decoyResidues.size();
    bucket.decoyResidues.append(decoy);
    bucket.decoys.push_back(sequence);
  }
}

}  // namespace

namespace {

constexpr std::size_t sampledProteins = 256;
constexpr std::size_t sampledSpansPerProtein = 4096;

struct SampleCounts {
  double residues = 0.0;
  double spans = 0.0;
  double spanResidues = 0.0;
  double forms = 0.0;
};

// One protein's spans, and the forms of an even sample of them.
void countProtein(std::string_view sequence, const SearchSettings& settings, SampleCounts& counts) {
  const std::vector<chemistry::PeptideSpan> spans = chemistry::digest(sequence, settings.digestion);
  counts.residues += static_cast<double>(sequence.size());
  counts.spans += static_cast<double>(spans.size());
  if (spans.empty()) return;
  const std::size_t stride = std::max<std::size_t>(1, spans.size() / sampledSpansPerProtein);
  double forms = 0.0;
  double residues = 0.0;
  std::size_t sampled = 0;
  chemistry::PeptideForms formsOf;
  for (std::size_t k = 0; k < spans.size(); k += stride, ++sampled) {
    const std::string_view residuesOf = sequence.substr(spans[k].begin, spans[k].length);
    const chemistry::PeptideEnds ends{spans[k].begin == 0, spans[k].begin + spans[k].length == sequence.size()};
    residues += static_cast<double>(residuesOf.size());
    formsOf.assign(residuesOf, settings.modifications, ends);
    for (std::size_t f = 0; f < formsOf.size(); ++f) {
      const double mass = formsOf.neutralMass(f);
      if (mass >= settings.minPeptideMass && mass <= settings.maxPeptideMass) forms += 1.0;
    }
  }
  const double scale = static_cast<double>(spans.size()) / static_cast<double>(sampled);
  counts.forms += forms * scale;
  counts.spanResidues += residues * scale;
}

}  // namespace

IndexSizeEstimate estimateIndexSize(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings) {
  IndexSizeEstimate estimate;
  if (proteins.empty()) return estimate;
  double totalResidues = 0.0;
  for (const msdata::Protein& protein : proteins) totalResidues += static_cast<double>(protein.sequence.size());
  const std::size_t stride = std::max<std::size_t>(1, proteins.size() / sampledProteins);
  SampleCounts sample;
  for (std::size_t p = 0; p < proteins.size(); p += stride) countProtein(proteins[p].sequence, settings, sample);
  if (sample.residues <= 0.0) return estimate;
  const double scale = totalResidues / sample.residues;
  estimate.spans = sample.spans * scale;
  estimate.forms = sample.forms * scale;
  // At the peak, the spans sit in their threads' blocks and in their
  // buckets at once, beside each sequence's key and its target's and decoy's
  // entries; targets and decoys hold their residues and their forms.
  const double perSpan = 2.0 * sizeof(SpanReference) + sizeof(ResidueKey) + 2.0 * sizeof(PeptideSequence);
  const double residuesAndForms =
      sample.spanResidues * scale * 2.0 + 2.0 * estimate.forms * static_cast<double>(sizeof(IndexedPeptide));
  estimate.peakBytes = estimate.spans * perSpan + residuesAndForms;
  // The fragment ions come once the build's lists are gone: beside the
  // finished index, every form's b and y ions.
  if (usesFragmentIndex(settings) && sample.spans > 0.0) {
    const double finished = estimate.spans * 2.0 * sizeof(PeptideSequence) + residuesAndForms;
    const double ionsPerForm = 2.0 * std::max(0.0, sample.spanResidues / sample.spans - 1.0);
    const double fragments = 2.0 * estimate.forms * ionsPerForm * (sizeof(float) + sizeof(std::uint16_t));
    estimate.peakBytes = std::max(estimate.peakBytes, finished + fragments);
  }
  return estimate;
}

class PeptideIndexBuilder {
 public:
  PeptideIndexBuilder(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings,
                      IndexPartners* partners, IndexProgress progress = {})
      : proteins_(proteins), settings_(settings), partners_(partners), progress_(std::move(progress)) {}

  PeptideIndex build() {
    refuseWhatCannotFit();
    index_.counts_.proteins = proteins_.size();
    index_.decoys_ = planDecoys(proteins_, settings_);
    for (const msdata::Protein& protein : proteins_) index_.accessions_.push_back(protein.accession);
    collectSequences();
    // The buckets are freed by now; handed back, their memory is not under
    // the forms' arrays at the build's peak.
    handBackFreedMemory();
    expandModifications();
    if (partners_ == nullptr && usesFragmentIndex(settings_)) {
      tell("indexing fragment ions");
      index_.fragments_ = FragmentIndex::build(index_, settings_);
    }
    return std::move(index_);
  }

 private:
  // Allocations succeed under overcommit until the out-of-memory killer
  // ends the run, so an index larger than the memory left is refused first.
  // A part of a sliced index holds its share.
  void refuseWhatCannotFit() {
    const IndexSizeEstimate estimate = estimateIndexSize(proteins_, settings_);
    const double parts = partners_ != nullptr ? static_cast<double>(partners_->parts()) : 1.0;
    const double needed = estimate.peakBytes / parts;
    nearTheLimit_ = partners_ != nullptr || needed > 0.5 * static_cast<double>(memoryLimitOf(settings_));
    const auto available = static_cast<double>(platform::availableMemoryBytes());
    if (needed <= available) return;
    char figures[160];
    std::snprintf(figures, sizeof figures, "about %.3g peptides and %.3g modified forms", estimate.spans,
                  2.0 * estimate.forms);
    throw std::runtime_error("the peptide index would need about " + platform::describeBytes(needed) + " (" + figures +
                             "), more than the " + platform::describeBytes(available) +
                             " this process may use; narrow the search (--missed-cleavages, --max-length, "
                             "--max-mass, fewer variable modifications) or give it more memory");
  }

  // The buckets live only here, so their memory is free before the
  // modification forms are made.
  void collectSequences() { mergeBuckets(collectBuckets()); }

  // Each bucket's distinct sequences, targets and decoys, with their
  // proteins; the spans and lookup tables are freed.
  [[nodiscard]] std::vector<Bucket> collectBuckets() {
    const std::function<std::size_t(std::size_t)> owner = [this](std::size_t bucket) { return ownerOf(bucket); };
    const DecoyPlan& decoys = index_.decoys_;
    const std::vector<char> decoyRecord = decoyRecords(decoys);
    const bool ownDecoys = decoys.origin == DecoyOrigin::database;
    // Where decoys are generated or there are none, the database's own are left out.
    const std::vector<char> leftOut = ownDecoys ? std::vector<char>(proteins_.size(), 0) : decoyRecord;
    const bool generated = decoys.origin == DecoyOrigin::generated;
    const Bucketing bucketing{generated, settings_.digestion.enzyme.before};
    std::vector<Bucket> buckets =
        digestIntoBuckets(proteins_, settings_.digestion, bucketing, owner, part(), leftOut,
                          partners_ != nullptr ? partners_->spanParts() : nullptr, progress_.digesting);
    tell("collecting the peptide sequences");
    forEachBucket([&](std::size_t number) { collectTargets(buckets[number], ownDecoys ? &decoyRecord : nullptr); });
    if (generated) forEachBucket([&](std::size_t number) { collectDecoys(buckets[number], bucketing.keepFirst); });
    forEachBucket([&](std::size_t number) {
      std::vector<ResidueKey>().swap(buckets[number].targetKeys);
      std::vector<std::uint64_t>().swap(buckets[number].targetSlots);
    });
    // The spans and the lookup tables are freed: handed back before the
    // index's arrays are made beside the buckets.
    handBackFreedMemory();
    return buckets;
  }

  // Records whose accession carries the plan's prefix.
  [[nodiscard]] std::vector<char> decoyRecords(const DecoyPlan& decoys) const {
    std::vector<char> decoy(proteins_.size(), 0);
    if (decoys.databaseRecords == 0) return decoy;
    for (std::size_t p = 0; p < proteins_.size(); ++p) {
      decoy[p] = proteins_[p].accession.starts_with(decoys.databasePrefix) ? 1 : 0;
    }
    return decoy;
  }

  // Handing freed memory back to the system took a tenth of a small
  // build's time, so it is done only where the peak comes near the limit.
  void handBackFreedMemory() const {
    if (nearTheLimit_) platform::returnFreedMemory();
  }

  void tell(const char* step) const {
    if (progress_.step) progress_.step(step);
  }

  [[nodiscard]] std::size_t part() const { return partners_ != nullptr ? partners_->part() : 0; }
  [[nodiscard]] std::size_t ownerOf(std::size_t bucket) const {
    return partners_ != nullptr ? bucket % partners_->parts() : 0;
  }

  struct BucketPlace {
    std::uint64_t targetResidues = 0;
    std::uint64_t decoyResidues = 0;
    std::size_t targets = 0;
    std::size_t decoys = 0;
    std::size_t proteins = 0;
  };

  // Targets of every bucket in bucket order, then their decoys likewise.
  void mergeBuckets(const std::vector<Bucket>& buckets) {
    std::vector<BucketPlace> places(bucketCount);
    BucketPlace total;
    for (const Bucket& bucket : buckets) {
      total.targetResidues += bucket.targetResidues.size();
      total.targets += bucket.targets.size();
      total.proteins += bucket.proteins.size();
      index_.counts_.sequencesWithoutMass += bucket.withoutMass;
      index_.counts_.decoysEqualToTargets += bucket.decoysEqualToTargets;
    }
    for (std::size_t b = 0; b < bucketCount; ++b) {
      places[b].decoyResidues = total.targetResidues + total.decoyResidues;
      places[b].decoys = total.targets + total.decoys;
      total.decoyResidues += buckets[b].decoyResidues.size();
      total.decoys += buckets[b].decoys.size();
    }
    for (std::size_t b = 1; b < bucketCount; ++b) {
      places[b].targetResidues = places[b - 1].targetResidues + buckets[b - 1].targetResidues.size();
      places[b].targets = places[b - 1].targets + buckets[b - 1].targets.size();
      places[b].proteins = places[b - 1].proteins + buckets[b - 1].proteins.size();
    }
    if (partners_ != nullptr) numberAsTheWholeIndex(buckets, places);
    if (total.targets + total.decoys > UINT32_MAX || total.proteins > UINT32_MAX) {
      throw std::length_error("the database has more peptide sequences than the index can number");
    }
    index_.residueStore_.resize(total.targetResidues + total.decoyResidues);
    index_.sequences_.resize(total.targets + total.decoys);
    index_.proteinReferences_.resize(total.proteins);
    index_.counts_.targetSequences = total.targets;
    index_.counts_.decoySequences = total.decoys;
    forEachBucket([&](std::size_t number) { copyBucket(buckets[number], places[number]); });
  }

  // The whole index numbers the targets of every bucket in bucket order, then
  // the decoys likewise; a part's keys sort the same way.
  void numberAsTheWholeIndex(const std::vector<Bucket>& buckets, const std::vector<BucketPlace>& places) {
    const auto addRun = [this](std::size_t first, bool decoys, std::size_t bucket) {
      const std::uint64_t key = (decoys ? std::uint64_t{1} << 63U : 0) | std::uint64_t{bucket} << 32U;
      index_.numberRuns_.push_back({static_cast<std::uint32_t>(first), key});
    };
    for (std::size_t b = 0; b < bucketCount; ++b) {
      if (!buckets[b].targets.empty()) addRun(places[b].targets, false, b);
    }
    for (std::size_t b = 0; b < bucketCount; ++b) {
      if (!buckets[b].decoys.empty()) addRun(places[b].decoys, true, b);
    }
  }

  void copyBucket(const Bucket& bucket, const BucketPlace& place) {
    std::copy(bucket.targetResidues.begin(), bucket.targetResidues.end(),
              index_.residueStore_.begin() + static_cast<std::ptrdiff_t>(place.targetResidues));
    std::copy(bucket.decoyResidues.begin(), bucket.decoyResidues.end(),
              index_.residueStore_.begin() + static_cast<std::ptrdiff_t>(place.decoyResidues));
    std::copy(bucket.proteins.begin(), bucket.proteins.end(),
              index_.proteinReferences_.begin() + static_cast<std::ptrdiff_t>(place.proteins));
    const auto relocate = [&place](PeptideSequence sequence, std::uint64_t residueBase) {
      sequence.residueOffset += residueBase;
      sequence.firstProtein += static_cast<std::uint32_t>(place.proteins);
      return sequence;
    };
    for (std::size_t t = 0; t < bucket.targets.size(); ++t) {
      index_.sequences_[place.targets + t] = relocate(bucket.targets[t], place.targetResidues);
    }
    for (std::size_t d = 0; d < bucket.decoys.size(); ++d) {
      index_.sequences_[place.decoys + d] = relocate(bucket.decoys[d], place.decoyResidues);
    }
  }

  // Every modification form within the mass limits, sorted by mass; the
  // order is total, so the thread that made a form does not matter. Each
  // block of sequences counts its forms by mass bin; a counting sort then
  // puts each form in its bin's place in the index, and each bin is sorted
  // on its own. Making the forms again to place them took longer than
  // keeping them in lists of their blocks, which near the memory limit would
  // hold them twice.
  void expandModifications() {
    tell("making the modified forms");
    const bool keep = !nearTheLimit_;
    BlockForms made = formsByBlock(keep);
    const std::vector<std::size_t> binFirst = placeByBin(made);
    platform::PrefaultedVector<IndexedPeptide>& peptides = index_.peptides_;
    peptides.resize(binFirst.back());
    if (keep) {
      placeKeptForms(made, peptides);
    } else {
      forEachForm([&](std::size_t block, const IndexedPeptide& form) {
        peptides[made.binCounts[block][massBin(form.neutralMass)]++] = form;
      });
    }
    tell("sorting the forms by mass");
    ParallelFailure failure;
#pragma omp parallel for schedule(dynamic, 64) default(none) shared(binFirst, peptides, failure)
    for (std::int64_t bin = 0; bin < signedSize(massBins); ++bin) {
      const auto b = static_cast<std::size_t>(bin);
      failure.run([&] {
        std::sort(peptides.begin() + static_cast<std::ptrdiff_t>(binFirst[b]),
                  peptides.begin() + static_cast<std::ptrdiff_t>(binFirst[b + 1]),
                  [](const IndexedPeptide& x, const IndexedPeptide& y) {
                    return std::tuple(x.neutralMass, x.sequence, x.modifications) <
                           std::tuple(y.neutralMass, y.sequence, y.modifications);
                  });
      });
    }
    failure.rethrow();
    // Decoys are numbered after all targets.
    const auto firstDecoy = static_cast<std::uint32_t>(index_.counts_.targetSequences);
    std::size_t targets = 0;
#pragma omp parallel for reduction(+ : targets) default(none) shared(firstDecoy, peptides)
    for (std::int64_t p = 0; p < signedSize(peptides.size()); ++p) {
      if (peptides[static_cast<std::size_t>(p)].sequence < firstDecoy) ++targets;
    }
    index_.counts_.targetPeptides = targets;
    index_.counts_.decoyPeptides = peptides.size() - targets;
    countWholeMasses();
  }

  // Steps of the density: up to the heaviest form, and one beyond for any heavier.
  [[nodiscard]] std::size_t massSteps() const {
    const double steps = std::ceil(std::max(0.0, settings_.maxPeptideMass) / PeptideIndex::massDensityStep);
    return static_cast<std::size_t>(steps) + 2;
  }
  static std::size_t massStep(double mass, std::size_t steps) {
    const double step = std::max(0.0, mass) / PeptideIndex::massDensityStep;
    return std::min(steps - 1, static_cast<std::size_t>(step));
  }

  // Summed over the parts, so that every part sees the whole index's density.
  // The forms are in mass order and a heavier form never takes a lower
  // step, so each step's forms are one run, found by its bounds.
  void countWholeMasses() {
    const std::size_t count = massSteps();
    const platform::PrefaultedVector<IndexedPeptide>& peptides = index_.peptides_;
    std::vector<std::uint64_t> firstOfStep(count + 1, peptides.size());
#pragma omp parallel for schedule(static) default(none) shared(count, peptides, firstOfStep)
    for (std::int64_t k = 0; k < signedSize(count); ++k) {
      const auto step = static_cast<std::size_t>(k);
      const auto first = std::partition_point(peptides.begin(), peptides.end(), [&](const IndexedPeptide& peptide) {
        return massStep(peptide.neutralMass, count) < step;
      });
      firstOfStep[step] = static_cast<std::uint64_t>(first - peptides.begin());
    }
    std::vector<std::uint64_t> perStep(count, 0);
    for (std::size_t k = 0; k < count; ++k) perStep[k] = firstOfStep[k + 1] - firstOfStep[k];
    if (partners_ != nullptr) {
      perStep = partners_->sum(perStep);
      index_.densityOfPartsSoFar_ = partners_->sumsOfPartsSoFar();
    }
    std::vector<std::uint64_t>& prefix = index_.wholeMassPrefix_;
    prefix.assign(count + 1, 0);
    for (std::size_t k = 0; k < count; ++k) prefix[k + 1] = prefix[k] + perStep[k];
  }

  // Few enough that the forms' scatter writes to bins whose next places stay
  // in cache (65,536 took a sixth longer to build), and each bin is then
  // sorted on its own.
  static constexpr std::size_t massBins = std::size_t{1} << 12;

  // Ascending in mass, so bins in order hold the forms in mass order.
  [[nodiscard]] std::size_t massBin(double mass) const {
    const double span = settings_.maxPeptideMass - settings_.minPeptideMass;
    const double share = span > 0.0 ? (mass - settings_.minPeptideMass) / span : 0.0;
    return std::min(massBins - 1, static_cast<std::size_t>(std::max(0.0, share) * static_cast<double>(massBins)));
  }

  // Each block's forms as made, in segments that never move once filled,
  // and how many of them fall in each mass bin.
  static constexpr std::size_t formsPerSegment = std::size_t{1} << 16;
  struct BlockForms {
    std::vector<std::vector<std::vector<IndexedPeptide>>> forms;
    std::vector<std::vector<std::size_t>> binCounts;
  };
  [[nodiscard]] BlockForms formsByBlock(bool keep) const {
    BlockForms made;
    made.forms.resize(formBlocks());
    made.binCounts.assign(formBlocks(), std::vector<std::size_t>(massBins, 0));
    forEachForm([&](std::size_t block, const IndexedPeptide& form) {
      ++made.binCounts[block][massBin(form.neutralMass)];
      if (!keep) return;
      std::vector<std::vector<IndexedPeptide>>& segments = made.forms[block];
      if (segments.empty() || segments.back().size() == formsPerSegment)
        segments.emplace_back().reserve(formsPerSegment);
      segments.back().push_back(form);
    });
    return made;
  }

  // The kept forms into their places, each segment freed once placed.
  void placeKeptForms(BlockForms& made, platform::PrefaultedVector<IndexedPeptide>& peptides) const {
    ParallelFailure failure;
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(made, peptides, failure)
    for (std::int64_t b = 0; b < signedSize(made.forms.size()); ++b) {
      const auto block = static_cast<std::size_t>(b);
      failure.run([&] {
        std::vector<std::size_t>& next = made.binCounts[block];
        for (std::vector<IndexedPeptide>& segment : made.forms[block]) {
          for (const IndexedPeptide& form : segment) peptides[next[massBin(form.neutralMass)]++] = form;
          std::vector<IndexedPeptide>().swap(segment);
        }
      });
    }
    failure.rethrow();
  }

  // Turns each block's counts into where its next form of each bin goes,
  // bins in mass order and blocks in order within a bin; gives where each
  // bin starts, and (last) the number of forms.
  static std::vector<std::size_t> placeByBin(BlockForms& made) {
    std::vector<std::size_t> binFirst(massBins + 1, 0);
    std::size_t place = 0;
    for (std::size_t bin = 0; bin < massBins; ++bin) {
      binFirst[bin] = place;
      for (std::vector<std::size_t>& block : made.binCounts) {
        const std::size_t count = block[bin];
        block[bin] = place;
        place += count;
      }
    }
    binFirst[massBins] = place;
    return binFirst;
  }

  // Blocks of consecutive sequences, a few per thread for balance; what a
  // block makes does not depend on the thread that runs it.
  [[nodiscard]] static std::size_t formBlocks() { return 4 * static_cast<std::size_t>(omp_get_max_threads()); }

  // Calls `take(block, form)` on all threads with every form within the mass limits.
  template <typename Take>
  void forEachForm(const Take& take) const {
    const std::size_t sequenceCount = index_.sequences_.size();
    const std::size_t blocks = formBlocks();
    const chemistry::ModificationRules& rules = settings_.modifications;
    ParallelFailure failure;
#pragma omp parallel default(none) shared(sequenceCount, blocks, rules, take, failure)
    {
      chemistry::PeptideForms forms;
#pragma omp for schedule(dynamic, 1)
      for (std::int64_t b = 0; b < signedSize(blocks); ++b) {
        const auto block = static_cast<std::size_t>(b);
        failure.run([&] {
          for (std::size_t s = sequenceCount * block / blocks; s < sequenceCount * (block + 1) / blocks; ++s) {
            const auto number = static_cast<std::uint32_t>(s);
            forms.assign(index_.residues(number), rules, index_.ends(number));
            for (std::size_t f = 0; f < forms.size(); ++f) {
              const double mass = forms.neutralMass(f);
              if (mass >= settings_.minPeptideMass && mass <= settings_.maxPeptideMass) {
                take(block, IndexedPeptide{mass, number, forms.mask(f)});
              }
            }
          }
        });
      }
    }
    failure.rethrow();
  }

  const std::vector<msdata::Protein>& proteins_;
  const SearchSettings& settings_;
  IndexPartners* partners_;
  IndexProgress progress_;
  bool nearTheLimit_ = true;
  PeptideIndex index_;
};

DecoyPlan planDecoys(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings) {
  std::vector<std::string_view> prefixes{settings.decoyPrefix};
  for (const std::string_view known : msdata::knownDecoyPrefixes) {
    if (known != settings.decoyPrefix) prefixes.push_back(known);
  }
  DecoyPlan plan;
  plan.prefix = settings.decoyPrefix;
  for (const std::string_view prefix : prefixes) {
    const auto count =
        static_cast<std::size_t>(std::count_if(proteins.begin(), proteins.end(), [prefix](const msdata::Protein& p) {
          return p.accession.starts_with(prefix);
        }));
    if (count == 0) continue;
    plan.databaseRecords = count;
    plan.databasePrefix = prefix;
    if (settings.decoySource == DecoySource::automatic) plan.prefix = prefix;
    break;
  }
  const bool allDecoys =
      !proteins.empty() && std::all_of(proteins.begin(), proteins.end(), [&](const msdata::Protein& p) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&p](std::string_view prefix) { return p.accession.starts_with(prefix); });
      });
  if (allDecoys) {
    throw platform::InputError(
        "every record of the database is a decoy by its accession's prefix: no target to search");
  }
  if (settings.decoySource == DecoySource::none) {
    plan.origin = DecoyOrigin::none;
  } else if (settings.decoySource == DecoySource::automatic && plan.databaseRecords > 0) {
    plan.origin = DecoyOrigin::database;
  }
  return plan;
}

PeptideIndex PeptideIndex::build(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings,
                                 const IndexProgress& progress) {
  return PeptideIndexBuilder(proteins, settings, nullptr, progress).build();
}

PeptideIndex PeptideIndex::buildPart(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings,
                                     IndexPartners& partners, const IndexProgress& progress) {
  return PeptideIndexBuilder(proteins, settings, &partners, progress).build();
}

// Sequences are numbered here in the order of their whole-index numbers, so
// that sorting by (mass, number, mask) gives the whole index's order.
PeptideIndex PeptideIndex::ofRecords(const std::vector<PeptideRecord>& records, std::vector<std::string> accessions,
                                     const IndexCounts& counts, DecoyPlan decoys) {
  PeptideIndex index;
  index.accessions_ = std::move(accessions);
  index.counts_ = counts;
  index.decoys_ = std::move(decoys);
  std::vector<const PeptideRecord*> bySequence;
  bySequence.reserve(records.size());
  for (const PeptideRecord& given : records) bySequence.push_back(&given);
  std::sort(bySequence.begin(), bySequence.end(),
            [](const PeptideRecord* a, const PeptideRecord* b) { return a->sequence < b->sequence; });
  for (const PeptideRecord* given : bySequence) {
    if (!index.numberRuns_.empty() && index.numberRuns_.back().wholeFirst == given->sequence) {
      index.peptides_.push_back({given->neutralMass, index.numberRuns_.back().first, given->modifications});
      continue;
    }
    const auto number = static_cast<std::uint32_t>(index.sequences_.size());
    index.numberRuns_.push_back({number, given->sequence});
    index.sequences_.push_back({.residueOffset = index.residueStore_.size(),
                                .length = static_cast<std::uint32_t>(given->residues.size()),
                                .decoy = given->decoy,
                                .firstProtein = static_cast<std::uint32_t>(index.proteinReferences_.size()),
                                .proteinCount = static_cast<std::uint32_t>(given->proteins.size()),
                                .before = given->before,
                                .after = given->after,
                                .ends = given->ends});
    index.residueStore_ += given->residues;
    index.proteinReferences_.insert(index.proteinReferences_.end(), given->proteins.begin(), given->proteins.end());
    index.peptides_.push_back({given->neutralMass, number, given->modifications});
  }
  std::sort(index.peptides_.begin(), index.peptides_.end(), [](const IndexedPeptide& a, const IndexedPeptide& b) {
    return std::tuple(a.neutralMass, a.sequence, a.modifications) <
           std::tuple(b.neutralMass, b.sequence, b.modifications);
  });
  return index;
}

std::uint64_t PeptideIndex::wholeIndexSequence(std::uint32_t number) const {
  if (numberRuns_.empty()) return number;
  const auto after = std::upper_bound(numberRuns_.begin(), numberRuns_.end(), number,
                                      [](std::uint32_t n, const NumberRun& run) { return n < run.first; });
  const NumberRun& run = *(after - 1);
  return run.wholeFirst + (number - run.first);
}

PeptideRecord PeptideIndex::record(std::size_t position) const {
  const IndexedPeptide& peptide = peptides()[position];
  const PeptideSequence& entry = sequence(peptide.sequence);
  const auto first = proteinReferences().begin() + entry.firstProtein;
  return {.neutralMass = peptide.neutralMass,
          .sequence = wholeIndexSequence(peptide.sequence),
          .modifications = peptide.modifications,
          .decoy = entry.decoy,
          .residues = std::string(residues(peptide.sequence)),
          .proteins = std::vector<std::uint32_t>(first, first + entry.proteinCount),
          .before = entry.before,
          .after = entry.after,
          .ends = entry.ends};
}

std::size_t PeptideIndex::memoryBytes() const {
  std::size_t bytes =
      (mapping_ ? mapping_->size() : 0) + residueStore_.capacity() + sequences_.capacity() * sizeof(PeptideSequence) +
      proteinReferences_.capacity() * sizeof(std::uint32_t) + peptides_.capacity() * sizeof(IndexedPeptide) +
      numberRuns_.capacity() * sizeof(NumberRun) + wholeMassPrefix_.capacity() * sizeof(std::uint64_t) +
      decoys_.prefix.capacity() + decoys_.databasePrefix.capacity() + fragments_.memoryBytes();
  for (const std::string& accession : accessions_) bytes += sizeof(std::string) + accession.capacity();
  return bytes;
}

std::string_view PeptideIndex::residues(std::uint32_t number) const {
  const PeptideSequence& entry = sequence(number);
  return residueStore().substr(entry.residueOffset, entry.length);
}

std::string PeptideIndex::text(const IndexedPeptide& peptide, const chemistry::ModificationRules& rules) const {
  return chemistry::modifiedSequenceText(residues(peptide.sequence), peptide.modifications, rules,
                                         ends(peptide.sequence));
}

std::vector<std::string_view> PeptideIndex::accessions(std::uint32_t number) const {
  const PeptideSequence& entry = sequence(number);
  const std::span<const std::uint32_t> references = proteinReferences();
  std::vector<std::string_view> names;
  names.reserve(entry.proteinCount);
  for (std::uint32_t k = 0; k < entry.proteinCount; ++k) {
    names.emplace_back(accessions_[references[entry.firstProtein + k]]);
  }
  return names;
}

std::uint64_t PeptideIndex::wholeIndexPeptidesNear(double low, double high) const {
  const std::span<const std::uint64_t> prefix = wholeMassPrefix();
  if (prefix.empty() || !(high >= low)) return 0;
  const std::size_t last = prefix.size() - 1;
  const auto step = [last](double mass) {
    return std::min(last, static_cast<std::size_t>(std::max(0.0, std::floor(mass / massDensityStep))));
  };
  return prefix[std::min(last, step(high) + 1)] - prefix[step(low)];
}

PeptideIndex::Range PeptideIndex::candidates(double low, double high) const {
  const std::span<const IndexedPeptide> all = peptides();
  const auto first = std::lower_bound(all.begin(), all.end(), low,
                                      [](const IndexedPeptide& p, double mass) { return p.neutralMass < mass; });
  const auto end = std::upper_bound(first, all.end(), high,
                                    [](double mass, const IndexedPeptide& p) { return mass < p.neutralMass; });
  return {static_cast<std::size_t>(first - all.begin()), static_cast<std::size_t>(end - first)};
}

}  // namespace search
