#pragma once
// What mzML says about the analyser: the controlled-vocabulary terms of an
// instrument configuration's analyzer components, and a Thermo filter string.

#include <optional>
#include <string_view>

#include "msdata/spectrum.h"

namespace msdata {

// The kind of a mass analyzer type term (ion traps, orbitrap and FT-ICR, or
// another analyzer type); nullopt for a term that names no analyzer type,
// such as the "accuracy" or "final MS exponent" attributes of a component.
std::optional<Analyzer> analyzerOfTerm(std::string_view accession);

// "ITMS ..." names the ion trap and "FTMS ..." the orbitrap or FT-ICR cell
// that recorded that very scan; nullopt for any other filter string.
std::optional<Analyzer> analyzerOfFilterString(std::string_view filter);

}  // namespace msdata
