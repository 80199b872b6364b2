#pragma once

// True when an argument after the program name, with its leading dashes
// removed, equals `flagName` or starts with `flagName` followed by '='.
// So "noprompt", "-noprompt" and "--noprompt" all name the flag noprompt.
bool cutCheckCmdLineFlag(int argc, const char* const* argv, const char* flagName);
