/*
 * Builds small peptide indexes from literal proteins and checks which target and decoy sequences,
 * masses and accessions they hold. Proteins and settings go into PeptideIndex::build; results are
 * read back through IndexedPeptide::sequence, the key to a sequence's residues, accessions and
 * decoy flag. The expected strings are digestion and reversal worked out by hand, so they depend
 * on the short settings shared by the tests. The last test holds the size estimate against real
 * builds over generated proteins.
 */
#include "search/peptide_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chemistry/digestion.h"
#include "chemistry/peptide.h"
#include "platform/input_error.h"

namespace search {
namespace {

std::vector<msdata::Protein> proteins(std::initializer_list<std::pair<const char*, const char*>> records) {
  std::vector<msdata::Protein> list;
  for (const auto& [accession, sequence] : records) list.push_back({accession, "", sequence});
  return list;
}

// The expectations rest on digestion without missed cleavages: GAGGKWAWWR yields GAGGK and WAWWR,
// never the whole. The mass floor of 100 lets such short peptides in; GAGGK weighs about 388 Da.
SearchSettings smallPeptides() {
  SearchSettings settings;
  settings.digestion = {0, 4, 50};
  settings.minPeptideMass = 100.0;
  return settings;
}

// Walks the peptide entries, not the distinct sequences, so a sequence with two modified forms is
// listed twice and one stored twice by mistake fails the comparison.
std::vector<std::string> sequences(const PeptideIndex& index, bool decoys) {
  std::vector<std::string> found;
  for (const IndexedPeptide& peptide : index.peptides()) {
    if (index.sequence(peptide.sequence).decoy == decoys) found.emplace_back(index.residues(peptide.sequence));
  }
  // The index is in mass order; sorting by letters lets the expectations be written without
  // knowing the masses.
  std::sort(found.begin(), found.end());
  return found;
}

// Both proteins hold both peptides, in opposite order. Each decoy keeps the last residue and
// reverses the rest: GAGG becomes GGAG, so GAGGK gives GGAGK.
TEST(PeptideIndex, SharedPeptidesOnceWithAllTheirProteinsAndOneDecoyEach) {
  const PeptideIndex index = PeptideIndex::build(proteins({{"A", "GAGGKWAWWR"}, {"B", "WAWWRGAGGK"}}), smallPeptides());
  EXPECT_EQ(sequences(index, false), (std::vector<std::string>{"GAGGK", "WAWWR"}));
  EXPECT_EQ(sequences(index, true), (std::vector<std::string>{"GGAGK", "WWAWR"}));
  for (const IndexedPeptide& peptide : index.peptides()) {
    // Checked for targets and decoys alike: a decoy made from a shared peptide carries both
    // proteins too.
    EXPECT_EQ(index.accessions(peptide.sequence), (std::vector<std::string_view>{"A", "B"}));
  }
  EXPECT_EQ(index.counts().targetSequences, 2U);
  EXPECT_EQ(index.counts().decoySequences, 2U);
  EXPECT_EQ(index.counts().decoysEqualToTargets, 0U);
}

// The database's own decoys: GAGGK and WAWWR only in decoy records are
// decoys with their records' accessions; SAGTK, which a target also holds,
// is a target of the target alone; nothing is reversed.
TEST(PeptideIndex, TheDatabasesOwnDecoysWhereItHasThem) {
  const std::vector<msdata::Protein> database =
      proteins({{"A", "SAGTKGEPTIDEK"}, {"decoy_A", "GAGGKSAGTK"}, {"decoy_B", "WAWWR"}});
  const PeptideIndex index = PeptideIndex::build(database, smallPeptides());
  EXPECT_EQ(sequences(index, false), (std::vector<std::string>{"GEPTIDEK", "SAGTK"}));
  EXPECT_EQ(sequences(index, true), (std::vector<std::string>{"GAGGK", "WAWWR"}));
  for (const IndexedPeptide& peptide : index.peptides()) {
    const std::string residues(index.residues(peptide.sequence));
    // SAGTK falls to the last branch: decoy_A holds it as well, but only the target's accession
    // may appear.
    const std::vector<std::string_view> expected = residues == "GAGGK"   ? std::vector<std::string_view>{"decoy_A"}
                                                   : residues == "WAWWR" ? std::vector<std::string_view>{"decoy_B"}
                                                                         : std::vector<std::string_view>{"A"};
    EXPECT_EQ(index.accessions(peptide.sequence), expected) << residues;
  }
  EXPECT_EQ(index.decoys().origin, DecoyOrigin::database);
  EXPECT_EQ(index.decoys().prefix, "decoy_");
  EXPECT_EQ(index.decoys().databaseRecords, 2U);
  // Accessions taken from the database already carry their prefix, so nothing is to be put before
  // them; generated decoys below need "rev_".
  EXPECT_EQ(index.decoyAccessionPrefix(), "");
  EXPECT_EQ(index.counts().decoysEqualToTargets, 1U);  // SAGTK

  // Asked to generate, the database's decoys are left out and the targets reversed.
  SearchSettings generate = smallPeptides();
  generate.decoySource = DecoySource::generate;
  const PeptideIndex generated = PeptideIndex::build(database, generate);
  EXPECT_EQ(sequences(generated, false), (std::vector<std::string>{"GEPTIDEK", "SAGTK"}));
  // GEPTIDEK gives EDITPEGK and SAGTK gives TGASK. GAGGK and WAWWR must leave no trace, neither as
  // decoys nor as targets to reverse.
  EXPECT_EQ(sequences(generated, true), (std::vector<std::string>{"EDITPEGK", "TGASK"}));
  EXPECT_EQ(generated.decoys().origin, DecoyOrigin::generated);
  EXPECT_EQ(generated.decoyAccessionPrefix(), "rev_");
  // The plan still counts the two decoy records although the index is built without them.
  EXPECT_EQ(generated.decoys().databaseRecords, 2U);

  SearchSettings none = smallPeptides();
  none.decoySource = DecoySource::none;
  const PeptideIndex targetsOnly = PeptideIndex::build(database, none);
  // Turning decoys off does not turn the decoy records into targets: GAGGK and WAWWR stay out.
  EXPECT_EQ(sequences(targetsOnly, false), (std::vector<std::string>{"GEPTIDEK", "SAGTK"}));
  EXPECT_TRUE(sequences(targetsOnly, true).empty());
}

// Cutting before K splits GAKPEPTIDE into GA, too short to be kept, and KPEPTIDE. The fixed
// residue is now the first: K stays and PEPTIDE reverses to EDITPEP.
TEST(PeptideIndex, AnEnzymeThatCutsBeforeItsResidueKeepsItFirstInTheDecoy) {
  SearchSettings lysN = smallPeptides();
  lysN.digestion.enzyme = *chemistry::enzymeNamed("lys-n");
  const PeptideIndex index = PeptideIndex::build(proteins({{"A", "GAKPEPTIDE"}}), lysN);
  EXPECT_EQ(sequences(index, false), (std::vector<std::string>{"KPEPTIDE"}));
  EXPECT_EQ(sequences(index, true), (std::vector<std::string>{"KEDITPEP"}));
}

TEST(PeptideIndex, DecoyPrefixesFoundAndADatabaseOfDecoysRefused) {
  SearchSettings custom = smallPeptides();
  custom.decoyPrefix = "REV-";
  // The plan is made from the accessions and settings without building an index, so a prefix given
  // by the caller can be checked directly.
  const DecoyPlan plan = planDecoys(proteins({{"A", "PEPTIDEK"}, {"REV-A", "EDITPEPK"}}), custom);
  EXPECT_EQ((std::pair(plan.origin, plan.prefix)), (std::pair(DecoyOrigin::database, std::string("REV-"))));
  const DecoyPlan none = planDecoys(proteins({{"A", "PEPTIDEK"}}), smallPeptides());
  EXPECT_EQ((std::pair(none.origin, none.databaseRecords)), (std::pair(DecoyOrigin::generated, std::size_t{0})));
  // Both accessions start with a prefix recognised without being configured, which leaves no
  // target to search; that is an input error rather than an empty index.
  EXPECT_THROW(planDecoys(proteins({{"XXX_A", "PEPTIDEK"}, {"XXX_B", "PEPTIDEK"}}), smallPeptides()),
               platform::InputError);
}

TEST(PeptideIndex, NoDecoyWhereTheReversalIsATarget) {
  // GGGGK reverses to itself; SAGTK and TGASK are each other's reversal.
  const PeptideIndex index = PeptideIndex::build(proteins({{"A", "GGGGKSAGTKTGASK"}}), smallPeptides());
  EXPECT_EQ(sequences(index, false), (std::vector<std::string>{"GGGGK", "SAGTK", "TGASK"}));
  EXPECT_TRUE(sequences(index, true).empty());
  // Counted once for each target whose reversal is a target: GGGGK for itself, SAGTK for TGASK and
  // TGASK for SAGTK.
  EXPECT_EQ(index.counts().decoysEqualToTargets, 3U);
}

TEST(PeptideIndex, DecoysReverseAllButTheLastResidueAndShareTheTargetsProteins) {
  const PeptideIndex index = PeptideIndex::build(proteins({{"P1", "PEPTIDEK"}}), smallPeptides());
  EXPECT_EQ(sequences(index, false), (std::vector<std::string>{"PEPTIDEK"}));
  EXPECT_EQ(sequences(index, true), (std::vector<std::string>{"EDITPEPK"}));
  for (const IndexedPeptide& peptide : index.peptides()) {
    // The decoy reports plain P1, not a prefixed name; the prefix is kept apart, in
    // decoyAccessionPrefix.
    EXPECT_EQ(index.accessions(peptide.sequence), (std::vector<std::string_view>{"P1"}));
  }
}

TEST(PeptideIndex, SkipsResiduesWithoutMassAndKeepsMassOrderWithModifiedForms) {
  const PeptideIndex index = PeptideIndex::build(proteins({{"X", "AMAAAKAXAAAKCAAAAR"}}), smallPeptides());
  EXPECT_EQ(index.counts().sequencesWithoutMass, 1U);  // AXAAAK
  // AMAAAK with and without oxidation, CAAAAR once (fixed), and their decoys.
  EXPECT_EQ(index.counts().targetPeptides, 3U);
  EXPECT_EQ(index.counts().decoyPeptides, 3U);
  const std::span<const IndexedPeptide> peptides = index.peptides();
  // Strict comparison still accepts neighbours of equal mass, which a target and its decoy can be,
  // having the same residues.
  EXPECT_TRUE(std::is_sorted(peptides.begin(), peptides.end(), [](const IndexedPeptide& a, const IndexedPeptide& b) {
    return a.neutralMass < b.neutralMass;
  }));
  const SearchSettings settings = smallPeptides();
  for (const IndexedPeptide& peptide : peptides) {
    // Exact equality, not a tolerance: the stored mass must be what peptideNeutralMass returns for
    // the same residues, modifications and ends.
    EXPECT_EQ(peptide.neutralMass,
              chemistry::peptideNeutralMass(index.residues(peptide.sequence), peptide.modifications,
                                            settings.modifications, index.ends(peptide.sequence)));
  }
}

TEST(PeptideIndex, CandidatesAreTheRangeWithinTheMassWindow) {
  const PeptideIndex index = PeptideIndex::build(proteins({{"P", "AGAAKCGCCKDGDDKEGEEK"}}), smallPeptides());
  const std::span<const IndexedPeptide> peptides = index.peptides();
  // Four peptides of five residues, AGAAK, CGCCK, DGDDK and EGEEK, and one decoy for each.
  ASSERT_EQ(peptides.size(), 8U);
  const double mass = peptides[3].neutralMass;
  const PeptideIndex::Range exact = index.candidates(mass, mass);
  // Position 3 may share its mass with a neighbour, so the range need not start there or hold one
  // entry; it has to include position 3, and the loop below checks that it holds no other mass.
  EXPECT_LE(exact.first, 3U);
  EXPECT_GE(exact.first + exact.count, 4U);
  for (std::size_t k = exact.first; k < exact.first + exact.count; ++k) EXPECT_EQ(peptides[k].neutralMass, mass);
  EXPECT_EQ(index.candidates(0.0, 1e9).count, 8U);
  EXPECT_EQ(index.candidates(1e6, 1e9).count, 0U);
  // An empty range above the heaviest peptide starts at the end of the list, so first plus count
  // stays within it.
  EXPECT_EQ(index.candidates(1e6, 1e9).first, 8U);
}

TEST(PeptideIndex, MassLimitsApplyToTheModifiedForms) {
  SearchSettings settings = smallPeptides();
  const double unmodified = chemistry::peptideNeutralMass("AMAAAK", 0, settings.modifications, {});
  settings.maxPeptideMass = unmodified + 1.0;  // the oxidised form is 16 Da heavier
  const PeptideIndex index = PeptideIndex::build(proteins({{"P", "AMAAAK"}}), settings);
  // One form where the same sequence has two without the limit: the limit is tested on each form's
  // own mass, not once for the sequence.
  EXPECT_EQ(index.counts().targetPeptides, 1U);
}

}  // namespace
}  // namespace search

