#pragma once

#include <optional>
#include <string>

namespace console {

// "score: <parameter> <value> is out of range: the <run> needs <minimum> to
// 2147483647 <unit>" when value < minimum, else nothing.
std::optional<std::string> refuseBelow(const char* parameter, int value, int minimum, const char* run,
                                       const char* unit);

}  // namespace console
