#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The five run settings as a harness expects them, with the defaults the
// dialogs start from. Kept apart from the program's own struct so that a
// changed default there shows up as a difference here.
struct ExpectedParameters {
  int spectrumCount = 4096;
  int peaksPerSpectrum = 128;
  int peptideCount = 4096;
  int peaksPerPeptide = 32;
  double tolerance = 0.2;
};

enum class Workflow { InputEnded, Quit, Simulation, RealData };

// What standard input makes the console do, from the extraction rules alone:
// how often the menu shows, which workflow it starts, and the values each
// dialog holds after its reads.
struct ConsoleReplay {
  int menusShown = 0;
  Workflow workflow = Workflow::InputEnded;
  ExpectedParameters host;
  bool hostChanged = false;
  ExpectedParameters gpu;
  bool gpuChanged = false;
};

// `hostRunCompletes` says whether the host run got as far as its pause, whose
// two getchar() reads come between the two dialogs; a refused host run ends
// the program before the GPU dialog.
ConsoleReplay replayConsole(std::string_view input, bool hostRunCompletes);

// Every line of standard output that shows a count or a tolerance, in order:
// both dialogs' default and new values and the host run's summary.
std::vector<std::string> expectedValueLines(const ConsoleReplay& replay, bool hostRunCompleted);

// The lines of `output` that show a count or a tolerance, found by their leading text.
std::vector<std::string> valueLinesOf(std::string_view output);

}  // namespace fuzz
