#pragma once

#include <string_view>

namespace runner {

// Throws InputError when `bytes` exceed the memory the process can count on.
// Checked before allocating, because under overcommit a huge allocation
// succeeds and the process is killed later, without a word.
void requireMemory(double bytes, std::string_view what);

}  // namespace runner
