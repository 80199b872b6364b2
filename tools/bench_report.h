#pragma once
// A bench's results as a table for the terminal, CSV, markdown or JSON, each
// with the context they were measured in.

#include <ostream>

#include "tools/bench_command.h"
#include "tools/command_line.h"

namespace runner {

void writeBenchReport(std::ostream& out, const BenchResult& result, ReportFormat format);

}  // namespace runner
