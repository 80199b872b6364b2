#include "msdata/analyzer_terms.h"

#include <array>
#include <utility>

namespace msdata {
namespace {

// The mass analyzer types of the PSI-MS vocabulary (children of MS:1000443).
using AnalyzerTerm = std::pair<std::string_view, Analyzer>;
constexpr std::array kAnalyzerTerms = {
    AnalyzerTerm{"MS:1000264", Analyzer::ionTrap},           // ion trap
    AnalyzerTerm{"MS:1000082", Analyzer::ionTrap},           // quadrupole ion trap
    AnalyzerTerm{"MS:1000083", Analyzer::ionTrap},           // radial ejection linear ion trap
    AnalyzerTerm{"MS:1000291", Analyzer::ionTrap},           // linear ion trap
    AnalyzerTerm{"MS:1000078", Analyzer::ionTrap},           // axial ejection linear ion trap
    AnalyzerTerm{"MS:1000484", Analyzer::fourierTransform},  // orbitrap
    AnalyzerTerm{"MS:1000079", Analyzer::fourierTransform},  // fourier transform ion cyclotron resonance
    AnalyzerTerm{"MS:1000443", Analyzer::other},             // mass analyzer type, unspecified
    AnalyzerTerm{"MS:1000080", Analyzer::other},             // magnetic sector
    AnalyzerTerm{"MS:1000081", Analyzer::other},             // quadrupole
    AnalyzerTerm{"MS:1000084", Analyzer::other},             // time-of-flight
    AnalyzerTerm{"MS:1000254", Analyzer::other},             // electrostatic energy analyzer
    AnalyzerTerm{"MS:1000284", Analyzer::other},             // stored waveform inverse fourier transform
    AnalyzerTerm{"MS:1000288", Analyzer::other},             // cyclotron
};

}  // namespace

std::optional<Analyzer> analyzerOfTerm(std::string_view accession) {
  for (const auto& [termAccession, analyzer] : kAnalyzerTerms) {
    if (termAccession == accession) return analyzer;
  }
  return std::nullopt;
}

std::optional<Analyzer> analyzerOfFilterString(std::string_view filter) {
  if (filter.starts_with("ITMS")) return Analyzer::ionTrap;
  if (filter.starts_with("FTMS")) return Analyzer::fourierTransform;
  return std::nullopt;
}

}  // namespace msdata
