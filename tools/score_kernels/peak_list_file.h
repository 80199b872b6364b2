#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "host_scorer/peak_lists.h"

namespace score_kernels {

// The peak lists of a text file: one list a line, masses separated by blanks
// (spaces or tabs), each a number as parseNumber reads it. A line without
// masses is a list of no peaks; a line end after the last line adds no list,
// and a carriage return before a line end is ignored. Lists keep the order of
// their masses in the file: nothing sorts them.
// Throws InputError for a file that cannot be read, a file with no line, or a
// token that is not a number (naming file, line and column).
host_scorer::PeakListSet readPeakListFile(const std::string& path);

// The index of the first list with a mass greater than the next one, or
// nothing when every list is in ascending order. Equal neighbours are in
// order, and a comparison with NaN is false, so a NaN alone never puts a
// list out of order.
std::optional<std::size_t> firstUnsortedList(const host_scorer::PeakListSet& lists);

}  // namespace score_kernels
