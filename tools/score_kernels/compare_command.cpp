#include "tools/score_kernels/compare_command.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "harness/compare.h"
#include "tools/score_kernels/exit_status.h"

namespace score_kernels {
namespace {

std::string numberText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

int compareCommand(const std::string& basePath, const std::string& newPath, double threshold, double alpha,
                   std::ostream& out, std::ostream& err) {
  if (!(std::isfinite(threshold) && threshold >= 0.0)) {
    err << "score-kernels: --threshold must be a finite number of 0 or more (a fraction: 0.05 is 5 %), not "
        << numberText(threshold) << '\n';
    return exitBadInput;
  }
  if (!(alpha > 0.0 && alpha < 1.0)) {
    err << "score-kernels: --alpha must be above 0 and below 1, not " << numberText(alpha) << '\n';
    return exitBadInput;
  }
  try {
    const harness::ResultFile base = harness::readResultFile(basePath);
    const harness::ResultFile newer = harness::readResultFile(newPath);
    const harness::Comparison comparison =
        harness::compareResults(base, newer, harness::CompareSettings{.threshold = threshold, .alpha = alpha});
    // Written to a buffer first, so that nothing reaches `out` unless all of it does.
    std::ostringstream table;
    const bool slower = harness::writeComparison(table, comparison);
    out << table.str();
    return slower ? exitSlower : exitDone;
  } catch (const harness::ResultFileError& error) {
    err << "score-kernels: " << error.what() << '\n';
    return exitBadInput;
  } catch (const std::invalid_argument& error) {
    err << "score-kernels: " << error.what() << '\n';
    return exitBadInput;
  }
}

}  // namespace score_kernels
