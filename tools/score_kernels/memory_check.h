#pragma once

#include <string_view>

namespace score_kernels {

// Throws InputError when `bytes` exceed the memory the process can count on.
// Checked before allocating, because under overcommit a huge allocation
// succeeds and the process is killed later, without a word. `breakdown`, when
// given, follows the sizes and says where the bytes come from.
void requireMemory(double bytes, std::string_view what, std::string_view breakdown = {});

}  // namespace score_kernels
