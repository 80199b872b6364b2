#pragma once

#include <optional>
#include <string>

#include "console/run_parameters.h"

namespace console {

// "score: <parameter> <value> is out of range: the <run> needs <minimum> to
// 2147483647 <unit>" when value < minimum, else nothing.
std::optional<std::string> refuseBelow(const char* parameter, int value, int minimum, const char* run,
                                       const char* unit);

// The first of the four counts of `parameters` below its minimum, refused as
// above: `minimumLists` spectra and peptides, and 0 peaks of each.
std::optional<std::string> refuseCounts(const RunParameters& parameters, int minimumLists, const char* run);

}  // namespace console
