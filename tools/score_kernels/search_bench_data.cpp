/*
 * Makes a protein database and matching spectra from one seed. generateSearchBenchData first
 * checks that memory can hold them, then draws the proteins, indexes them and draws each spectrum
 * from a target peptide of that index. A single generator is passed by reference through all the
 * steps, so the order of the draws is part of the result: one draw more or less changes everything
 * made after it.
 */
#include "tools/score_kernels/search_bench_data.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "chemistry/masses.h"
#include "chemistry/peptide.h"
#include "msdata/fasta.h"
#include "msdata/spectrum.h"
#include "tools/score_kernels/memory_check.h"

namespace score_kernels {
namespace {

using Random = std::mt19937_64;

constexpr std::string_view kStandardResidues = "ACDEFGHIKLMNPQRSTVWY";
constexpr int kPrecursorCharge = 2;
constexpr int kIonCharge = 1;
// Ions above the noise, as in a spectrum worth identifying, so the top peaks kept hold them.
constexpr double kLowestIonIntensity = 20.0;
constexpr double kHighestIonIntensity = 100.0;
constexpr double kLowestNoiseIntensity = 1.0;
constexpr double kHighestNoiseIntensity = 40.0;
constexpr double kLowestNoiseMz = 50.0;

// The residue stream cut as trypsin cuts it: after K or R unless P follows.
class TrypticPieces {
 public:
  explicit TrypticPieces(Random& random) : random_(random) {}

  // Draws residues until a cut is allowed. The stream A K P G R S gives "AKPGR": the P after K
  // forbids a cut there, the S after R allows one, and S is kept to open the next piece.
  std::string next() {
    std::string piece;
    for (;;) {
      const char residue = take();
      piece += residue;
      if (residue != 'K' && residue != 'R') continue;
      // Overwrites nothing: take() has just emptied carried_ or found it empty.
      carried_ = draw();
      if (carried_ != 'P') return piece;
    }
  }

 private:
  char draw() {
    // Both bounds are included, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, kStandardResidues.size() - 1);
    return kStandardResidues[pick(random_)];
  }
  // '\0' marks that no residue is waiting, and the exchange restores it so that a carried residue
  // is used once.
  char take() { return carried_ == '\0' ? draw() : std::exchange(carried_, '\0'); }

