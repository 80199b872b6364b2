// An index built in parts, as the ranks of a job build it, against the
// whole index built at once: the parts meet on threads here.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "chemistry/masses.h"
#include "search/index_chunks.h"
#include "search/peptide_index.h"
#include "search/spectrum_search.h"

namespace search {
namespace {

// Where the ranks would exchange messages, the threads meet and read each
// other's contributions.
struct Meeting {
  // The barrier waits for exactly as many arrivals as there are parts, so every part must call sum
  // equally often or the others wait for ever. Each part has its own slot in counts, so the
  // threads write without a lock.
  explicit Meeting(std::size_t parts) : barrier(static_cast<std::ptrdiff_t>(parts)), counts(parts) {}
  std::barrier<> barrier;
  std::vector<std::vector<std::uint64_t>> counts;
};

// Stands in for one rank of a job: every thread owns one of these, and all of them share a Meeting
// that must outlive them.
class ThreadPartners final : public IndexPartners {
 public:
  ThreadPartners(Meeting& meeting, std::size_t part) : meeting_(meeting), part_(part) {}
  [[nodiscard]] std::size_t part() const override { return part_; }
  [[nodiscard]] std::size_t parts() const override { return meeting_.counts.size(); }

  std::vector<std::uint64_t> sum(const std::vector<std::uint64_t>& counts) override {
    meeting_.counts[part_] = counts;
    // No slot may be read before this point, as another part could still be writing its own.
    meeting_.barrier.arrive_and_wait();
    std::vector<std::uint64_t> total(counts.size(), 0);
    for (const std::vector<std::uint64_t>& each : meeting_.counts) {
      // Contributions are added element by element and must be equally long on every part: {1, 2}
      // and {3, 4} give {4, 6} to both.
      for (std::size_t k = 0; k < total.size(); ++k) total[k] += each[k];
    }
    // The second meeting holds every part back until all have finished adding. Without it, a fast
    // part could start its next sum and overwrite its slot while a slower one still reads it.
    meeting_.barrier.arrive_and_wait();
    return total;
  }

