#pragma once

#include "host_scorer/peak_lists.h"

namespace host_scorer {

// `listCount` lists of `peaksPerList` whole-number masses from 0 to 32767, each
// sorted ascending. Seeds the process-wide generator from the calendar time
// first, so two sets generated within one second draw the same values.
// Both counts must be at least 0.
PeakListSet generatePeakLists(int listCount, int peaksPerList);

// The same lists drawn from the process-wide generator as it stands, unseeded.
PeakListSet drawPeakLists(int listCount, int peaksPerList);

}  // namespace host_scorer
