#pragma once
// The timed loop the kernel suites share: data uploaded once, then each
// iteration a launch and the blocking copy back of the scores.

#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/kernels/device_buffer.h"
#include "gpu_run_data.h"

namespace bench {

// The GPU run's data on the device, and a score buffer that starts as `initialScores`.
struct DeviceRun {
  DeviceRun(const GpuRunData& data, const std::vector<double>& initialScores)
      : peptides(data.peptides.masses.size(), "the peptides"),
        spectra(data.spectra.masses.size(), "the spectra"),
        scores(initialScores.size(), "the scores") {
    peptides.upload(data.peptides.masses);
    spectra.upload(data.spectra.masses);
    scores.upload(initialScores);
  }
  kernels::DeviceBuffer peptides;
  kernels::DeviceBuffer spectra;
  kernels::DeviceBuffer scores;
};

// Times `launch(device)` plus the download into `scores`; `scores` also
// gives the score buffer its first contents. A failed runtime call skips the
// benchmark with the runtime's text and returns false.
template <class Launch>
bool timeLaunches(benchmark::State& state, const GpuRunData& data, std::vector<double>& scores, Launch launch) {
  try {
    const DeviceRun device(data, scores);
    for (auto _ : state) {
      launch(device);
      device.scores.download(scores);
      benchmark::DoNotOptimize(scores.data());
      benchmark::ClobberMemory();
    }
  } catch (const kernels::DeviceError& error) {
    state.SkipWithError(error.what());
    return false;
  }
  return true;
}

}  // namespace bench
