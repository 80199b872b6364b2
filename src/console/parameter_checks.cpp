/*
 * Tests the counts of a run against lower limits and words the refusal for the first that falls
 * short; an empty result means nothing was refused.
 */
#include "console/parameter_checks.h"

namespace console {

std::optional<std::string> refuseBelow(const char* parameter, int value, int minimum, const char* run,
                                       const char* unit) {
  // Only the lower limit needs a test, since the upper one in the message is the largest 32-bit
  // int.
  if (value >= minimum) return std::nullopt;
  return "score: " + std::string(parameter) + " " + std::to_string(value) + " is out of range: the " + run + " needs " +
         std::to_string(minimum) + " to 2147483647 " + unit;
}

// With minimumLists 1 and both list counts 0, only the spectrum number is reported, as the first
// refusal returns at once.
std::optional<std::string> refuseCounts(const RunParameters& p, int minimumLists, const char* run) {
  if (auto refusal = refuseBelow("spectrum number", p.spectrumCount, minimumLists, run, "spectra")) return refusal;
  if (auto refusal = refuseBelow("peaks number of each spectrum", p.peaksPerSpectrum, 0, run, "peaks")) return refusal;
  if (auto refusal = refuseBelow("peptide number", p.peptideCount, minimumLists, run, "peptides")) return refusal;
  return refuseBelow("peaks number of each peptide", p.peaksPerPeptide, 0, run, "peaks");
}

}  // namespace console
