#include "platform/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

namespace {

constexpr std::uint64_t unlimited = ~std::uint64_t{0};

std::uint64_t memAvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> key >> kibibytes >> unit) {
    if (key == "MemAvailable:") return kibibytes * 1024;
  }
  return 0;
}

// A number a cgroup file holds, or `unlimited` for "max", a missing file or anything else.
std::uint64_t cgroupNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return unlimited;
  return std::stoull(text);
}

// What a cgroup still allows: its limit less its use, the least of it and
// every ancestor's, since each one's limit applies. Inside a container the
// hierarchy is often mounted at the container's own group, so the path the
// process names may be missing below the mount: its existing tail counts.
std::uint64_t cgroupRoom(const std::filesystem::path& mount, std::string relative, const char* limitFile,
                         const char* usageFile) {
  std::uint64_t room = unlimited;
  for (;;) {
    const std::filesystem::path group = mount / relative;
    const std::uint64_t limit = cgroupNumber(group / limitFile);
    // cgroup v1 writes "no limit" as the largest page-aligned number.
    if (limit < (std::uint64_t{1} << 62U)) {
      const std::uint64_t usage = cgroupNumber(group / usageFile);
      room = std::min(room, usage == unlimited || usage > limit ? std::uint64_t{0} : limit - usage);
    }
    if (relative.empty()) return room;
    const std::size_t slash = relative.find_last_of('/');
    relative = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  }
}

// The memory controller's room for this process, v2 ("0::/path") or v1 ("N:memory:/path").
std::uint64_t cgroupRoomBytes() {
  std::ifstream groups("/proc/self/cgroup");
  std::uint64_t room = unlimited;
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (controllers.empty()) {
      room = std::min(room, cgroupRoom("/sys/fs/cgroup", path, "memory.max", "memory.current"));
    } else if (controllers == "memory") {
      room =
          std::min(room, cgroupRoom("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
  }
  return room;
}

// A /proc/self/status figure in bytes ("VmSize:  1234 kB"), or 0.
std::uint64_t statusBytes(const std::string& wanted) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(wanted + ":")) continue;
    return std::strtoull(line.c_str() + wanted.size() + 1, nullptr, 10) * 1024;
  }
  return 0;
}

// What an address-space or data limit (prlimit, ulimit -v) leaves: such a
// limit fails allocations outright, whatever memory is free.
std::uint64_t rlimitRoomBytes() {
  std::uint64_t room = unlimited;
  const auto limitRoom = [&room](int resource, const char* used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const std::uint64_t inUse = statusBytes(used);
    room = std::min(room, inUse >= limit.rlim_cur ? std::uint64_t{0} : limit.rlim_cur - inUse);
  };
  limitRoom(RLIMIT_AS, "VmSize");
  limitRoom(RLIMIT_DATA, "VmData");
  return room;
}

}  // namespace

std::uint64_t availableMemoryBytes() {
  const std::uint64_t physical = physicalMemoryBytes();
  std::uint64_t available = memAvailableBytes();
  if (available == 0) available = physical;
  if (physical != 0) available = std::min(available, physical);
  return std::min({available, cgroupRoomBytes(), rlimitRoomBytes()});
}

}  // namespace platform

namespace platform {

std::string describeBytes(double bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 6) {
    bytes /= 1024;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

}  // namespace platform
