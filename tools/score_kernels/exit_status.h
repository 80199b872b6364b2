#pragma once

namespace score_kernels {

// score-kernels' exit statuses, for every command.
enum ExitStatus : int {
  exitDone = 0,
  exitFailed = 1,    // a runtime call failed, memory ran out, or the results could not be written
  exitSlower = 1,    // compare: a point got slower
  exitBadInput = 2,  // a bad option, file or size; nothing on standard output
  exitNoisy = 3,     // compare --strict: the runs were too noisy to tell a change, so CI can run them again
};

}  // namespace score_kernels
