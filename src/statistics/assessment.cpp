/*
 * Gives the matches in a search report their expect values, scores and, where decoys were
 * searched, q-values for match, peptide and protein. `assess` drives it in a fixed order: expect
 * values first, which also size each spectrum's statistics, then a feature table with one score
 * per row, optionally replaced by rescoring, then the scores written back into the report.
 * `assignLevels` comes last because it reads those scores from the report. Without decoys the run
 * stops before it, with match q-values set to NaN.
 */
#include "statistics/assessment.h"

#include <cmath>
#include <map>

#include "chemistry/peptide.h"
#include "search/result_table.h"
#include "statistics/features.h"
#include "statistics/levels.h"
#include "statistics/target_decoy.h"

namespace statistics {
namespace {

// A spectrum may hold topK + 1 matches, the extra one kept for a delta, so the statistics are cut
// to topK: with topK 5 and 6 matches, 5 get an entry. Later steps take the size of `statistics` as
// the number of reported matches.
void assignExpect(search::SearchReport& report, std::size_t topK, Assessment& assessment) {
  for (search::SearchedSpectrum& spectrum : report.spectra) {
    const std::size_t reported = std::min(topK, spectrum.result.best.size());
    spectrum.statistics.assign(reported, {});
    for (std::size_t rank = 0; rank < reported; ++rank) {
      spectrum.statistics[rank].expect =
          scoring::expectAt(spectrum.expectFit, spectrum.result.best[rank].crossCorrelation);
      spectrum.statistics[rank].expectFitted = spectrum.expectFit.fitted;
    }
    // A spectrum without matches has nothing to report and is not counted here, fitted or not.
    if (reported > 0 && !spectrum.expectFit.fitted) ++assessment.spectraWithoutFit;
  }
}

// One flag per table row, in row order; only a spectrum's first match (rank 0) competes.
std::vector<bool> competingRows(const FeatureTable& table) {
  std::vector<bool> competes;
  for (const MatchPlace& place : table.places) competes.push_back(place.rank == 0);
  return competes;
}

std::vector<std::size_t> spectrumOfRows(const FeatureTable& table) {
  std::vector<std::size_t> spectra;
  for (const MatchPlace& place : table.places) spectra.push_back(place.spectrum);
  return spectra;
}

// The peptide text built here is the key that the peptide and razor protein maps are searched by,
// so every lookup must go through the same modification settings.
PeptideHit hitOf(const search::SearchReport& report, const search::SearchSettings& settings,
                 const scoring::Match& match, double score) {
  const search::IndexedPeptide& peptide = report.index.peptides()[match.peptide];
  PeptideHit hit;
  hit.peptide = report.index.text(peptide, settings.modifications);
  hit.decoy = report.index.sequence(peptide.sequence).decoy;
  hit.score = score;
  for (const std::string_view accession : report.index.accessions(peptide.sequence)) {
    // A decoy's accessions take the index's prefix, the same one `pickedProteins` is given.
    hit.proteins.push_back((hit.decoy ? std::string(report.index.decoyAccessionPrefix()) : std::string()) +
                           std::string(accession));
  }
  return hit;
}

// The rate is inclusive and decoys are left out: q-values 0.005, 0.01 and 0.02 with the second a
// decoy give 1 at rate 0.01. A NaN q-value compares false and is not counted.
std::size_t countTargets(const std::vector<double>& qValues, const std::vector<bool>& decoys, double rate) {
  std::size_t targets = 0;
  for (std::size_t k = 0; k < qValues.size(); ++k) targets += !decoys[k] && qValues[k] <= rate ? 1 : 0;
  return targets;
}

// q-values at the three levels, from the scores already in the report.
void assignLevels(search::SearchReport& report, const search::SearchSettings& settings, LevelCounts& counts) {
  std::vector<double> bestScores;
  std::vector<bool> bestDecoys;
  std::vector<PeptideHit> hits;
  for (const search::SearchedSpectrum& spectrum : report.spectra) {
    // Statistics are never longer than the matches, so past this check `best.front()` exists too.
    if (spectrum.statistics.empty()) continue;
    hits.push_back(hitOf(report, settings, spectrum.result.best.front(), spectrum.statistics.front().score));
    bestScores.push_back(hits.back().score);
    bestDecoys.push_back(hits.back().decoy);
  }
  const QValues psmQ(bestScores, bestDecoys);
  const std::map<std::string, double> peptideQ = peptideQValues(hits);
  ProteinLevel proteins = pickedProteins(hits, report.index.decoys().prefix);
  std::map<std::string, double> proteinQ;
  for (const search::ProteinResult& protein : proteins.proteins) proteinQ[protein.accession] = protein.qValue;
  for (search::SearchedSpectrum& spectrum : report.spectra) {
    for (std::size_t rank = 0; rank < spectrum.statistics.size(); ++rank) {
      search::MatchStatistics& statistics = spectrum.statistics[rank];
      // The q-values are built from first matches alone, yet lower ranks are looked up too, each
      // by its own score.
      statistics.qValue = psmQ.at(statistics.score);
      const std::string key = hitOf(report, settings, spectrum.result.best[rank], 0.0).peptide;
      const auto peptide = peptideQ.find(key);
      // `hits` holds first matches only, so a peptide seen just at a lower rank can be absent,
      // which gives NaN rather than a zero that would pass every rate.
      statistics.peptideQ = peptide != peptideQ.end() ? peptide->second : NAN;
      const auto razor = proteins.razorProtein.find(key);
      const auto protein = razor != proteins.razorProtein.end() ? proteinQ.find(razor->second) : proteinQ.end();
      statistics.proteinQ = protein != proteinQ.end() ? protein->second : NAN;
    }
  }
  std::vector<double> psmQValues;
  psmQValues.reserve(bestScores.size());
  for (const double score : bestScores) psmQValues.push_back(psmQ.at(score));
  std::vector<double> peptideQs;
  std::vector<bool> peptideDecoys;
  std::map<std::string, bool> peptideDecoy;
  for (const PeptideHit& hit : hits) peptideDecoy[hit.peptide] = hit.decoy;
  for (const auto& [peptide, q] : peptideQ) {
    peptideQs.push_back(q);
    peptideDecoys.push_back(peptideDecoy.at(peptide));
  }
  std::vector<double> proteinQValues;
  std::vector<bool> proteinDecoys;
  for (const search::ProteinResult& protein : proteins.proteins) {
    proteinQValues.push_back(protein.qValue);
    proteinDecoys.push_back(protein.decoy);
  }
  for (const double rate : reportedFalseDiscoveryRates) {
    counts.psms.push_back(countTargets(psmQValues, bestDecoys, rate));
    counts.peptides.push_back(countTargets(peptideQs, peptideDecoys, rate));
    counts.proteins.push_back(countTargets(proteinQValues, proteinDecoys, rate));
  }
  // Moved only now, since the loops above still read the proteins.
  report.proteins = std::move(proteins.proteins);
}

}  // namespace

Assessment assess(search::SearchReport& report, const search::SearchSettings& settings, const AssessSettings& assess) {
  Assessment assessment;
  assessment.rescoreAsked = assess.rescore;
  assignExpect(report, static_cast<std::size_t>(settings.topK), assessment);
  const FeatureTable table = featureTable(report, settings);
  std::vector<double> scores;
  // Negated so that a smaller expect value gives a higher score.
  for (const FeatureRow& row : table.rows) scores.push_back(-row[logExpect]);
  assessment.decoysSearched = report.index.decoys().origin != search::DecoyOrigin::none;
  if (assess.rescore && assessment.decoysSearched) {
    const std::vector<bool> competes = competingRows(table);
    const std::vector<std::size_t> spectra = spectrumOfRows(table);
    assessment.rescoring = rescore({table.rows, table.decoy, competes, spectra}, scores, assess.rescoring);
    scores = std::move(assessment.rescoring.scores);
    // The scores were moved out above; this leaves the returned assessment with a definitely empty
    // vector.
    assessment.rescoring.scores = {};
  }
  for (std::size_t r = 0; r < table.places.size(); ++r) {
    report.spectra[table.places[r].spectrum].statistics[table.places[r].rank].score = scores[r];
  }
  if (!assessment.decoysSearched) {
    for (search::SearchedSpectrum& spectrum : report.spectra) {
      for (search::MatchStatistics& statistics : spectrum.statistics) statistics.qValue = NAN;
    }
    return assessment;
  }
  assignLevels(report, settings, assessment.counts);
  return assessment;
}

}  // namespace statistics
