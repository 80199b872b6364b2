/*
 * Gathers the facts that describe a bench run from the system, OpenMP, the device backend and
 * macros set by the build. A host name or CPU model that cannot be found becomes "unknown" and a
 * missing load average stays empty, so neither stops the bench.
 */
#include "tools/score_kernels/bench_context.h"

#include <omp.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/memory_budget.h"
#include "tools/score_kernels/device_backend.h"
#include "tools/score_kernels/git_revision.h"

namespace score_kernels {
namespace {

// gmtime_r gives UTC, as the literal Z states. The text takes 20 characters of the 32.
std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text.data();
}

std::string hostName() {
  // One byte less is offered than the array holds, so the zeroed last byte ends a name that was
  // cut short.
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return "unknown";
  return name.data();
}

// The first "model name" of /proc/cpuinfo; machines without one say "unknown".
std::string cpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (!line.starts_with("model name")) continue;
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return "unknown";
}

// CMake joins the general and the build type's flags with a blank, either of which may be empty.
std::string trimmed(std::string text) {
  // A text of blanks comes out empty: this erases all of it, and below npos + 1 wraps to 0.
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

std::optional<double> oneMinuteLoadAverage() {
  std::array<double, 1> load{};
  // getloadavg returns how many figures it filled in, or -1.
  if (getloadavg(load.data(), 1) != 1) return std::nullopt;
  return load[0];
}

BenchContext gatherContext(std::uint32_t seed, const std::string& commandLine) {
  BenchContext context;
  context.date = utcNow();
  context.hostName = hostName();
  context.cpuModel = cpuModel();
  context.cores = omp_get_num_procs();
  context.threads = omp_get_max_threads();
  context.memoryBytes = platform::physicalMemoryBytes();
  context.loadAverageStart = oneMinuteLoadAverage();
  context.backend = SCORE_DEVICE_BACKEND_NAME;
  context.gpu = gpuContext();
  context.compiler = SCORE_COMPILER;
  context.compilerFlags = trimmed(SCORE_COMPILER_FLAGS);
  context.buildType = SCORE_BUILD_TYPE;
  context.version = SCORE_VERSION;
  context.gitRevision = kGitRevision;
  context.seed = seed;
  context.commandLine = commandLine;
  return context;
}

}  // namespace score_kernels
