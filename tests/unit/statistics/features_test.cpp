#include "statistics/features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/peptide_index.h"

namespace statistics {
namespace {

search::SearchSettings smallSettings() {
  search::SearchSettings settings;
  settings.digestion = {0, 5, 50};
  settings.minPeptideMass = 100.0;
  settings.modifications = chemistry::ModificationRules({}, {});
  return settings;
}

std::size_t positionOf(const search::PeptideIndex& index, const std::string& residues) {
  for (std::size_t k = 0; k < index.peptides().size(); ++k) {
    if (index.residues(index.peptides()[k].sequence) == residues) return k;
  }
  throw std::runtime_error(residues + " is not in the index");
}

// One spectrum per peptide named, that peptide its only match.
search::SearchReport reportOf(const std::vector<msdata::Protein>& proteins, const search::SearchSettings& settings,
                              const std::vector<std::string>& bestMatches) {
  search::SearchReport report;
  report.index = search::PeptideIndex::build(proteins, settings);
  for (const std::string& residues : bestMatches) {
    search::SearchedSpectrum spectrum;
    scoring::Match match;
    match.peptide = positionOf(report.index, residues);
    match.charge = 2;
    spectrum.result.best.push_back(match);
    spectrum.statistics.emplace_back();
    report.spectra.push_back(spectrum);
  }
  return report;
}

struct ProteinEvidenceCase {
  const char* name;
  std::vector<msdata::Protein> proteins;
  search::DecoySource decoys;
  std::vector<std::string> bestMatches;
  std::vector<double> otherPeptides;  // the count the feature's log2(1 + n) should hold, per match
};

// P1 holds LVNELTEFAK, YLYEIAR and DLGEEHFK; P2 holds AEFVEVTK.
const std::vector<msdata::Protein> twoProteins{{"P1", "", "LVNELTEFAKYLYEIARDLGEEHFK"}, {"P2", "", "AEFVEVTK"}};

TEST(FeatureTable, CountsOtherBestMatchedTargetPeptidesOnTheMatchsProtein) {
  std::vector<msdata::Protein> withDatabaseDecoys = twoProteins;
  // P1 reversed whole, as a database's own decoy; its peptides are not its target's reversed.
  withDatabaseDecoys.push_back({"rev_P1", "", "KFHEEGLDRAIEYLYKAFETLENVL"});
  const std::vector<ProteinEvidenceCase> cases{
      // A repeat of a peptide is not more evidence, and P2's single peptide has none.
      {"targets",
       twoProteins,
       search::DecoySource::generate,
       {"LVNELTEFAK", "YLYEIAR", "LVNELTEFAK", "AEFVEVTK"},
       {1, 1, 1, 0}},
      // A generated decoy carries its target protein's count, as a false
      // target there would, but not its own reversal's.
      {"generated decoys",
       twoProteins,
       search::DecoySource::generate,
       {"LVNELTEFAK", "YLYEIAR", "FHEEGLDK", "AFETLENVLK", "TVEVFEAK"},
       {1, 1, 2, 1, 0}},
      // A database decoy finds its target protein by the decoy prefix.
      {"database decoys",
       withDatabaseDecoys,
       search::DecoySource::automatic,
       {"LVNELTEFAK", "YLYEIAR", "FHEEGLDR"},
       {1, 1, 2}},
      // Decoys are no evidence for their target protein.
      {"decoys alone", twoProteins, search::DecoySource::generate, {"FHEEGLDK", "AFETLENVLK", "AIEYLYR"}, {0, 0, 0}},
  };
  for (const ProteinEvidenceCase& example : cases) {
    SCOPED_TRACE(example.name);
    search::SearchSettings settings = smallSettings();
    settings.decoySource = example.decoys;
    const search::SearchReport report = reportOf(example.proteins, settings, example.bestMatches);
    const FeatureTable table = featureTable(report, settings);
    ASSERT_EQ(table.rows.size(), example.otherPeptides.size());
    for (std::size_t k = 0; k < table.rows.size(); ++k) {
      EXPECT_DOUBLE_EQ(table.rows[k][proteinPeptides], std::log2(1.0 + example.otherPeptides[k]))
          << example.bestMatches[k];
    }
  }
}

}  // namespace
}  // namespace statistics
