#pragma once
// The report as mzIdentML 1.1.0, the PSI format that downstream tools
// (rescoring, protein inference, repositories) read identifications in.

#include <cstdio>
#include <string>
#include <vector>

#include "search/search_run.h"
#include "search/search_settings.h"

namespace outputs {

// What the file names besides the report: the inputs as given on the
// command line and the program that wrote it.
struct MzidSources {
  std::vector<std::string> spectrumFiles;  // in the order of SearchReport::files
  std::string fastaFile;
  std::string softwareVersion;
};

// A match passes the file's threshold at this PSM-level q-value or below.
inline constexpr double mzidPassingQValue = 0.01;

// One SpectrumIdentificationResult per spectrum with a reported match, in
// report order; ProteinDetection only when the report holds proteins. Write
// errors are the caller's to detect on the stream; throws std::runtime_error
// when libxml2 fails, std::invalid_argument when the sources do not fit the
// report.
void writeMzIdentML(std::FILE* out, const search::SearchReport& report, const search::SearchSettings& settings,
                    const MzidSources& sources);

}  // namespace outputs
