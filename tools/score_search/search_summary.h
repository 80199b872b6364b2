#pragma once

#include <string>

#include "gpu/device_search/device_search.h"
#include "search/search_run.h"
#include "statistics/assessment.h"

namespace score_search {

// The summary printed on standard error after a search: counts, the
// fragment tolerances used, identifications, and the time of each stage;
// with `device`, what the device path moved and how its scoring time splits.
std::string searchSummary(const search::SearchReport& report, const statistics::Assessment& assessment,
                          const search::SearchSettings& settings,
                          double writeSeconds, const device_search::DeviceTransfers* device);

}  // namespace score_search
