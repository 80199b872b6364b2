#include "host_scorer/shared_peak_count.h"

#include "scoring/shared_peak_merge.h"

namespace host_scorer {

// The project's one merge (the spectrum is its first list, so a NaN moves the
// spectrum on), with the run's single tolerance as a fixed window.
double sharedPeakCount(const PeakList& spectrum, const PeakList& peptide, double tolerance) {
  return scoring::sharedPeakMerge(spectrum.data(), static_cast<int>(spectrum.size()), peptide.data(),
                                  static_cast<int>(peptide.size()), scoring::FixedWindow{tolerance});
}

}  // namespace host_scorer