  Random& random_;
  char carried_ = '\0';  // drawn to decide the last cut: the first residue of the next piece
};

// A piece the index keeps as one target peptide: its unmodified form lies within the limits.
bool indexedWhole(const std::string& piece, const search::SearchSettings& settings) {
  const auto length = static_cast<int>(piece.size());
  if (length < settings.digestion.minLength || length > settings.digestion.maxLength) return false;
  const double mass = chemistry::peptideNeutralMass(piece, 0, settings.modifications, {});
  return mass >= settings.minPeptideMass && mass <= settings.maxPeptideMass;
}

// Draws pieces until `count` distinct ones fit the limits, so the limits must admit that many or
// the loop does not end. Rejected pieces still use up draws.
std::vector<msdata::Protein> syntheticProteins(int count, const search::SearchSettings& settings, Random& random) {
  std::vector<msdata::Protein> proteins;
  proteins.reserve(static_cast<std::size_t>(count));
  std::unordered_set<std::string> taken;
  TrypticPieces pieces(random);
  while (proteins.size() < static_cast<std::size_t>(count)) {
    std::string piece = pieces.next();
    // The limits are tested first, so only pieces that fit are remembered. The set takes a copy,
    // which leaves `piece` whole for the move below.
    if (!indexedWhole(piece, settings) || !taken.insert(piece).second) continue;
    proteins.push_back({"SYNTHETIC_" + std::to_string(proteins.size() + 1), "", std::move(piece)});
  }
  return proteins;
}

// Positions in index.peptides(), not in the sequences: each indexed form of a target has its own
// entry and so its own chance to be drawn. Decoys are left out.
std::vector<std::size_t> targetPositions(const search::PeptideIndex& index) {
  std::vector<std::size_t> positions;
  for (std::size_t k = 0; k < index.peptides().size(); ++k) {
    if (!index.sequence(index.peptides()[k].sequence).decoy) positions.push_back(k);
  }
  return positions;
}

void appendPeaks(msdata::Spectrum& spectrum, const std::vector<double>& mz, double lowestIntensity,
                 double highestIntensity, Random& random) {
  std::uniform_real_distribution<double> intensity(lowestIntensity, highestIntensity);
  for (const double value : mz) {
    spectrum.mz.push_back(value);
    spectrum.intensity.push_back(intensity(random));
  }
}

msdata::Spectrum spectrumOf(const search::PeptideIndex& index, const search::IndexedPeptide& peptide, int noisePeaks,
                            const search::SearchSettings& settings, Random& random) {
  msdata::Spectrum spectrum;
  spectrum.analyzer = msdata::Analyzer::ionTrap;
  spectrum.charges = {kPrecursorCharge};
  // (M + 2 * proton) / 2 is M / 2 + proton, so a neutral mass of 1000 gives 500 plus one proton
  // mass.
  spectrum.precursorMz = peptide.neutralMass / kPrecursorCharge + chemistry::protonMass;
  std::vector<double> ions;
  std::vector<double> yIons;
  chemistry::appendFragmentIons(index.residues(peptide.sequence), peptide.modifications, settings.modifications,
                                index.ends(peptide.sequence), kIonCharge, ions, yIons);
  // The y ions follow the b ions and the noise follows both, so the peaks are not in order of mass
  // here; the query's preparation sorts them.
  ions.insert(ions.end(), yIons.begin(), yIons.end());
  appendPeaks(spectrum, ions, kLowestIonIntensity, kHighestIonIntensity, random);
  // The noise reaches up to the mass of the whole peptide with one proton. The peptide must be
  // heavy enough to keep this above kLowestNoiseMz, as the distribution needs ordered bounds.
  std::uniform_real_distribution<double> noiseMz(kLowestNoiseMz, peptide.neutralMass + chemistry::protonMass);
  std::vector<double> noise(static_cast<std::size_t>(noisePeaks));
  for (double& mz : noise) mz = noiseMz(random);
  appendPeaks(spectrum, noise, kLowestNoiseIntensity, kHighestNoiseIntensity, random);
  return spectrum;
}

std::vector<search::Query> syntheticQueries(const search::PeptideIndex& index, const SearchBenchSizes& sizes,
                                            const search::SearchSettings& settings, Random& random) {
  const std::vector<std::size_t> targets = targetPositions(index);
  // Needs at least one target, because size() - 1 would wrap around on an empty list. Targets are
  // drawn with replacement, so several spectra may come from one peptide.
  std::uniform_int_distribution<std::size_t> pick(0, targets.size() - 1);
  std::vector<search::Query> queries;
  queries.reserve(static_cast<std::size_t>(sizes.spectra));
  for (int k = 0; k < sizes.spectra; ++k) {
    const search::IndexedPeptide& peptide = index.peptides()[targets[pick(random)]];
    queries.push_back(search::prepareQuery(spectrumOf(index, peptide, sizes.noisePeaks, settings, random), settings));
  }
  return queries;
}

// What the generation holds at least: every prepared spectrum, one spectrum as
// made (its peaks, its noise masses and the order its preparation sorts), and
// each protein with its target and decoy in the index.
double leastBytes(const SearchBenchSizes& sizes, const search::SearchSettings& settings) {
  // A peptide of n residues breaks at n - 1 places, each giving a b and a y ion: 7 residues make 2
  // * 6 = 12 ions. The arithmetic is in double throughout, so large counts cannot overflow an int.
  const double fewestIons = 2.0 * (settings.digestion.minLength - 1);
  const double mostIons = 2.0 * (settings.digestion.maxLength - 1);
  // Preparation keeps at most topPeaks peaks. With 5 noise peaks, 12 ions and a limit of 10, 10
  // are counted, each as a mass and an intensity.
  const double keptPeaks = std::min<double>(sizes.noisePeaks + fewestIons, settings.topPeaks);
  const double perQuery = sizeof(search::Query) + keptPeaks * 2 * sizeof(double);
  const double madeSpectrum = (sizes.noisePeaks + mostIons) * (3 * sizeof(double) + sizeof(std::size_t));
  // The factor 2 counts the target and its decoy; minLength stands for the residues, a byte each.
  const double perTarget = static_cast<double>(sizeof(msdata::Protein) +
                                               2 * (sizeof(search::PeptideSequence) + sizeof(search::IndexedPeptide))) +
                           settings.digestion.minLength;
  return sizes.spectra * perQuery + madeSpectrum + sizes.targetSequences * perTarget;
}

}  // namespace

SearchBenchData generateSearchBenchData(const SearchBenchSizes& sizes) {
  const search::SearchSettings settings;
  // Comes before the first large allocation, so that sizes too big are refused at once.
  requireMemory(leastBytes(sizes, settings), "the generated spectra and database");
  Random random(sizes.seed);
  // The database first: the spectra are drawn from its targets.
  search::PeptideIndex index =
      search::PeptideIndex::build(syntheticProteins(sizes.targetSequences, settings, random), settings);
  std::vector<search::Query> queries = syntheticQueries(index, sizes, settings, random);
  return SearchBenchData{.settings = settings, .index = std::move(index), .queries = std::move(queries)};
}

}  // namespace score_kernels
