// Arbitrary bytes as the console's standard input, run with and without the
// noprompt flag. Besides crashes and sanitizer reports, it fails when the
// exit status is not 0 or 1, when the menu shows a different number of times
// than the input asks for, when the outcome does not fit the workflow chosen,
// or when standard output shows a count or tolerance other than the defaults
// and the values that were read successfully.

#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "app/workflow.h"
#include "fuzz/console_replay.h"

namespace {

using fuzz::Workflow;

// Small enough that the defaults (4096 x 4096) are refused at once and that
// whatever is accepted holds a few thousand doubles.
constexpr std::uint64_t kMemoryBudgetBytes = 64 * 1024;

// The budget bounds what a GPU run holds, not what its threads do: peptides of
// no peaks take no memory, so nothing limits their count, and each thread of
// the launch walks all of them; even with peaks, 64 KiB admits some 3e7 steps,
// a third of a second under the sanitizers. Inputs asking for more steps than
// this (about 20 ms) are not run, so that slow inputs do not stall the search.
constexpr double kMaxKernelSteps = 1e6;

constexpr int kSdpBlockWidth = 64;

// Upper bound of the SDP launch's loop steps: every launched thread walks every
// peptide and at most all peaks of both lists. Zero when the run would refuse
// the parameters before launching.
double gpuKernelSteps(const fuzz::ExpectedParameters& p) {
  if (p.spectrumCount < 0 || p.peaksPerSpectrum < 0 || p.peptideCount < 0 || p.peaksPerPeptide < 0) return 0;
  const double bytes =
      8.0 * (1.0 * p.peptideCount * p.peaksPerPeptide + 1.0 * p.spectrumCount * p.peaksPerSpectrum + p.spectrumCount);
  if (bytes > static_cast<double>(kMemoryBudgetBytes)) return 0;
  const double threads = static_cast<double>(p.spectrumCount / kSdpBlockWidth * kSdpBlockWidth);
  return threads * p.peptideCount * (1.0 + p.peaksPerPeptide + p.peaksPerSpectrum);
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The pauses' getchar() takes from the same buffer as the extractions.
Outcome runConsole(const std::string& input, bool noprompt) {
  std::stringbuf buffer(input, std::ios::in);
  std::istream in(&buffer);
  std::ostringstream out;
  std::ostringstream err;
  console::Console console{in, out, err, [&buffer] { return buffer.sbumpc(); }, kMemoryBudgetBytes};
  const char* const arguments[] = {"score", "noprompt"};
  const int status = app::runWorkflowMenu(console, noprompt ? 2 : 1, arguments);
  return {status, out.str(), err.str()};
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

int occurrences(std::string_view text, std::string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class Checker {
 public:
  Checker(const std::string& input, bool noprompt, const Outcome& outcome)
      : input_(input), noprompt_(noprompt), outcome_(outcome) {}

  void require(bool holds, const std::string& what) const {
    if (holds) return;
    std::fprintf(stderr, "fuzz_console: %s (%s noprompt, exit status %d)\n--- stdout ---\n%s\n--- stderr ---\n%s\n",
                 what.c_str(), noprompt_ ? "with" : "without", outcome_.status, outcome_.out.c_str(),
                 outcome_.err.c_str());
    std::abort();
  }

  void checkAll() const {
    const std::string& out = outcome_.out;
    require(outcome_.status == 0 || outcome_.status == 1, "exit status is neither 0 nor 1");
    const bool hostRunCompleted = contains(out, "Time for the whole process By CPU is ");
    const fuzz::ConsoleReplay replay = fuzz::replayConsole(input_, hostRunCompleted);
    require(occurrences(out, "Please choose the workflow:\n") == replay.menusShown,
            "the menu shows " + std::to_string(occurrences(out, "Please choose the workflow:\n")) +
                " times, the input asks for " + std::to_string(replay.menusShown));
    checkValueLines(replay, hostRunCompleted);
    checkWorkflow(replay.workflow, hostRunCompleted);
  }

 private:
  void checkValueLines(const fuzz::ConsoleReplay& replay, bool hostRunCompleted) const {
    const auto shown = fuzz::valueLinesOf(outcome_.out);
    const auto expected = fuzz::expectedValueLines(replay, hostRunCompleted);
    std::string difference;
    for (std::size_t i = 0; i < shown.size() || i < expected.size(); ++i) {
      const std::string a = i < shown.size() ? shown[i] : "(none)";
      const std::string b = i < expected.size() ? expected[i] : "(none)";
      if (a != b) difference += "\n  shown    '" + a + "'\n  expected '" + b + "'";
    }
    require(difference.empty(), "values shown differ from those read:" + difference);
  }

  void checkWorkflow(Workflow workflow, bool hostRunCompleted) const {
    const std::string& out = outcome_.out;
    const bool prompted = out.ends_with("\nPress ENTER to exit...\n");
    switch (workflow) {
      case Workflow::InputEnded:
        require(outcome_.status == 1 && !outcome_.err.empty(),
                "input ended at the menu without status 1 and a message");
        require(!prompted, "final prompt after the input ended at the menu");
        return;
      case Workflow::Quit:
        require(outcome_.status == 0 && !prompted, "choice 3 did not end at once with status 0");
        return;
      case Workflow::RealData:
        require(outcome_.status == 0 && prompted != noprompt_, "the real-data workflow ended wrongly");
        return;
      case Workflow::Simulation: {
        require(contains(out, "Test SDP By GPU\n") == hostRunCompleted, "the GPU run started without the host run");
        const bool gpuRunCompleted = contains(out, "Time for the whole process By GPU is ");
        require(outcome_.status == (gpuRunCompleted ? 0 : 1), "the simulation's exit status does not fit its end");
        require(outcome_.status == 0 || !outcome_.err.empty(), "a refused run wrote no message");
        require(prompted == (gpuRunCompleted && !noprompt_), "final prompt where it does not belong");
        return;
      }
    }
  }

  const std::string& input_;
  bool noprompt_;
  const Outcome& outcome_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // One thread keeps each input's work, and so the search, deterministic and small.
  omp_set_num_threads(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (gpuKernelSteps(fuzz::replayConsole(input, true).gpu) > kMaxKernelSteps) return -1;
  for (const bool noprompt : {false, true}) Checker(input, noprompt, runConsole(input, noprompt)).checkAll();
  return 0;
}
