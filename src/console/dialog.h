#pragma once

#include "console/console_io.h"
#include "console/run_parameters.h"

namespace console {

// The texts of one variant of the parameter dialog.
struct DialogTexts {
  const char* defaultsHeader;
  const char* spectraLine;         // then S
  const char* spectrumPeaksPart;   // then s
  const char* peptidesLine;        // then Q
  const char* peptidePeaksPart;    // then q
  const char* toleranceLine;       // then E
  const char* question;
  const char* answerNo;
  const char* answerYes;
  const char* spectrumCountPrompt;
  const char* spectrumPeaksPrompt;
  const char* peptideCountPrompt;
  const char* peptidePeaksPrompt;
  const char* tolerancePrompt;
  const char* newHeader;
};

extern const DialogTexts kHostDialog;
extern const DialogTexts kGpuDialog;

// Shows `parameters`, asks whether to change them and, on yes, reads the five
// values in order and shows the new set. A failed read leaves its value and
// the input stream's failed state as they are, so every later read fails too.
void runParameterDialog(RunParameters& parameters, const DialogTexts& texts, std::istream& in,
                        std::ostream& out);

}  // namespace console
