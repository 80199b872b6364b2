/*
 * Runs one command line from parsing to exit status. The parsed command is a variant, and
 * std::visit hands it to the matching overload of CommandRunner. Input errors, device errors and
 * exhausted memory become one line on the error stream and a status; other exceptions pass through
 * to the caller.
 */
#include "tools/runner.h"

#include <algorithm>
#include <new>
#include <string>
#include <variant>

#include "tools/bench_command.h"
#include "tools/command_line.h"
#include "tools/run_command.h"
#include "tools/runner_errors.h"
#include "tools/scorers.h"

namespace runner {
namespace {

// Bad input has a status of its own, so a script can tell it from a failure at run time.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadInput = 2;

void writeScorerList(std::ostream& out) {
  const std::vector<Scorer> scorers = allScorers();
  std::size_t nameWidth = 0;
  for (const Scorer& scorer : scorers) nameWidth = std::max(nameWidth, scorer.name.size());
  for (const Scorer& scorer : scorers) {
    // Summaries line up two blanks after the longest name. If that has 9 characters, a name of 3
    // gets 8 blanks; the count never drops below 2, so the unsigned subtraction cannot wrap.
    out << scorer.name << std::string(nameWidth + 2 - scorer.name.size(), ' ') << scorer.summary << '\n';
  }
  out.flush();
}

// Each alternative of Command needs an overload here, or the std::visit call does not compile.
struct CommandRunner {
  std::ostream& out;
  void operator()(const HelpRequest&) const { out << usageText() << std::flush; }
  void operator()(const ListRequest&) const { writeScorerList(out); }
  void operator()(const RunOptions& options) const { runScorer(options, out); }
  void operator()(const BenchOptions& options) const { benchScorer(options, out); }
};

// Returns the status it was given, so a handler can report and return in one statement.
int report(std::ostream& err, const std::string& message, int status) {
  err << "score-kernels: " << message << std::endl;
  return status;
}

}  // namespace

int runCommandLine(const std::vector<std::string_view>& arguments, std::ostream& out, std::ostream& err) {
  try {
    // Parsing happens inside the try block and finishes before the command starts, so a bad
    // argument leaves the output empty.
    std::visit(CommandRunner{out}, parseCommandLine(arguments));
    return kDone;
  } catch (const InputError& error) {
    return report(err, error.what(), kBadInput);
  } catch (const DeviceError& error) {
    return report(err, error.what(), kFailed);
  } catch (const std::bad_alloc&) {
    return report(err, "out of memory", kFailed);
  }
}

}  // namespace runner
