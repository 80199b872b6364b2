#pragma once
// What a bench result needs beside its times for anyone to trust or repeat
// it: the machine, the device, the build and the data's seed.

#include <cstdint>
#include <optional>
#include <string>

namespace score_kernels {

struct GpuContext {
  std::string name;
  std::string computeCapability;  // "8.0"
  std::string driverVersion;      // "12.4"
  std::string runtimeVersion;
};

struct BenchContext {
  std::string date;  // UTC, ISO 8601
  std::string hostName;
  std::string cpuModel;
  int cores = 0;
  int threads = 0;  // OpenMP's team size when the bench started
  std::uint64_t memoryBytes = 0;
  // The 1-minute load average when the run started and when it ended: a
  // loaded machine's times are no measure of the code.
  std::optional<double> loadAverageStart;
  std::optional<double> loadAverageEnd;
  std::string backend;  // "host" or "cuda"
  std::optional<GpuContext> gpu;
  std::string compiler;
  std::string compilerFlags;
  std::string buildType;
  std::string version;
  std::string gitRevision;
  std::uint32_t seed = 0;
  std::string commandLine;
};

// Everything but loadAverageEnd, which the run sets when it is done.
BenchContext gatherContext(std::uint32_t seed, const std::string& commandLine);

// getloadavg's 1-minute figure, or nothing where the system does not give one.
std::optional<double> oneMinuteLoadAverage();

}  // namespace score_kernels
