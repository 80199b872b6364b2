#include "host_scorer/shared_peak_count.h"

namespace host_scorer {

// Kept as plain branches: on the generated lists (long runs of zeros, then
// rare large values) the branches predict well, and this form measured three
// times faster than a branch-free one whose steps all wait on the last load.
// A NaN on either side fails every test and moves the spectrum on.
double sharedPeakCount(const PeakList& spectrum, const PeakList& peptide, double tolerance) {
  const double* a = spectrum.data();
  const double* b = peptide.data();
  const int lengthA = static_cast<int>(spectrum.size());
  const int lengthB = static_cast<int>(peptide.size());
  int count = 0;
  int i = 0;
  int j = 0;
  while (i < lengthA && j < lengthB) {
    const double x = a[i];
    const double y = b[j];
    if (x > y) {
      if (!(x - y <= tolerance)) {
        ++j;
        continue;
      }
    } else if (x != y) {
      if (!(y - x <= tolerance)) {
        ++i;
        continue;
      }
    }
    ++count;
    ++i;
    ++j;
  }
  return count;
}

}  // namespace host_scorer
