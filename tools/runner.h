#pragma once

#include <ostream>
#include <string_view>
#include <vector>

namespace runner {

// score-kernels with these arguments (after the program name). Results go to
// `out`, each failure as one line to `err`. Returns the exit status: 0 when
// done, 2 for bad input (with nothing on `out`), 1 when a runtime call fails
// or memory runs out.
int runCommandLine(const std::vector<std::string_view>& arguments, std::ostream& out, std::ostream& err);

}  // namespace runner