 private:
  Meeting& meeting_;
  std::size_t part_;
};

std::vector<PeptideIndex> buildParts(const std::vector<msdata::Protein>& proteins, const SearchSettings& settings,
                                     std::size_t parts) {
  Meeting meeting(parts);
  // Sized before the threads start, so each one assigns its own element and the vector never
  // reallocates under them.
  std::vector<PeptideIndex> built(parts);
  std::vector<std::thread> threads;
  for (std::size_t p = 0; p < parts; ++p) {
    // The part number is captured by value because the loop goes on changing p. The rest is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, p] {
      ThreadPartners partners(meeting, p);
      built[p] = PeptideIndex::buildPart(proteins, settings, partners);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return built;
}

// As one process builds them, each after the one before.
std::vector<PeptideIndex> buildOneAfterAnother(const std::vector<msdata::Protein>& proteins,
                                               const SearchSettings& settings, std::size_t parts) {
  // One partners object serves all the parts and carries over what the earlier ones contributed.
  // It must therefore live through the whole loop, and startPart must come before each build.
  SequentialPartners partners(parts);
  std::vector<PeptideIndex> built;
  for (std::size_t p = 0; p < parts; ++p) {
    partners.startPart(p);
    built.push_back(PeptideIndex::buildPart(proteins, settings, partners));
  }
  return built;
}

// A part numbers its sequences by keys in the whole index's order, so only
// the order of the numbers is compared.
auto fields(const PeptideRecord& r) {
  // The tuple holds references into the record, so it may be compared only while the record lives.
  // The sequence number is left out on purpose.
  return std::tie(r.neutralMass, r.modifications, r.decoy, r.residues, r.proteins);
}
// The order within an index: mass first, then sequence number, then modifications. The number can
// serve here because the keys keep the same order in every part.
auto place(const PeptideRecord& r) { return std::tuple(r.neutralMass, r.sequence, r.modifications); }

std::vector<PeptideRecord> records(const PeptideIndex& index) {
  std::vector<PeptideRecord> all;
  for (std::size_t p = 0; p < index.peptides().size(); ++p) all.push_back(index.record(p));
  return all;
}

// Random proteins, some sharing peptides, and peptides whose reversals are
// targets of other proteins.
std::vector<msdata::Protein> database() {
  std::mt19937 random(7);
  const std::string residues = "ACDEFGHIKLMNPQRSTVWY";
  std::vector<msdata::Protein> proteins;
  for (int k = 0; k < 40; ++k) {
    std::string sequence;
    // Uses the generator's raw output, which the standard fixes for a given seed, so the database
    // does not vary with the library.
    for (int r = 0; r < 300; ++r) sequence += residues[random() % residues.size()];
    proteins.push_back({"P" + std::to_string(k), "", sequence});
  }
  proteins.push_back({"R1", "", "SAGTKGGGGKPEPTIDEKLLNAMWR"});
  // Reversing all but the last residue of SAGTK in R1 gives TGASK, and LLNAMWR likewise gives
  // WMANLLR; both stand here as ordinary peptides.
  proteins.push_back({"R2", "", "TGASKEDITPEPKWMANLLR"});
  // Repeats residues 40 to 159 of protein P3, so peptides inside that stretch belong to two
  // proteins.
  proteins.push_back({"R3", "", proteins[3].sequence.substr(40, 120)});
  return proteins;
}

SearchSettings settings() {
  SearchSettings s;
  s.digestion = {2, 5, 40};
  s.minPeptideMass = 300.0;
  s.modifications = chemistry::ModificationRules(
      {chemistry::parseModificationSpec("Carbamidomethyl@C")},
      {chemistry::parseModificationSpec("Oxidation@M"), chemistry::parseModificationSpec("Deamidated@NQ")});
  return s;
}

TEST(IndexParts, TogetherThePartsHoldTheWholeIndexInItsOrderAndCounts) {
  const std::vector<msdata::Protein> proteins = database();
  const PeptideIndex whole = PeptideIndex::build(proteins, settings());
  const std::vector<PeptideRecord> expected = records(whole);
  // Guards the comparison from being empty talk: there must be many records, and some decoys must
  // really coincide with targets.
  ASSERT_GT(expected.size(), 1000U);
  ASSERT_GT(whole.counts().decoysEqualToTargets, 0U);
  using Builder =
      std::vector<PeptideIndex> (*)(const std::vector<msdata::Protein>&, const SearchSettings&, std::size_t);
  // The builders are held as plain function pointers so that the loop body can tell by comparison
  // which of them is in use.
  for (const auto& [name, builder] : {std::pair<const char*, Builder>{"at once", buildParts},
                                      std::pair<const char*, Builder>{"one after another", buildOneAfterAnother}}) {
    for (const std::size_t parts : {1U, 2U, 3U, 5U}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(parts) + " parts");
      std::vector<PeptideRecord> together;
      IndexCounts summed;
      const std::vector<PeptideIndex> built = builder(proteins, settings(), parts);
      for (const PeptideIndex& part : built) {
        // The density of masses is the whole index's on every part built at
        // once; one after another, that of the parts so far, whole on the last.
        const bool soFar = builder == buildOneAfterAnother;
        EXPECT_EQ(part.densityOfPartsSoFar(), soFar);
        std::size_t summedNear = 0;
        for (const PeptideIndex& before : built) {
          // Adds up the parts up to and including this one: sizes of 400, 300 and 300 would give
          // 400, 700 and 1000. The range from 0 to 1e6 is wide enough for every peptide, so the
          // count must equal this sum.
          summedNear += before.peptides().size();
          if (&before == &part) break;
        }
        const double lightest = 0.0;
        const double heaviest = 1e6;
        EXPECT_EQ(part.wholeIndexPeptidesNear(lightest, heaviest),
                  soFar ? summedNear : whole.wholeIndexPeptidesNear(lightest, heaviest));
        const bool wholeDensity = !soFar || &part == &built.back();
        for (const double low : {300.0, 812.4, 1500.05, 2999.0}) {
          const std::uint64_t near = part.wholeIndexPeptidesNear(low, low + 3.7);
          const std::uint64_t wholeNear = whole.wholeIndexPeptidesNear(low, low + 3.7);
          if (wholeDensity) {
            EXPECT_EQ(near, wholeNear) << low;
          } else {
            // An earlier part knows only the peptides built so far, so its count can fall short of
            // the whole index's but never exceed it.
            EXPECT_LE(near, wholeNear) << low;
          }
        }
        const std::vector<PeptideRecord> mine = records(part);
        EXPECT_TRUE(
            std::is_sorted(mine.begin(), mine.end(), [](const auto& a, const auto& b) { return place(a) < place(b); }));
        together.insert(together.end(), mine.begin(), mine.end());
        // The parts' own counts must add up to the whole index's, so a sequence or a collision
        // counted by two parts would show here.
        summed.targetSequences += part.counts().targetSequences;
        summed.decoySequences += part.counts().decoySequences;
        summed.targetPeptides += part.counts().targetPeptides;
        summed.decoyPeptides += part.counts().decoyPeptides;
        summed.decoysEqualToTargets += part.counts().decoysEqualToTargets;
        // Every part lists the accessions of all proteins, even those that gave it no peptide.
        EXPECT_EQ(part.accessionList().size(), proteins.size());
      }
      // The parts were appended one behind the other, and one part's masses may overlap the next
      // one's, so the joined list is sorted before it is compared.
      std::sort(together.begin(), together.end(), [](const auto& a, const auto& b) { return place(a) < place(b); });
      ASSERT_EQ(together.size(), expected.size());
      for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(fields(together[k]), fields(expected[k])) << k;
      EXPECT_EQ(summed.targetSequences, whole.counts().targetSequences);
      EXPECT_EQ(summed.decoySequences, whole.counts().decoySequences);
      EXPECT_EQ(summed.targetPeptides, whole.counts().targetPeptides);
      EXPECT_EQ(summed.decoyPeptides, whole.counts().decoyPeptides);
      EXPECT_EQ(summed.decoysEqualToTargets, whole.counts().decoysEqualToTargets);
    }
  }
}

TEST(IndexParts, AnIndexOfSomeRecordsKeepsThemInTheWholeOrder) {
  const PeptideIndex whole = PeptideIndex::build(database(), settings());
  std::vector<PeptideRecord> some;
  // Every seventh record, already in the whole index's order, which makes this list the expected
  // result once its shuffled copy has been indexed.
  for (std::size_t p = 0; p < whole.peptides().size(); p += 7) some.push_back(whole.record(p));
  std::vector<PeptideRecord> shuffled = some;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  const PeptideIndex small = PeptideIndex::ofRecords(shuffled, whole.accessionList(), whole.counts(), whole.decoys());
  ASSERT_EQ(small.peptides().size(), some.size());
  for (std::size_t p = 0; p < some.size(); ++p) {
    EXPECT_EQ(fields(small.record(p)), fields(some[p])) << p;
    // Sequence numbers are looked up through the small index itself, since it may number them
    // differently from the whole one.
    const std::uint32_t sequence = small.peptides()[p].sequence;
    EXPECT_EQ(small.residues(sequence), some[p].residues);
    EXPECT_EQ(small.accessions(sequence).size(), some[p].proteins.size());
  }
  // The counts are those handed in, which describe the whole index, and not a fresh count of the
  // few records kept.
  EXPECT_EQ(small.counts().decoyPeptides, whole.counts().decoyPeptides);
}

// Parts built one after another score their chance candidates out to the
// window their density so far gives, each held with its ring; the last
// part's reach is the whole index's, and within it the scores add up to the
// whole index's histogram.
TEST(IndexParts, ChanceScoresWithinTheLastReachAddUpToTheWholeHistogram) {
  const std::vector<msdata::Protein> proteins = database();
  const PeptideIndex whole = PeptideIndex::build(proteins, settings());
  const std::vector<PeptideIndex> parts = buildOneAfterAnother(proteins, settings(), 4);
  SearchScratch scratch;
  std::size_t dropped = 0;
  for (std::size_t p = 0; p < whole.peptides().size(); p += 211) {
    msdata::Spectrum spectrum;
    for (int peak = 0; peak < 20; ++peak) {
      // Evenly spaced peaks from 150 to 1048.7 that belong to no particular peptide, with
      // intensities running from 1 to 7.
      spectrum.mz.push_back(150.0 + 47.3 * peak);
      spectrum.intensity.push_back(1.0 + peak % 7);
    }
    // Unknown charges: a chance window for each of three.
    spectrum.precursorMz = whole.peptides()[p].neutralMass / 2.0 + chemistry::protonMass;
    const Query query = prepareQuery(spectrum, settings());
    SCOPED_TRACE("precursor m/z " + std::to_string(spectrum.precursorMz));
    const SpectrumResult expected = searchSpectrum(query, whole, settings(), scratch);
    // A whole index knows its final density at once, so it holds no scores back and reports no
    // reach.
    ASSERT_TRUE(expected.chanceReach.empty());
    std::vector<SpectrumResult> results;
    for (const PeptideIndex& part : parts) results.push_back(searchSpectrum(query, part, settings(), scratch));
    // The last part has seen every peptide, so its reach, one for each charge tried, decides which
    // of the held scores count.
    const std::vector<std::uint16_t>& lastReach = results.back().chanceReach;
    ASSERT_EQ(lastReach.size(), query.charges.size());
    std::vector<std::uint32_t> histogram(expected.scoreHistogram.size(), 0);
    for (std::size_t k = 0; k < results.size(); ++k) {
      for (std::size_t slot = 0; slot < lastReach.size(); ++slot) {
        // No later part reaches further than an earlier one.
        if (k > 0) {
          EXPECT_LE(results[k].chanceReach[slot], results[k - 1].chanceReach[slot]) << k;
        }
      }
      for (std::size_t bin = 0; bin < histogram.size(); ++bin) histogram[bin] += results[k].scoreHistogram[bin];
      for (const ChanceScore& score : results[k].chanceScores) {
        EXPECT_LE(score.ring, results[k].chanceReach[score.chargeSlot]);
        // With a last reach of 2, a score an earlier part held at ring 2 is added, and one at ring
        // 3 is dropped. The scores already in the parts' histograms were added above without this
        // test.
        if (score.ring <= lastReach[score.chargeSlot]) {
          ++histogram[score.bin];
        } else {
          ++dropped;
        }
      }
    }
    // Bins must agree exactly, so a chance candidate lost or counted twice between the parts would
    // show.
    EXPECT_EQ(histogram, expected.scoreHistogram);
  }
  // The earlier parts reached further, or nothing here was held back.
  EXPECT_GT(dropped, 0U);
}

}  // namespace
}  // namespace search
