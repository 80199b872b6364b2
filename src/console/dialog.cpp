/*
 * Runs the console dialog that shows the run parameters and lets the user replace them. Two
 * constant text sets give the same dialog different wording, and the control flow does not depend
 * on which is passed. Answers are written straight into the caller's parameters, and a value that
 * cannot be read keeps its earlier setting.
 */
#include "console/dialog.h"

namespace console {

// Designated initialisers must follow the member order of DialogTexts, so a new text goes at the
// same place in the struct and in both sets.
const DialogTexts kHostDialog{
    .defaultsHeader = "--Default parameters:",
    .spectraLine = "----Number of spectra: ",
    .spectrumPeaksPart = ", peak number of each spectrum: ",
    .peptidesLine = "----Each spectrum scoring with ",
    .peptidePeaksPart = " peptides, peak number of each peptide: ",
    .toleranceLine = "----Peak mass tolerance is: ",
    .question = "--Do you want to change the parameters?",
    .answerNo = "----0: no",
    .answerYes = "----1: yes",
    .spectrumCountPrompt = "----Spectrum number: ",
    .spectrumPeaksPrompt = "----Peaks number of each spectrum is: ",
    .peptideCountPrompt = "----Each spectrum score with ",
    .peptidePeaksPrompt = "----Peaks number of each peptide is: ",
    .tolerancePrompt = "----The peak mass tolerance is: ",
    .newHeader = "--New parameters:",
};

const DialogTexts kGpuDialog{
    .defaultsHeader = "Default parameters:",
    .spectraLine = "--Number of spectra: ",
    .spectrumPeaksPart = ", peak number of each spectrum: ",
    .peptidesLine = "--Each spectrum scoring with ",
    .peptidePeaksPart = " peptides, peak number of each peptide",
    .toleranceLine = "--Peak mass tolerance is: ",
    .question = "Do you want to change the parameters?",
    .answerNo = "--0: no",
    .answerYes = "--1: yes",
    .spectrumCountPrompt = "--Spectrum number: ",
    .spectrumPeaksPrompt = "--Peaks number of each spectrum is: ",
    .peptideCountPrompt = "--Each spectrum score with ",
    .peptidePeaksPrompt = "--Peaks number of each peptide is: ",
    .tolerancePrompt = "--The peak mass tolerance is: ",
    .newHeader = "New parameters:",
};

namespace {

// The texts bring their own spacing and punctuation. With the host texts and default values the
// first line reads "----Number of spectra: 4096, peak number of each spectrum: 128".
void showParameters(const RunParameters& p, const DialogTexts& texts, std::ostream& out) {
  out << texts.spectraLine << p.spectrumCount << texts.spectrumPeaksPart << p.peaksPerSpectrum << std::endl;
  out << texts.peptidesLine << p.peptideCount << texts.peptidePeaksPart << p.peaksPerPeptide << std::endl;
  out << texts.toleranceLine << p.tolerance << std::endl;
}

template <class T>
void askFor(const char* prompt, T& target, std::istream& in, std::ostream& out) {
  out << prompt;
  // The result can be ignored, as a failed read leaves target unchanged.
  readInto(in, target);
}

}  // namespace

void runParameterDialog(RunParameters& parameters, const DialogTexts& texts, std::istream& in, std::ostream& out) {
  out << texts.defaultsHeader << std::endl;
  showParameters(parameters, texts, out);
  out << texts.question << std::endl;
  out << texts.answerNo << std::endl;
  out << texts.answerYes << std::endl;

  // Starting from false makes end of input or an unreadable answer count as no. By default a
  // stream reads only 0 or 1 as a bool, so "yes" or "2" also changes nothing.
  bool change = false;
  readInto(in, change);
  if (!change) return;

  // The reading order is the input format for scripted runs: "1 100 64 200 32 0.5" sets 100
  // spectra of 64 peaks, 200 peptides of 32 peaks and tolerance 0.5. With "1 100 x", only the
  // spectrum count changes.
  askFor(texts.spectrumCountPrompt, parameters.spectrumCount, in, out);
  out << std::endl;
  askFor(texts.spectrumPeaksPrompt, parameters.peaksPerSpectrum, in, out);
  out << std::endl;
  askFor(texts.peptideCountPrompt, parameters.peptideCount, in, out);
  out << std::endl;
  askFor(texts.peptidePeaksPrompt, parameters.peaksPerPeptide, in, out);
  out << std::endl;
  // No line end after the tolerance: the new header follows its prompt directly.
  askFor(texts.tolerancePrompt, parameters.tolerance, in, out);
  out << texts.newHeader << std::endl;
  showParameters(parameters, texts, out);
}

}  // namespace console
