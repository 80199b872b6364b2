#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/scorers.h"

namespace runner {

inline constexpr double kDefaultTolerance = 0.2;

struct RunOptions {
  Scorer scorer;
  std::string spectraPath;
  std::string peptidesPath;
  double tolerance = kDefaultTolerance;  // SDP and host only
  std::optional<int> blocks;             // kernels only; nothing means "cover every spectrum"
  double fill = 0.0;                     // kernels only
};

struct BenchOptions {
  Scorer scorer;
  int spectra = 4096;
  int spectrumPeaks = 128;  // for the search kernels the noise peaks beside each spectrum's ions
  int peptides = 4096;      // for the search kernels the database's target sequences
  int peptidePeaks = 32;    // for the KSDP kernels always equal to spectrumPeaks; unread by the search kernels
  double tolerance = kDefaultTolerance;  // unread by the KSDP and search kernels
  int repeat = 5;
  bool json = false;
};

struct ListRequest {};
struct HelpRequest {};

using Command = std::variant<HelpRequest, ListRequest, RunOptions, BenchOptions>;

// The command that the arguments after the program name ask for. Options are
// written "--name value" or "--name=value", each at most once, in any order.
// Throws InputError naming the first argument that is wrong and why.
Command parseCommandLine(const std::vector<std::string_view>& arguments);

// The usage text, ending in a line end.
std::string usageText();

}  // namespace runner
