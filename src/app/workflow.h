#pragma once

#include "console/console_io.h"

namespace app {

// The program's life after device selection: the workflow menu, the chosen
// workflow run once, and the final prompt unless the noprompt flag is given.
// Returns the process's exit status.
int runWorkflowMenu(console::Console& console, int argc, const char* const* argv);

}  // namespace app
