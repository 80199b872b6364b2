#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace score_kernels {

// score-kernels with these arguments (after the program name). Results go to
// `out` (or bench's --out file), each failure as one line to `err`. Returns
// the exit status: 0 when done, 2 for bad input (with nothing on `out`), 1
// when a runtime call fails, memory runs out or the results cannot be
// written; compare gives 1 too when a point got slower. `errIsTerminal`
// turns on bench's progress lines.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace score_kernels
