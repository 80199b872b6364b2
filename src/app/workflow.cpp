#include "app/workflow.h"

#include <cstdio>
#include <limits>

#include "console/run_parameters.h"
#include "gpu/gpu_run/Score.h"
#include "host_scorer/host_run.h"
#include "platform/clock.h"
#include "platform/flag_test.h"

namespace app {
namespace {

enum class MenuRead { Choice, Discarded, Ended };

void showMenu(std::ostream& out) {
  out << "Please choose the workflow:" << std::endl;
  out << "--1 for simulation" << std::endl;
  out << "--2 for real data (Release around 2012.11.03)" << std::endl;
  out << "--3 for QUIT" << std::endl;
}

// A read that fails leaves the choice as it was. Text that is not a number is
// dropped up to the end of its line, so the menu can ask again instead of
// failing forever; the end of input cannot be asked past.
MenuRead readMenuChoice(std::istream& in, int& choice) {
  if (console::readInto(in, choice)) return MenuRead::Choice;
  if (in.eof()) return MenuRead::Ended;
  in.clear();
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  return in.eof() ? MenuRead::Ended : MenuRead::Discarded;
}

void pause(console::Console& console) {
  console.out << "--------getchar()--------" << std::endl;
  console.readChar();
  console.readChar();
}

double millisecondsSince(double start) { return static_cast<double>(platform::clockMilliseconds()) - start; }

// Host run, then GPU run, each timed as a whole and followed by a pause.
int runSimulationWorkflow(console::Console& console, console::RunParameters& hostParameters) {
  console.out << "---------------------Simulation workflow---------------------" << std::endl;
  console.out << "Test SDP By CPU\n";
  auto start = static_cast<double>(platform::clockMilliseconds());
  if (const int status = host_scorer::runHostBenchmark(hostParameters, console); status != 0) return status;
  console.out << console::formatText("Time for the whole process By CPU is %lf ms\n\n", millisecondsSince(start));
  pause(console);

  console.out << "Test SDP By GPU\n";
  start = static_cast<double>(platform::clockMilliseconds());
  if (const int status = gpu_run::runGpuBenchmark(console); status != 0) return status;
  console.out << console::formatText("Time for the whole process By GPU is %lf ms\n\n", millisecondsSince(start));
  pause(console);
  return 0;
}

}  // namespace

int runWorkflowMenu(console::Console& console, int argc, const char* const* argv) {
  // The host run's parameters live as long as the process; the tolerance is
  // set here once and the host run assigns only the four counts.
  console::RunParameters hostParameters;
  int choice = 0;
  for (;;) {
    showMenu(console.out);
    const MenuRead read = readMenuChoice(console.in, choice);
    if (read == MenuRead::Ended) {
      console.err << "score: input ended before a workflow was chosen" << std::endl;
      return 1;
    }
    if (read == MenuRead::Discarded) continue;
    if (choice == 1) {
      if (const int status = runSimulationWorkflow(console, hostParameters); status != 0) return status;
      break;
    }
    if (choice == 2) {
      console.out << "---------------------Real data workflow---------------------" << std::endl;
      console.out << "We will release it soon!" << std::endl;
      break;
    }
    if (choice == 3) return 0;  // at once, without the final prompt
  }

  if (!cutCheckCmdLineFlag(argc, argv, "noprompt")) {
    console.out << "\nPress ENTER to exit...\n";
    console.out.flush();
    console.err.flush();
    std::fflush(stderr);
    console.readChar();
  }
  return 0;
}

}  // namespace app
