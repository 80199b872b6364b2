#pragma once
// Flat peak arrays filled the way the GPU run fills them, so the kernels are
// timed on the data they see in the product.

#include <vector>

#include "bench_seed.h"

namespace bench {

// Row-major lists: list r holds elements r * peaksPerList to r * peaksPerList + peaksPerList - 1.
struct FlatPeaks {
  int lists = 0;
  int peaksPerList = 0;
  std::vector<double> masses;
};

// Whole masses 0 to 1999, unsorted, drawn from the process-wide generator as it stands.
void fillWithGpuRunMasses(FlatPeaks& peaks);

// The GPU run's data: peptides drawn first, then spectra, after seeding with kBenchSeed.
struct GpuRunData {
  FlatPeaks peptides;
  FlatPeaks spectra;
};
GpuRunData makeGpuRunData(int nPep, int nPepPeak, int nSpe, int nSpecPeak);

// The GPU run's default parameters, at which the SDP suites run.
inline constexpr int kSdpSpectra = 4096;
inline constexpr int kSdpSpectrumPeaks = 128;
inline constexpr int kSdpPeptides = 4096;
inline constexpr int kSdpPeptidePeaks = 32;
inline constexpr double kSdpTolerance = 0.2;

inline GpuRunData makeSdpRunData() {
  return makeGpuRunData(kSdpPeptides, kSdpPeptidePeaks, kSdpSpectra, kSdpSpectrumPeaks);
}

}  // namespace bench
