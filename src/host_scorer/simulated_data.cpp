#include "host_scorer/simulated_data.h"

#include <algorithm>
#include <cstdlib>

#include "platform/random_draws.h"

namespace host_scorer {

PeakListSet generatePeakLists(int listCount, int peaksPerList) {
  platform::seedRandomFromTime();
  return drawPeakLists(listCount, peaksPerList);
}

PeakListSet drawPeakLists(int listCount, int peaksPerList) {
  PeakListSet lists;
  lists.reserve(static_cast<std::size_t>(listCount));
  for (int k = 0; k < listCount; ++k) {
    PeakList peaks;
    peaks.reserve(static_cast<std::size_t>(peaksPerList));
    for (int n = 0; n < peaksPerList; ++n) {
      const int dividend = platform::drawRandom();
      const int divisor = platform::drawRandom();
      // A whole-number quotient on purpose: most values come out 0 and large
      // ones are rare, as it is 0 whenever the second draw is at least the first.
      const int mass = dividend / (std::abs(divisor) + 1);
      peaks.push_back(static_cast<double>(mass));
    }
    std::sort(peaks.begin(), peaks.end());
    lists.push_back(std::move(peaks));
  }
  return lists;
}

}  // namespace host_scorer
