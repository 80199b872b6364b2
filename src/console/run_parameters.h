#pragma once

namespace console {

// The five settings of one benchmark run, with the defaults the dialogs show.
struct RunParameters {
  int spectrumCount = 4096;
  int peaksPerSpectrum = 128;
  int peptideCount = 4096;
  int peaksPerPeptide = 32;
  double tolerance = 0.2;
};

}  // namespace console
