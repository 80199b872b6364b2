#pragma once

#include <string>

#include "search/search_run.h"

namespace score_search {

// The summary printed on standard error after a search: counts, the
// fragment tolerances used, identifications, and the time of each stage.
std::string searchSummary(const search::SearchReport& report, const search::SearchSettings& settings,
                          double writeSeconds);

}  // namespace score_search
