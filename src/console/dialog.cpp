#include "console/dialog.h"

namespace console {

const DialogTexts kHostDialog{
    "--Default parameters:",
    "----Number of spectra: ",
    ", peak number of each spectrum: ",
    "----Each spectrum scoring with ",
    " peptides, peak number of each peptide: ",
    "----Peak mass tolerance is: ",
    "--Do you want to change the parameters?",
    "----0: no",
    "----1: yes",
    "----Spectrum number: ",
    "----Peaks number of each spectrum is: ",
    "----Each spectrum score with ",
    "----Peaks number of each peptide is: ",
    "----The peak mass tolerance is: ",
    "--New parameters:",
};

const DialogTexts kGpuDialog{
    "Default parameters:",
    "--Number of spectra: ",
    ", peak number of each spectrum: ",
    "--Each spectrum scoring with ",
    " peptides, peak number of each peptide",
    "--Peak mass tolerance is: ",
    "Do you want to change the parameters?",
    "--0: no",
    "--1: yes",
    "--Spectrum number: ",
    "--Peaks number of each spectrum is: ",
    "--Each spectrum score with ",
    "--Peaks number of each peptide is: ",
    "--The peak mass tolerance is: ",
    "New parameters:",
};

namespace {

void showParameters(const RunParameters& p, const DialogTexts& texts, std::ostream& out) {
  out << texts.spectraLine << p.spectrumCount << texts.spectrumPeaksPart << p.peaksPerSpectrum << std::endl;
  out << texts.peptidesLine << p.peptideCount << texts.peptidePeaksPart << p.peaksPerPeptide << std::endl;
  out << texts.toleranceLine << p.tolerance << std::endl;
}

template <class T>
void askFor(const char* prompt, T& target, std::istream& in, std::ostream& out) {
  out << prompt;
  readInto(in, target);
}

}  // namespace

void runParameterDialog(RunParameters& parameters, const DialogTexts& texts, std::istream& in,
                        std::ostream& out) {
  out << texts.defaultsHeader << std::endl;
  showParameters(parameters, texts, out);
  out << texts.question << std::endl;
  out << texts.answerNo << std::endl;
  out << texts.answerYes << std::endl;

  bool change = false;
  readInto(in, change);
  if (!change) return;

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
