/*
 * Looks for one flag by comparing prefixes of the arguments in place.
 */
#include "platform/flag_test.h"

#include <string_view>

bool cutCheckCmdLineFlag(int argc, const char* const* argv, const char* flagName) {
  const std::string_view name(flagName);
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    const auto firstNonDash = argument.find_first_not_of('-');
    // An argument of dashes alone becomes empty.
    argument.remove_prefix(firstNonDash == std::string_view::npos ? argument.size() : firstNonDash);
    if (argument.substr(0, name.size()) != name) continue;
    // With flag seed, "--seed=3" matches and "--seeds" does not.
    if (argument.size() == name.size() || argument[name.size()] == '=') return true;
  }
  return false;
}
