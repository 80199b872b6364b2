#pragma once

namespace score_search {

// score-search's exit statuses, the same for a plain run and an MPI job.
enum ExitStatus : int {
  exitDone = 0,
  exitFailed = 1,    // a device, memory or a write failed
  exitBadInput = 2,  // a bad option or input file, or ranks that read different inputs
};

}  // namespace score_search
