// The KSDP family by name, for callers that pick a kernel at run time.

#include "gpu/kernels/Score_kernel.h"

namespace kernels {

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid.
const std::vector<KsdpKernel>& ksdpKernels() {
  static const std::vector<KsdpKernel> kernels = {
      {"KSDP", &launchKSDP, 1, 0,
       "ignores the peptides: one score per spectrum row, its whole mass sum weighted by window counts of nPeak alone"},
      {"KSDP_B", &launchKSDP_B, 1, kFlagArraySize,
       "matches only against the first eight masses of each array; one decay term of the unmatched peptide peaks"},
      {"KSDP_2", &launchKSDP_2, 2, kFlagArraySize,
       "two threads per spectrum, half the peptides each (an odd last one is not scored); sliding-window decay sum"},
  };
  return kernels;
}

// Compares whole names, case included, so "KSDP" does not match "KSDP_B". An unknown name gives
// null, which callers must test for.
const KsdpKernel* findKsdpKernel(std::string_view name) {
  for (const KsdpKernel& kernel : ksdpKernels()) {
    if (name == kernel.name) return &kernel;
  }
  return nullptr;
}

}  // namespace kernels
