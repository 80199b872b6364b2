/*
 * Turns the best match of every spectrum into q-values for peptides and for proteins. Both levels
 * first collapse the hits to one entry per peptide string with its highest score, then give
 * QValues parallel lists of scores and decoy flags and read each entry's value back by its score.
 * In between, the protein level assigns each peptide to one protein, scores proteins from their
 * peptides and lets each target meet its decoy, so that losers never enter the q-value count.
 */
#include "statistics/levels.h"

#include <algorithm>
#include <set>

#include "statistics/target_decoy.h"

namespace statistics {
namespace {

struct BestPeptide {
  bool decoy = false;
  double score = 0.0;
  // Points into the caller's hits, so an entry must not outlive the vector it was built from.
  const std::vector<std::string>* proteins = nullptr;
};

std::map<std::string, BestPeptide> bestPerPeptide(const std::vector<PeptideHit>& hits) {
  std::map<std::string, BestPeptide> best;
  for (const PeptideHit& hit : hits) {
    // The first hit of a peptide fixes its decoy flag and protein list; later ones can only raise
    // the score.
    const auto [place, added] = best.try_emplace(hit.peptide, BestPeptide{hit.decoy, hit.score, &hit.proteins});
    if (!added && hit.score > place->second.score) place->second.score = hit.score;
  }
  return best;
}

std::map<std::string, std::string> razorAssignment(const std::map<std::string, BestPeptide>& peptides) {
  std::map<std::string, std::size_t> evidence;
  for (const auto& [peptide, best] : peptides) {
    for (const std::string& protein : *best.proteins) ++evidence[protein];
  }
  std::map<std::string, std::string> razor;
  for (const auto& [peptide, best] : peptides) {
    const std::string* chosen = nullptr;
    for (const std::string& protein : *best.proteins) {
      // The strict comparison keeps the earlier protein on a tie: with counts of 3, 5 and 5 the
      // second is chosen.
      if (chosen == nullptr || evidence[protein] > evidence[*chosen]) chosen = &protein;
    }
    if (chosen != nullptr) razor[peptide] = *chosen;
  }
  return razor;
}

std::string targetAccession(const std::string& accession, std::string_view decoyPrefix, bool decoy) {
  return decoy ? accession.substr(std::min(accession.size(), decoyPrefix.size())) : accession;
}

}  // namespace

std::map<std::string, double> peptideQValues(const std::vector<PeptideHit>& hits) {
  const std::map<std::string, BestPeptide> best = bestPerPeptide(hits);
  std::vector<double> scores;
  std::vector<bool> decoys;
  for (const auto& [peptide, hit] : best) {
    scores.push_back(hit.score);
    decoys.push_back(hit.decoy);
  }
  const QValues q(scores, decoys);
  std::map<std::string, double> qValues;
  for (const auto& [peptide, hit] : best) qValues[peptide] = q.at(hit.score);
  return qValues;
}

ProteinLevel pickedProteins(const std::vector<PeptideHit>& hits, std::string_view decoyPrefix) {
  const std::map<std::string, BestPeptide> peptides = bestPerPeptide(hits);
  ProteinLevel level;
  level.razorProtein = razorAssignment(peptides);
  std::map<std::string, search::ProteinResult> proteins;
  for (const auto& [peptide, protein] : level.razorProtein) {
    const BestPeptide& best = peptides.at(peptide);
    search::ProteinResult& result = proteins[protein];
    if (result.peptides == 0 || best.score > result.score) result.score = best.score;
    result.accession = protein;
    result.decoy = best.decoy;
    ++result.peptides;
  }
  // Spectra are counted over all hits: three spectra of one peptide add three here but one to the
  // peptide count.
  for (const PeptideHit& hit : hits) {
    const auto razor = level.razorProtein.find(hit.peptide);
    if (razor != level.razorProtein.end()) ++proteins[razor->second].spectra;
  }
  // A target and its decoy compete under the target's accession.
  std::map<std::string, search::ProteinResult> picked;
  for (const auto& [accession, protein] : proteins) {
    const std::string key = targetAccession(accession, decoyPrefix, protein.decoy);
    const auto [place, added] = picked.try_emplace(key, protein);
    if (added) continue;
    search::ProteinResult& rival = place->second;
    // Map order decides which of the two arrives first, so the comparison depends on who is
    // arriving: at 4.0 each, a decoy replaces the target and a target fails to replace the decoy.
    const bool replaces = protein.decoy ? protein.score >= rival.score : protein.score > rival.score;
    if (replaces) rival = protein;
  }
  std::vector<double> scores;
  std::vector<bool> decoys;
  for (const auto& [key, protein] : picked) {
    level.proteins.push_back(protein);
    scores.push_back(protein.score);
    decoys.push_back(protein.decoy);
  }
  const QValues q(scores, decoys);
  for (search::ProteinResult& protein : level.proteins) protein.qValue = q.at(protein.score);
  std::stable_sort(level.proteins.begin(), level.proteins.end(),
                   [](const search::ProteinResult& a, const search::ProteinResult& b) { return a.score > b.score; });
  return level;
}

}  // namespace statistics
