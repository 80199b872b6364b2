#pragma once

#include "host_scorer/peak_lists.h"

namespace host_scorer {

// Number of peak pairs that a greedy merge of two ascending lists matches:
// the current peaks match when equal or at most `tolerance` apart, and then
// both move on; otherwise the smaller one moves on. Each peak matches at most
// once and the first pair within tolerance is taken. With a negative
// tolerance only equal peaks match.
double sharedPeakCount(const PeakList& spectrum, const PeakList& peptide, double tolerance);

}  // namespace host_scorer
