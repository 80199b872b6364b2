/*
 * Times one GPU scoring run over random data. Parameters from the dialog are checked first, then
 * the host arrays are allocated and filled, copied to the device, scored by one SDP launch, and
 * the scores copied back. Invalid parameters or exhausted host memory return 1 to the caller,
 * while a failed runtime call tested here ends the process. The scores are fetched but not
 * printed: the output is the two durations, and the run then waits for a character.
 */
#include "gpu/gpu_run/Score.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include <cuda_runtime.h>

#include "console/dialog.h"
#include "gpu/gpu_run/gpu_limits.h"
#include "gpu/kernels/Score_kernel.h"
#include "gpu/kernels/backend_notice.h"
#include "platform/clock.h"
#include "platform/memory_budget.h"
#include "platform/random_draws.h"

namespace gpu_run {
namespace {

// Ends the process when a tested runtime call failed, naming the call's line.
void exitOnFailure(cudaError_t status, const char* file, int line) {
  if (status == cudaSuccess) return;
  std::fprintf(stderr, "Cuda error in file '%s' in line %i : %s.\n", file, line, cudaGetErrorString(status));
  // std::exit does not unwind the caller's stack, so the run's host arrays and device buffers are
  // left for process exit to reclaim.
  std::exit(1);
}

// A macro, so that __FILE__ and __LINE__ expand at the call being tested; inside a function they
// would name the function's own line.
#define SCORE_CUDA_CHECK(call) exitOnFailure((call), __FILE__, __LINE__)

double millisecondsBetween(long long earlier, long long later) {
  return static_cast<double>(later) - static_cast<double>(earlier);
}

// Lists lie end to end without padding: with 100 peaks each, peak 5 of list 2 is element 205. The
// kernel's k * nPepPeak indexing relies on this layout. Masses are whole numbers and are left
// unsorted.
void fillWithMasses(double* masses, int lists, int peaks) {
  for (int list = 0; list < lists; ++list) {
    for (int peak = 0; peak < peaks; ++peak) masses[list * peaks + peak] = platform::drawRandom() % 2000;
  }
}

// Host arrays are left uninitialised, as the run fills every element anyway.
// They are released before the run's final pause.
struct HostArrays {
  std::unique_ptr<double[]> peptides;
  std::unique_ptr<double[]> spectra;
  std::unique_ptr<double[]> scores;
};

// If a later allocation throws, the arrays already held by the local struct are freed as it
// unwinds, so the caller's handler has nothing to clean up.
HostArrays allocateHostArrays(int peptideElements, int spectrumElements, int scoreElements) {
  HostArrays arrays;
  arrays.peptides = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(peptideElements));
  arrays.spectra = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(spectrumElements));
  arrays.scores = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(scoreElements));
  return arrays;
}

}  // namespace

int runGpuBenchmark(console::Console& console) {
  kernels::announceDeviceBackend(console.err, "score");
  console::RunParameters parameters;
  console::runParameterDialog(parameters, console::kGpuDialog, console.in, console.out);
  if (auto refusal = gpuRunRefusal(parameters, console.memoryBudgetBytes)) {
    console.err << *refusal << std::endl;
    return 1;
  }
  const int nSpe = parameters.spectrumCount;
  const int nSpecPeak = parameters.peaksPerSpectrum;
  const int nPep = parameters.peptideCount;
  const int nPepPeak = parameters.peaksPerPeptide;
  const double lfE = parameters.tolerance;

  // These int products cannot overflow because gpuRunRefusal has already held both to 2147483647;
  // they must stay after that check.
  const int peptideElements = nPep * nPepPeak;
  const int spectrumElements = nSpe * nSpecPeak;
  HostArrays host;
  // Passing the budget check does not guarantee that the allocation succeeds, so a refusal by the
  // allocator is still reported as an ordinary failure.
  try {
    host = allocateHostArrays(peptideElements, spectrumElements, nSpe);
  } catch (const std::bad_alloc&) {
    console.err << "score: the GPU run could not allocate " << platform::describeBytes(gpuHostArrayBytes(parameters))
                << " of host arrays" << std::endl;
    return 1;
  }

  const long long generationStart = platform::clockMilliseconds();
  platform::seedRandomFromTime();
  fillWithMasses(host.peptides.get(), nPep, nPepPeak);
  fillWithMasses(host.spectra.get(), nSpe, nSpecPeak);
  const long long generationEnd = platform::clockMilliseconds();
  console.out << "--------Time spent on Generating data is : " << millisecondsBetween(generationStart, generationEnd)
              << " ms--------" << std::endl;

  // The GPU interval covers device allocation, both uploads, the launch and the download, but not
  // the frees, which come after gpuEnd.
  const long long gpuStart = platform::clockMilliseconds();
  // Widened before multiplying: 2147483647 elements take 17179869176 bytes, far beyond 32 bits.
  const std::size_t peptideBytes = sizeof(double) * static_cast<std::size_t>(peptideElements);
  const std::size_t spectrumBytes = sizeof(double) * static_cast<std::size_t>(spectrumElements);
  const std::size_t scoreBytes = sizeof(double) * static_cast<std::size_t>(nSpe);
  double* plfPepDev = nullptr;
  double* plfSpeDev = nullptr;
  double* plfScoreDev = nullptr;
  SCORE_CUDA_CHECK(cudaMalloc(&plfPepDev, peptideBytes));
  SCORE_CUDA_CHECK(cudaMalloc(&plfSpeDev, spectrumBytes));
  SCORE_CUDA_CHECK(cudaMalloc(&plfScoreDev, scoreBytes));
  SCORE_CUDA_CHECK(cudaMemcpy(plfPepDev, host.peptides.get(), peptideBytes, cudaMemcpyHostToDevice));
  SCORE_CUDA_CHECK(cudaMemcpy(plfSpeDev, host.spectra.get(), spectrumBytes, cudaMemcpyHostToDevice));
  // Spectra past the last whole block get no thread and keep whatever the buffer held.
  kernels::launchSDP(dim3(static_cast<unsigned>(nSpe / kernels::kSdpBlockWidth)), dim3(kernels::kSdpBlockWidth),
                     plfPepDev, plfSpeDev, nPep, nSpe, nPepPeak, nSpecPeak, lfE, plfScoreDev);
  // A blocking copy on the default stream: it returns after the kernel has finished.
  SCORE_CUDA_CHECK(cudaMemcpy(host.scores.get(), plfScoreDev, scoreBytes, cudaMemcpyDeviceToHost));
  const long long gpuEnd = platform::clockMilliseconds();
  console.out << "--------Time spent on SDP by GPU is : " << millisecondsBetween(gpuStart, gpuEnd) << " ms--------"
              << std::endl;
  console.out << "--------getchar()--------" << std::endl;

  // Device and host memory are both given back before readChar, so a run left waiting at the
  // prompt holds none of these arrays.
  SCORE_CUDA_CHECK(cudaFree(plfPepDev));
  SCORE_CUDA_CHECK(cudaFree(plfSpeDev));
  SCORE_CUDA_CHECK(cudaFree(plfScoreDev));
  host.peptides.reset();
  host.spectra.reset();
  host.scores.reset();
  console.readChar();
  return 0;
}

}  // namespace gpu_run
