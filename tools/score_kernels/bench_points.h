#pragma once
// The points of a bench: every scorer at the cross product of the axes it
// reads.

#include <optional>
#include <string>
#include <vector>

#include "tools/score_kernels/command_line.h"

namespace score_kernels {

struct BenchPoint {
  Scorer scorer;
  int spectra = 0;
  int spectrumPeaks = 0;
  int peptides = 0;
  std::optional<int> peptidePeaks;  // nothing for the search kernels, whose peptides are residues
  std::optional<double> tolerance;  // nothing for the KSDP and search kernels
  std::optional<int> threads;       // OpenMP team size; 1 for the host scorer; nothing where a GPU runs the work
  // A person's own peak lists; the sizes are then theirs, known once read.
  std::optional<std::string> spectraPath;
  std::optional<std::string> peptidesPath;
};

// Whether the scorer's work runs on a team of host threads in this build: the
// host backend's kernels do; the host scorer is one thread.
bool runsOnHostThreads(const Scorer& scorer);

std::vector<BenchPoint> expandPoints(const BenchOptions& options);

}  // namespace score_kernels
