#pragma once

namespace platform {

// Whole milliseconds of wall-clock time since the process started. A wall
// clock, because std::clock() sums processor time over all threads on Linux.
long long clockMilliseconds();

}  // namespace platform
