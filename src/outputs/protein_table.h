#pragma once
// The picked proteins as a tab-separated table, best first.

#include <cstdio>
#include <string>

#include "search/search_run.h"

namespace outputs {

// The header line, without the newline.
std::string proteinTableHeader();

// Write errors are the caller's to detect on the stream.
void writeProteinTable(std::FILE* out, const search::SearchReport& report);

}  // namespace outputs
