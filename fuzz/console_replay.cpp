/*
 * Predicts from raw input text which value lines the console program should print, and picks lines
 * of that kind out of real output so the two lists can be compared. One ExtractionReplay walks the
 * input through the menu, the host dialog and the GPU dialog, so each step starts where the one
 * before stopped. replayConsole records the answers, expectedValueLines turns them into text, and
 * valueLinesOf filters output with the same text tables. The first two must be told the same thing
 * about whether the host run completed.
 */
#include "fuzz/console_replay.h"

#include <optional>
#include <sstream>

#include "fuzz/extraction_replay.h"

namespace fuzz {
namespace {

// Each pass counts one menu, so answers 7, x and 1 on separate lines give three menus and then
// Simulation.
Workflow replayMenu(ExtractionReplay& in, int& menusShown) {
  for (;;) {
    ++menusShown;
    const auto choice = in.readCount();
    if (!choice) {
      // Text at the menu is dropped with its line; the end of input ends the program.
      if (in.atEnd()) return Workflow::InputEnded;
      // Dropping the line may use up the input; the second end check then stops before another
      // menu is counted.
      in.clearAndDropLine();
      if (in.atEnd()) return Workflow::InputEnded;
      continue;
    }
    if (*choice == 1) return Workflow::Simulation;
    if (*choice == 2) return Workflow::RealData;
    if (*choice == 3) return Workflow::Quit;
  }
}

template <class T>
void keepIfRead(const std::optional<T>& read, T& target) {
  if (read) target = *read;
}

// Returns whether the answer was yes; a failed answer counts as no.
bool replayDialog(ExtractionReplay& in, ExpectedParameters& parameters) {
  // A yes counts as a change even if no value below can be read; an unread field keeps the value
  // it came with.
  const bool change = in.readAnswer().value_or(false);
  if (!change) return false;
  keepIfRead(in.readCount(), parameters.spectrumCount);
  keepIfRead(in.readCount(), parameters.peaksPerSpectrum);
  keepIfRead(in.readCount(), parameters.peptideCount);
  keepIfRead(in.readCount(), parameters.peaksPerPeptide);
  keepIfRead(in.readTolerance(), parameters.tolerance);
  return true;
}

// Stream formatting gives 0.2, where std::to_string would give 0.200000.
std::string toleranceText(double tolerance) {
  std::ostringstream text;
  text << tolerance;
  return text.str();
}

struct ValueTexts {
  const char* spectra;
  const char* spectrumPeaks;
  const char* peptides;
  const char* peptidePeaks;
  const char* tolerance;
};

constexpr ValueTexts kHostDialogTexts{
    "----Number of spectra: ", ", peak number of each spectrum: ", "----Each spectrum scoring with ",
    " peptides, peak number of each peptide: ", "----Peak mass tolerance is: "};
// The peptide text here ends without a colon or space, so 32 peaks read as "each peptide32".
constexpr ValueTexts kGpuDialogTexts{
    "--Number of spectra: ", ", peak number of each spectrum: ", "--Each spectrum scoring with ",
    " peptides, peak number of each peptide", "--Peak mass tolerance is: "};
constexpr ValueTexts kHostSummaryTexts{
    "----Spectrum number: ", ", Peaks number of each spectrum is: ", "----Each spectrum score with ",
    " peptides, Peaks number of each peptide is: ", "----The peak mass tolerance is: "};

void addValueLines(const ExpectedParameters& p, const ValueTexts& texts, std::vector<std::string>& lines) {
  lines.push_back(texts.spectra + std::to_string(p.spectrumCount) + texts.spectrumPeaks +
                  std::to_string(p.peaksPerSpectrum));
  lines.push_back(texts.peptides + std::to_string(p.peptideCount) + texts.peptidePeaks +
                  std::to_string(p.peaksPerPeptide));
  lines.push_back(texts.tolerance + toleranceText(p.tolerance));
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The host dialog's prompts share their leading text with the summary lines;
// a prompt shows no value (the tolerance prompt runs into the next header).
bool isHostPrompt(std::string_view line, std::string_view prefix) {
  // The caller must have matched the prefix first, since substr throws on a line shorter than it.
  return line == prefix || line.substr(prefix.size()) == "--New parameters:";
}

bool showsValues(std::string_view line) {
  for (const ValueTexts* texts : {&kHostDialogTexts, &kGpuDialogTexts}) {
    for (const char* prefix : {texts->spectra, texts->peptides, texts->tolerance}) {
      if (startsWith(line, prefix)) return true;
    }
  }
  for (const char* prefix : {kHostSummaryTexts.spectra, kHostSummaryTexts.peptides, kHostSummaryTexts.tolerance}) {
    if (startsWith(line, prefix) && !isHostPrompt(line, prefix)) return true;
  }
  return false;
}

}  // namespace

ConsoleReplay replayConsole(std::string_view input, bool hostRunCompletes) {
  ExtractionReplay in(input);
  ConsoleReplay replay;
  replay.workflow = replayMenu(in, replay.menusShown);
  if (replay.workflow != Workflow::Simulation) return replay;
  replay.hostChanged = replayDialog(in, replay.host);
  if (!hostRunCompletes) return replay;
  // Two characters are consumed between the dialogs; without this step the GPU answer would be
  // read from the wrong place.
  in.takeCharacters(2);
  replay.gpuChanged = replayDialog(in, replay.gpu);
  return replay;
}

std::vector<std::string> expectedValueLines(const ConsoleReplay& replay, bool hostRunCompleted) {
  std::vector<std::string> lines;
  if (replay.workflow != Workflow::Simulation) return lines;
  // Each block is three lines, so two changed dialogs and a completed host run give five blocks,
  // 15 lines.
  addValueLines(ExpectedParameters{}, kHostDialogTexts, lines);
  if (replay.hostChanged) addValueLines(replay.host, kHostDialogTexts, lines);
  if (!hostRunCompleted) return lines;
  addValueLines(replay.host, kHostSummaryTexts, lines);
  addValueLines(ExpectedParameters{}, kGpuDialogTexts, lines);
  if (replay.gpuChanged) addValueLines(replay.gpu, kGpuDialogTexts, lines);
  return lines;
}

std::vector<std::string> valueLinesOf(std::string_view output) {
  std::vector<std::string> lines;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    if (showsValues(line)) lines.emplace_back(line);
    // A last line without a newline must stop here: npos + 1 wraps to 0, so nothing would be
    // removed and the loop would never end.
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace fuzz
