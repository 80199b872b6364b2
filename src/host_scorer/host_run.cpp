/*
 * Takes the host benchmark from its dialog to two printed time spans, one for generating the peak
 * lists and one for scoring them. The parameters are checked between the dialog and the first
 * allocation, so impossible counts or too large a run end with a message before any data exist.
 * That check also ensures the non-empty sets that printSummary relies on.
 */
#include "host_scorer/host_run.h"

#include <new>

#include "console/dialog.h"
#include "host_scorer/run_limits.h"
#include "host_scorer/score_matrix.h"
#include "host_scorer/simulated_data.h"
#include "platform/clock.h"
#include "platform/memory_budget.h"

namespace host_scorer {
namespace {

double millisecondsSince(long long start) {
  return static_cast<double>(platform::clockMilliseconds()) - static_cast<double>(start);
}

// Both sets must hold at least one list, as front() on an empty vector is undefined. The first
// list's size stands for the whole set because generatePeakLists gives every list of a set the
// same length.
void printSummary(const PeakListSet& spectra, const PeakListSet& peptides, double tolerance, std::ostream& out) {
  out << "----Spectrum number: " << spectra.size() << ", " << "Peaks number of each spectrum is: "
      << spectra.front().size() << std::endl;
  out << "----Each spectrum score with " << peptides.size() << " peptides, "
      << "Peaks number of each peptide is: " << peptides.front().size() << std::endl;
  out << "----The peak mass tolerance is: " << tolerance << std::endl;
}

}  // namespace

int runHostBenchmark(console::RunParameters& parameters, console::Console& console) {
  // Declared in this order so that they are destroyed matrix first, spectra last.
  PeakListSet spectra;
  PeakListSet peptides;
  ScoreMatrix scores;

  const console::RunParameters defaults;
  // Reset before the dialog runs, so that the values it sets are not overwritten.
  parameters.spectrumCount = defaults.spectrumCount;
  parameters.peaksPerSpectrum = defaults.peaksPerSpectrum;
  parameters.peptideCount = defaults.peptideCount;
  parameters.peaksPerPeptide = defaults.peaksPerPeptide;
  console::runParameterDialog(parameters, console::kHostDialog, console.in, console.out);

  if (auto refusal = hostRunRefusal(parameters, console.memoryBudgetBytes)) {
    console.err << *refusal << std::endl;
    return 1;
  }
  try {
    const long long generationStart = platform::clockMilliseconds();
    spectra = generatePeakLists(parameters.spectrumCount, parameters.peaksPerSpectrum);
    // This call seeds the generator again: within the same second as the call above, the peptides
    // repeat the spectra's draws from the start.
    peptides = generatePeakLists(parameters.peptideCount, parameters.peaksPerPeptide);
    console.out << "--Time spent on Generating data is : " << millisecondsSince(generationStart) << " ms"
                << std::endl;

    const long long scoringStart = platform::clockMilliseconds();
    scores = scoreAllPairs(spectra, peptides, parameters.tolerance);
    printSummary(spectra, peptides, parameters.tolerance, console.out);
    console.out << "--Time spent on SDP by CPU is : " << millisecondsSince(scoringStart) << " ms" << std::endl;
  } catch (const std::bad_alloc&) {
    // The earlier check is only an estimate against a budget, so an allocation can still fail in
    // either phase; the message repeats that estimate.
    console.err << "score: the host run ran out of memory for " << platform::describeBytes(hostRunBytes(parameters))
                << " of peak lists and scores" << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace host_scorer
