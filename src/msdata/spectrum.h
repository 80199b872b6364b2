#pragma once
// One MS/MS spectrum as a reader hands it on: identity, precursor and peaks,
// nothing interpreted yet.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace msdata {

// The analyser that measured the fragments, as far as the file says: it picks
// the default fragment tolerance.
enum class Analyzer { unknown, ionTrap, fourierTransform, other };

struct Spectrum {
  std::string id;         // mzML spectrum id, or the MGF TITLE (or "index=N" when it has none)
  std::string scan;       // MGF SCANS=, or the scan number from the mzML id; empty when neither says
  std::size_t index = 0;  // 0-based position among the MS2 spectra of its file
  double precursorMz = std::numeric_limits<double>::quiet_NaN();
  double precursorIntensity = 0.0;
  std::vector<int> charges;  // empty: the file gives no charge
  double retentionTimeSeconds = std::numeric_limits<double>::quiet_NaN();
  Analyzer analyzer = Analyzer::unknown;
  std::vector<double> mz;         // as stored in the file, not sorted here
  std::vector<double> intensity;  // same length as mz
};

// Empties `spectrum` to be filled as the MS2 spectrum `index` of its file;
// its vectors keep their memory, since readers reuse one spectrum throughout.
inline void resetSpectrum(Spectrum& spectrum, std::size_t index) {
  spectrum.id.clear();
  spectrum.scan.clear();
  spectrum.index = index;
  spectrum.precursorMz = std::numeric_limits<double>::quiet_NaN();
  spectrum.precursorIntensity = 0.0;
  spectrum.charges.clear();
  spectrum.retentionTimeSeconds = std::numeric_limits<double>::quiet_NaN();
  spectrum.analyzer = Analyzer::unknown;
  spectrum.mz.clear();
  spectrum.intensity.clear();
}

}  // namespace msdata
