#pragma once
// A bench's results as a table for the terminal, CSV, markdown or JSON, each
// with the context they were measured in.

#include <ostream>

#include "tools/score_kernels/bench_command.h"
#include "tools/score_kernels/command_line.h"

namespace score_kernels {

void writeBenchReport(std::ostream& out, const BenchResult& result, ReportFormat format);

}  // namespace score_kernels
