/*
 * Collects the reasons why two runs should not be compared into a single string. noisyReason hands
 * that string to one helper after another, and each appends through add, which sets the separator,
 * so the text stays empty when no check objects. Differences between the runs come first, then the
 * load and the noise of each run by itself, base before new.
 */
#include "harness/noise_gate.h"

#include <algorithm>
#include <cstdio>

namespace harness {
namespace {

std::string fixed(double value, const char* format) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

void add(std::string& reasons, const std::string& reason) {
  if (!reasons.empty()) reasons += "; ";
  reasons += reason;
}

// Known on both sides and unlike: a side that does not say is no evidence of a difference.
void addDifference(std::string& reasons, const char* what, const std::string& base, const std::string& newer) {
  if (base.empty() || newer.empty() || base == newer) return;
  add(reasons, std::string("the ") + what + " differ: " + base + " vs " + newer);
}

void addLoad(std::string& reasons, const char* side, const RunConditions& run, const NoiseLimits& limits) {
  // Without a positive core count there is no load per core, so both load checks are skipped and
  // the divisions below cannot meet a zero.
  if (!run.cores || *run.cores <= 0) return;
  const auto cores = static_cast<double>(*run.cores);
  if (run.loadStart && *run.loadStart / cores > limits.maxLoadPerCore) {
    add(reasons, std::string(side) + ": load " + fixed(*run.loadStart / cores, "%.2f") +
                     " per core at the start, above " + fixed(limits.maxLoadPerCore, "%g"));
  }
  // By its end the run's own threads are in the load average; only the rest is someone else's.
  if (run.loadEnd) {
    // A load average below the run's own thread count is taken as no other load, not as a negative
    // one. With 16 cores, a load of 20 and 8 own threads, (20 - 8) / 16 = 0.75 is above the
    // default 0.5 and gets reported.
    const double others = std::max(0.0, *run.loadEnd - static_cast<double>(run.ownThreads)) / cores;
    if (others > limits.maxLoadPerCore) {
      add(reasons, std::string(side) + ": load " + fixed(others, "%.2f") + " per core at the end beside its own " +
                       std::to_string(run.ownThreads) + (run.ownThreads == 1 ? " thread" : " threads") + ", above " +
                       fixed(limits.maxLoadPerCore, "%g"));
    }
  }
}

void addNoise(std::string& reasons, const char* side, const RunConditions& run, const NoiseLimits& limits) {
  // A limit set for the comparison wins over the run's own stopping rule, and that over the
  // default, so base and new can be held to different limits.
  const double maxNoise = limits.maxNoise.value_or(run.maxNoise.value_or(kDefaultMaxNoise));
  std::size_t noisier = 0;
  double worst = 0.0;
  for (const double noise : run.pointNoise) {
    if (noise <= maxNoise) continue;
    ++noisier;
    worst = std::max(worst, noise);
  }
  if (noisier == 0) return;
  add(reasons, std::string(side) + ": " + std::to_string(noisier) + " of " + std::to_string(run.pointNoise.size()) +
                   (run.pointNoise.size() == 1 ? " point" : " points") + " noisier than " +
                   fixed(maxNoise * 100.0, "%g") + " % (up to " + fixed(worst * 100.0, "%.2f") + " %)");
}

// An absent count becomes an empty string, which addDifference takes as unknown and passes over.
std::string threadsText(const std::optional<std::int64_t>& threads) { return threads ? std::to_string(*threads) : ""; }

}  // namespace

std::string noisyReason(const RunConditions& base, const RunConditions& newer, const NoiseLimits& limits) {
  std::string reasons;
  addDifference(reasons, "machines", base.machine, newer.machine);
  addDifference(reasons, "builds", base.build, newer.build);
  if (!limits.acrossRevisions) addDifference(reasons, "revisions", base.revision, newer.revision);
  addDifference(reasons, "thread counts", threadsText(base.threads), threadsText(newer.threads));
  addLoad(reasons, "base", base, limits);
  addLoad(reasons, "new", newer, limits);
  addNoise(reasons, "base", base, limits);
  addNoise(reasons, "new", newer, limits);
  return reasons;
}

}  // namespace harness