namespace search {
namespace {

// 1,000 proteins of 100 to 500 residues from a fixed generator, so that the
// estimate samples a third of them.
std::vector<msdata::Protein> generatedProteins() {
  const std::string residues = "ACDEFGHIKLMNPQRSTVWY";
  std::uint64_t state = 12345;
  const auto next = [&state] {
    // Unsigned overflow wraps, so the state runs modulo 2^64 and the proteins are the same on each
    // platform. The low bits of such a generator repeat soonest; the shift keeps the upper 31.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33U);
  };
  std::vector<msdata::Protein> list;
  for (int p = 0; p < 1000; ++p) {
    // Lengths run from 100 to 499. The filler letter is overwritten by the loop that follows.
    std::string sequence(100 + next() % 400, 'A');
    for (char& residue : sequence) residue = residues[next() % residues.size()];
    list.push_back({"P" + std::to_string(p), "", sequence});
  }
  return list;
}

// Refusing a run for its size is only as good as the forecast: it must not
// fall far short of what the build makes, nor far above it.
TEST(IndexSizeEstimate, ForeseesTheFormsTheBuildMakes) {
  const std::vector<msdata::Protein> database = generatedProteins();
  struct Case {
    const char* name;
    SearchSettings settings;
  };
  SearchSettings wide;
  wide.digestion.missedCleavages = 4;
  wide.modifications.maxVariablePerPeptide = 3;
  SearchSettings semi;
  semi.digestion.semiSpecific = true;
  for (const Case& c : std::vector<Case>{{"defaults", SearchSettings{}}, {"wide", wide}, {"semi-specific", semi}}) {
    const IndexSizeEstimate estimate = estimateIndexSize(database, c.settings);
    const auto built = static_cast<double>(PeptideIndex::build(database, c.settings).counts().targetPeptides);
    // The two bounds are the same factor each way, since 1 / 0.8 is 1.25: for 100,000 forms built,
    // the estimate must lie between 80,000 and 125,000.
    EXPECT_GT(estimate.forms, 0.8 * built) << c.name;
    EXPECT_LT(estimate.forms, 1.25 * built) << c.name;
    // The factor 2 makes room for a decoy entry beside each target form; the peak must exceed even
    // that.
    EXPECT_GT(estimate.peakBytes, estimate.forms * 2 * sizeof(IndexedPeptide)) << c.name;
  }
}

}  // namespace
}  // namespace search
