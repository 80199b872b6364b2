/*
 * Runs one command from its arguments to an exit status. runCommandLine parses the arguments and
 * visits the resulting request with a CommandRunner, whose overloads call the matching command. It
 * then flushes `out` and turns the exceptions it knows into one line on `err` and a status. The
 * flush must follow the command and stay inside the try: only then does a failed write become an
 * OutputError and replace the command's own status.
 */
#include "tools/score_kernels/runner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>

#include "gpu/kernels/device_buffer.h"
#include "platform/atomic_output_file.h"
#include "platform/input_error.h"
#include "tools/score_kernels/bench_command.h"
#include "tools/score_kernels/bench_report.h"
#include "tools/score_kernels/command_line.h"
#include "tools/score_kernels/compare_command.h"
#include "tools/score_kernels/exit_status.h"
#include "tools/score_kernels/run_command.h"
#include "tools/score_kernels/scorers.h"

namespace score_kernels {
namespace {

// Output that could not be written: a full disk must not pass for success.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void writeScorerList(std::ostream& out) {
  const std::vector<Scorer> scorers = allScorers();
  std::size_t nameWidth = 0;
  // The longest name sets the column: at 12 characters, "SDP" is followed by 12 + 2 - 3 = 11
  // blanks, so each summary starts 14 characters in.
  for (const Scorer& scorer : scorers) nameWidth = std::max(nameWidth, scorer.name.size());
  for (const Scorer& scorer : scorers) {
    out << scorer.name << std::string(nameWidth + 2 - scorer.name.size(), ' ') << scorer.summary << '\n';
  }
}

// One check after the command is enough, because a stream that failed once stays failed until it
// is cleared. The flush comes first, since bytes still buffered have not yet had the chance to
// fail.
void requireWritten(std::ostream& out) {
  out.flush();
  if (!out) throw OutputError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

void writeBench(const BenchOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  // Created first, so that an unwritable place fails before the timing.
  std::optional<platform::AtomicOutputFile> file;
  if (options.outPath) file.emplace(*options.outPath);
  const BenchResult result = benchScorers(options, errIsTerminal ? &err : nullptr);
  if (!file) {
    writeBenchReport(out, result, options.format);
    return;
  }
  // The report writer needs an ostream while the file offers a C stream, so the text is built in
  // memory and written in one call.
  std::ostringstream text;
  writeBenchReport(text, result, options.format);
  const std::string bytes = text.str();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file->stream()) != bytes.size()) {
    throw OutputError("cannot write " + *options.outPath + ": " + std::strerror(errno));
  }
  // Reached only once fwrite has taken all the bytes; a throw above leaves the file uncommitted.
  file->commit();
}

// std::visit needs an overload for each kind of request, so a new kind without one does not
// compile. The streams are held by reference and must outlive the visitor.
struct CommandRunner {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal;
  int operator()(const HelpRequest&) const {
    out << usageText();
    return exitDone;
  }
  int operator()(const ListRequest&) const {
    writeScorerList(out);
    return exitDone;
  }
  int operator()(const RunOptions& options) const {
    runScorer(options, out, err);
    return exitDone;
  }
  int operator()(const BenchOptions& options) const {
    writeBench(options, out, err, errIsTerminal);
    return exitDone;
  }
  // The one overload that passes on a status the command chose; the others return exitDone or
  // throw.
  int operator()(const CompareOptions& options) const { return compareCommand(options, out, err); }
};

int report(std::ostream& err, const std::string& message, int status) {
  err << "score-kernels: " << message << std::endl;
  return status;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   bool errIsTerminal) {
  // Handlers are tried in order, so the one for std::runtime_error stays last: ahead of
  // OutputError, which derives from it, it would catch that too.
  try {
    const int status = std::visit(CommandRunner{out, err, errIsTerminal}, parseCommandLine(arguments));
    requireWritten(out);
    return status;
  } catch (const platform::InputError& error) {
    return report(err, error.what(), exitBadInput);
  } catch (const kernels::DeviceError& error) {
    return report(err, error.what(), exitFailed);
  } catch (const OutputError& error) {
    return report(err, error.what(), exitFailed);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is no std::runtime_error, so without its own handler it would leave this
    // function.
    return report(err, "out of memory", exitFailed);
  } catch (const std::runtime_error& error) {
    // The output file's own failures: a place that cannot be written, a failed sync.
    return report(err, error.what(), exitFailed);
  }
}

}  // namespace score_kernels
