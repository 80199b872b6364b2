#include "statistics/features.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "chemistry/digestion.h"
#include "chemistry/masses.h"

namespace statistics {

const std::array<std::string_view, featureCount> featureNames = {
    "xcorr",       "delta_next",     "deltaCn",          "hyperscore",     "matched_peaks",   "matched_fraction",
    "log_expect",  "abs_ppm",        "isotope",          "charge1",        "charge2",         "charge3",
    "charge4plus", "peptide_length", "missed_cleavages", "log_candidates", "protein_peptides"};

namespace {

// The target protein an accession stands for: a generated decoy already
// carries its target's, the database's own carry the decoy prefix.
std::string_view targetAccession(const search::PeptideIndex& index, std::string_view accession, bool decoy) {
  const std::string_view prefix = index.decoys().prefix;
  const bool prefixed = decoy && index.decoyAccessionPrefix().empty() && accession.starts_with(prefix);
  return prefixed ? accession.substr(prefix.size()) : accession;
}

// A peptide's residues in sorted order: a decoy made by reversing a target
// has its target's, so neither counts the other as further evidence.
std::string compositionOf(std::string_view residues) {
  std::string sorted(residues);
  std::ranges::sort(sorted);
  return sorted;
}

using BestPeptides = std::map<std::string_view, std::set<std::string>>;

// Per target protein, the distinct target peptides that are some spectrum's
// best match. True matches gather on the few proteins present, false ones
// scatter over the database.
BestPeptides bestTargetPeptides(const search::SearchReport& report) {
  BestPeptides peptides;
  for (const search::SearchedSpectrum& spectrum : report.spectra) {
    if (spectrum.result.best.empty()) continue;
    const std::uint32_t sequence = report.index.peptides()[spectrum.result.best.front().peptide].sequence;
    if (report.index.sequence(sequence).decoy) continue;
    for (const std::string_view accession : report.index.accessions(sequence)) {
      peptides[accession].insert(compositionOf(report.index.residues(sequence)));
    }
  }
  return peptides;
}

// Over the match's proteins, the most target peptides best-matched besides
// its own and its reversal. A decoy is given the count of its target
// protein: a false match is as likely to land on the decoy of a present
// protein as on the protein itself, so decoys carry the count as often as
// false targets do, and they still tell how many false targets pass.
double otherPeptidesOnProtein(const search::PeptideIndex& index, std::uint32_t sequence,
                              const BestPeptides& bestPeptides) {
  const bool decoy = index.sequence(sequence).decoy;
  const std::string composition = compositionOf(index.residues(sequence));
  std::size_t most = 0;
  for (const std::string_view accession : index.accessions(sequence)) {
    const auto found = bestPeptides.find(targetAccession(index, accession, decoy));
    if (found == bestPeptides.end()) continue;
    most = std::max(most, found->second.size() - found->second.count(composition));
  }
  return std::log2(1.0 + static_cast<double>(most));
}

// The ions a pair is scored on: b and y of every cleavage at each fragment charge.
double ionCount(std::size_t length, int precursorCharge, const search::SearchSettings& settings) {
  const int fragmentCharges = search::fragmentChargesFor(precursorCharge, settings);
  return 2.0 * static_cast<double>(length > 0 ? length - 1 : 0) * fragmentCharges;
}

FeatureRow rowOf(const search::SearchReport& report, const search::SearchSettings& settings,
                 const search::SearchedSpectrum& spectrum, std::size_t rank, const BestPeptides& bestPeptides) {
  const std::vector<scoring::Match>& best = spectrum.result.best;
  const scoring::Match& match = best[rank];
  const search::IndexedPeptide& peptide = report.index.peptides()[match.peptide];
  const std::string_view residues = report.index.residues(peptide.sequence);
  const double experimental =
      search::neutralMass(spectrum.identity.precursorMz, match.charge) - match.isotopeError * chemistry::isotopeSpacing;
  const double delta = rank + 1 < best.size() ? match.crossCorrelation - best[rank + 1].crossCorrelation : 0.0;
  const double ions = ionCount(residues.size(), match.charge, settings);
  FeatureRow row{};
  row[crossCorrelation] = match.crossCorrelation;
  row[deltaNext] = delta;
  row[deltaCn] = match.crossCorrelation > 0.0 ? delta / match.crossCorrelation : 0.0;
  row[hyperscore] = match.hyperscore;
  row[matchedPeaks] = match.matchedPeaks;
  row[matchedFraction] = ions > 0.0 ? match.matchedPeaks / ions : 0.0;
  row[logExpect] = std::log10(std::max(spectrum.statistics[rank].expect, 1e-300));
  row[absolutePpmError] = std::fabs(experimental - peptide.neutralMass) / peptide.neutralMass * 1e6;
  row[isotopeError] = match.isotopeError;
  row[chargeOne] = match.charge == 1 ? 1.0 : 0.0;
  row[chargeTwo] = match.charge == 2 ? 1.0 : 0.0;
  row[chargeThree] = match.charge == 3 ? 1.0 : 0.0;
  row[chargeFourOrMore] = match.charge >= 4 ? 1.0 : 0.0;
  row[peptideLength] = static_cast<double>(residues.size());
  row[missedCleavages] = chemistry::missedCleavages(residues, settings.digestion.enzyme);
  row[logCandidates] = std::log10(static_cast<double>(spectrum.result.candidatesScored) + 1.0);
  row[proteinPeptides] = otherPeptidesOnProtein(report.index, peptide.sequence, bestPeptides);
  return row;
}

}  // namespace

FeatureTable featureTable(const search::SearchReport& report, const search::SearchSettings& settings) {
  FeatureTable table;
  const BestPeptides bestPeptides = bestTargetPeptides(report);
  for (std::size_t s = 0; s < report.spectra.size(); ++s) {
    const search::SearchedSpectrum& spectrum = report.spectra[s];
    for (std::size_t rank = 0; rank < spectrum.statistics.size(); ++rank) {
      const search::IndexedPeptide& peptide = report.index.peptides()[spectrum.result.best[rank].peptide];
      table.places.push_back({s, rank});
      table.rows.push_back(rowOf(report, settings, spectrum, rank, bestPeptides));
      table.decoy.push_back(report.index.sequence(peptide.sequence).decoy);
    }
  }
  return table;
}

}  // namespace statistics
