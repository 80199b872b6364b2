#pragma once
// A bench's results as a table for the terminal, CSV, markdown or JSON, each
// with the context they were measured in.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "tools/score_kernels/bench_command.h"
#include "tools/score_kernels/command_line.h"

namespace score_kernels {

void writeBenchReport(std::ostream& out, const BenchResult& result, ReportFormat format);

// "1 thread", "15 threads": a count with its noun, in the plural unless it is one.
std::string counted(std::uint64_t count, std::string_view noun);

}  // namespace score_kernels
