#pragma once

#include <cstdio>
#include <string>

#include "search/search_run.h"

namespace search {

// The header line of the table, tab-separated, without the newline.
std::string resultTableHeader();

// One row per reported match, in file order, spectrum order and rank. Write
// errors are the caller's to detect on the stream.
void writeResultTable(std::FILE* out, const SearchReport& report, const SearchSettings& settings);

}  // namespace search
