#include "statistics/levels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace statistics {
namespace {

// Razor: P2 is shared by A and B, which have two peptides each, so it goes
// to A, listed first. Picking: B beats rev_B; rev_C beats C; rev_E ties E
// and wins. Kept, best first: A 10, B 8, rev_C 7.5, rev_E 5, so the rates
// are 1, 1/2, 1, 1 and the q-values 1/2, 1/2, 1, 1.
std::vector<PeptideHit> handMadeSet() {
  return {
      {"P1", false, 10.0, {"A"}},   {"P2", false, 9.0, {"A", "B"}}, {"P3", false, 8.0, {"B"}},
      {"D1", true, 7.5, {"rev_C"}}, {"P4", false, 7.0, {"C"}},      {"D2", true, 6.0, {"rev_B"}},
      {"P5", false, 5.0, {"E"}},    {"D3", true, 5.0, {"rev_E"}},   {"P1", false, 4.0, {"A"}},
  };
}

TEST(PickedProteins, RazorPeptidesPickingAndQValues) {
  const ProteinLevel level = pickedProteins(handMadeSet(), "rev_");
  EXPECT_EQ(level.razorProtein.at("P2"), "A");
  struct Expected {
    std::string accession;
    bool decoy;
    std::size_t peptides;
    std::size_t spectra;
    double score;
    double q;
  };
  const std::vector<Expected> expected = {
      {"A", false, 2, 3, 10.0, 0.5},
      {"B", false, 1, 1, 8.0, 0.5},
      {"rev_C", true, 1, 1, 7.5, 1.0},
      {"rev_E", true, 1, 1, 5.0, 1.0},
  };
  ASSERT_EQ(level.proteins.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(expected[k].accession);
    const search::ProteinResult& protein = level.proteins[k];
    EXPECT_EQ(protein.accession, expected[k].accession);
    EXPECT_EQ(protein.decoy, expected[k].decoy);
    EXPECT_EQ(protein.peptides, expected[k].peptides);
    EXPECT_EQ(protein.spectra, expected[k].spectra);
    EXPECT_DOUBLE_EQ(protein.score, expected[k].score);
    EXPECT_DOUBLE_EQ(protein.qValue, expected[k].q);
  }
}

// A peptide counts once, at its best spectrum: P1's second match at 4 adds
// no target. Best per peptide, down: P1 10, P2 9, P3 8, D1 7.5, P4 7, D2 6,
// then P5 and D3 tied at 5; rates 1, 1/2, 1/3, 2/3, 1/2, 3/4, 4/5.
TEST(PeptideQValues, BestSpectrumPerPeptide) {
  const std::map<std::string, double> q = peptideQValues(handMadeSet());
  const std::map<std::string, double> expected = {{"P1", 1.0 / 3}, {"P2", 1.0 / 3}, {"P3", 1.0 / 3}, {"D1", 0.5},
                                                  {"P4", 0.5},     {"D2", 0.75},    {"P5", 0.8},     {"D3", 0.8}};
  ASSERT_EQ(q.size(), expected.size());
  for (const auto& [peptide, value] : expected) EXPECT_DOUBLE_EQ(q.at(peptide), value) << peptide;
}

}  // namespace
}  // namespace statistics
