/*
 * Builds flat peptide and spectrum arrays whose masses depend only on the requested sizes, because
 * seeding comes right before both fills.
 */
#include "gpu_run_data.h"

#include <cstddef>

#include "platform/random_draws.h"

namespace bench {

void fillWithGpuRunMasses(FlatPeaks& peaks) {
  for (double& mass : peaks.masses) mass = platform::drawRandom() % 2000;
}

namespace {
FlatPeaks flatPeaks(int lists, int peaksPerList) {
  // The cast widens the product before multiplying, so large list counts cannot overflow int.
  return FlatPeaks{lists, peaksPerList, std::vector<double>(static_cast<std::size_t>(lists) * peaksPerList)};
}
}  // namespace

GpuRunData makeGpuRunData(int nPep, int nPepPeak, int nSpe, int nSpecPeak) {
  GpuRunData data{flatPeaks(nPep, nPepPeak), flatPeaks(nSpe, nSpecPeak)};
  platform::seedRandom(kBenchSeed);
  fillWithGpuRunMasses(data.peptides);
  fillWithGpuRunMasses(data.spectra);
  return data;
}

}  // namespace bench
