#pragma once

#include "console/console_io.h"

namespace console {

// The program's life after device selection: the workflow menu, the chosen
// workflow run once, and the final prompt unless the noprompt flag is given.
// Returns the process's exit status.
int runWorkflowMenu(Console& console, int argc, const char* const* argv);

}  // namespace console
