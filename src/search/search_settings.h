#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chemistry/digestion.h"
#include "chemistry/peptide.h"
#include "scoring/binning.h"
#include "scoring/tolerance.h"

namespace search {

// Comet's customary bins: the spacing of peptide mass defects at unit
// resolution, and fine bins for high-resolution fragments.
inline constexpr scoring::Binning lowResolutionBinning{1.0005079, 0.4};
inline constexpr scoring::Binning highResolutionBinning{0.02, 0.0};
// A fragment tolerance below this many daltons (or any ppm tolerance) is
// high-resolution data.
inline constexpr double highResolutionToleranceLimit = 0.1;

inline constexpr scoring::Tolerance ionTrapFragmentTolerance{0.5, scoring::Tolerance::Unit::dalton};
inline constexpr scoring::Tolerance fourierTransformFragmentTolerance{20.0, scoring::Tolerance::Unit::ppm};

inline constexpr scoring::Tolerance defaultPrecursorTolerance{20.0, scoring::Tolerance::Unit::ppm};

// An open search's precursor window: a candidate is taken where the
// precursor's mass minus the candidate's (its delta mass) lies within
// [low, high] daltons, so that modifications the search does not name,
// which make the precursor heavier, fall inside a window wider above.
struct DeltaMassWindow {
  double low = 0.0;
  double high = 0.0;
  // "-150 to +500 Da"
  [[nodiscard]] std::string text() const;
};

// Candidate masses from `low` to `high`, both taken.
struct MassRange {
  double low = 0.0;
  double high = 0.0;
};
// The E-value of a spectrum is fitted to the scores of its candidates and of
// about this many chance candidates: peptides of other masses nearby (no
// farther than maxChanceWindow daltons), scored but never reported.
inline constexpr std::uint64_t chanceCandidatesPerSpectrum = 500;
inline constexpr double maxChanceWindow = 100.0;

// Isotope errors tried are 0 to maxIsotopeError, at most this.
inline constexpr int maxIsotopeErrorLimit = 3;

// Where the decoys come from: the database's own records where it has any
// (automatic), reversed targets always (generate), or none at all.
enum class DecoySource { automatic, generate, none };

inline constexpr const char* defaultDecoyPrefix = "rev_";

// How a spectrum's candidates are found: every peptide of the precursor
// window gets every score (window), or the fragment-ion index counts each
// one's ions among the peaks first and only the best-counted get them
// (index). Automatic takes the index for windows at least
// fragmentIndexMinimumWindow daltons wide, where scoring all would cost most.
enum class CandidatePath { automatic, index, window };
inline constexpr double fragmentIndexMinimumWindow = 10.0;
// Candidates per precursor window that the fragment index passes to the full scores.
inline constexpr int defaultPrefilter = 1000;
inline constexpr int maxPrefilter = 1000000;

struct SearchSettings {
  chemistry::DigestionRules digestion;
  chemistry::ModificationRules modifications;
  double minPeptideMass = 500.0;
  double maxPeptideMass = 5000.0;
  scoring::Tolerance precursorTolerance = defaultPrecursorTolerance;
  std::optional<DeltaMassWindow> precursorWindow;  // set: it, not precursorTolerance, gives the candidates
  int maxIsotopeError = 0;  // candidates for isotope errors 0 to this, at most maxIsotopeErrorLimit
  std::optional<scoring::Tolerance> fragmentTolerance;  // unset: chosen from each spectrum's analyser
  std::optional<scoring::Binning> binning;              // unset: follows the fragment tolerance
  int maxFragmentCharge = 3;                            // at most scoring::maxFragmentChargeLimit
  int topPeaks = 150;
  int minPeaks = 10;
  int topK = 1;
  std::vector<int> chargesWhenUnknown{2, 3, 4};
  DecoySource decoySource = DecoySource::automatic;
  std::string decoyPrefix = defaultDecoyPrefix;  // of generated decoys, and one more to look for in the database
  CandidatePath candidatePath = CandidatePath::automatic;
  int prefilter = defaultPrefilter;
  // Bytes the proteins and the peptide index may take; over it, the index
  // goes in chunks (index_chunks.h). 0: the default for the memory available.
  std::uint64_t memoryLimit = 0;
};

// The candidate masses for a precursor of this neutral mass: the window's,
// or the tolerance either side.
MassRange candidateMasses(double mass, const SearchSettings& settings);

// Whether the settings search through the fragment-ion index.
bool usesFragmentIndex(const SearchSettings& settings);

// The limit a search takes when none is given: half the memory available,
// and no more than defaultMemoryLimitCap.
inline constexpr std::uint64_t defaultMemoryLimitCap = std::uint64_t{1} << 30U;
std::uint64_t defaultMemoryLimit(std::uint64_t availableBytes);
// The settings' limit, or the default for the memory available now.
std::uint64_t memoryLimitOf(const SearchSettings& settings);

// "index" or "window".
const char* candidatePathName(CandidatePath path);

}  // namespace search
