#pragma once
// The one rule every reader applies to the numbers it hands on, so that no
// NaN, infinity or negative peak reaches the search whatever the format.
// Each check gives why the value cannot be used, as a phrase that names it
// ("peak m/z -1 is negative"), or an empty string when it can.

#include <string>

namespace msdata {

std::string peakMzFault(double mz);
std::string peakIntensityFault(double intensity);
std::string precursorMzFault(double mz);
std::string retentionTimeFault(double seconds);

// The shortest text that reads back as `value`: "1e+308", "nan", "-inf".
std::string numberText(double value);

}  // namespace msdata
