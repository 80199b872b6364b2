/*
 * Works out how many CPUs a rank may take, and warns when ranks are held to one core. The node's
 * ranks exchange affinity masks, and each derives its own share from them. Both functions make
 * collective calls, so every early return comes after the exchange.
 */
#include "distributed/rank_threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "distributed/rank_collectives.h"

namespace distributed {
namespace {

// Copied, not cast, as the bytes need not be aligned for a cpu_set_t; at least sizeof set of them
// must be there.
cpu_set_t setOf(const std::vector<char>& bytes) {
  cpu_set_t set;
  std::memcpy(&set, bytes.data(), sizeof set);
  return set;
}

int cpusOnNode() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

RankCpus cpusOfRank(const MpiSession& session) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  RankCpus cpus;
  cpus.onNode = cpusOnNode();
  const bool known = sched_getaffinity(0, sizeof mine, &mine) == 0;
  // An empty mask keeps this rank out of the others' sharing counts.
  if (!known) CPU_ZERO(&mine);
  // Every rank of the node joins the exchange, even one that cannot tell.
  std::vector<cpu_set_t> all;
  for (const std::vector<char>& bytes :
       allGather(session.node(), {reinterpret_cast<const char*>(&mine),
                                  sizeof mine})) {  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    all.push_back(setOf(bytes));
  }
  if (!known) return cpus;
  double share = 0.0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mine) == 0) continue;
    // At least 1, as this rank's own mask is in the list. Two CPUs alone and two shared by two
    // ranks give 1 + 1 + 0.5 + 0.5 = 3.
    const auto sharing = std::ranges::count_if(all, [cpu](const cpu_set_t& set) { return CPU_ISSET(cpu, &set) != 0; });
    share += 1.0 / static_cast<double>(sharing);
  }
  cpus.allowed = CPU_COUNT(&mine);
  // A little slack, so that 3 ranks on 15 CPUs get 5 each despite rounding.
  cpus.share = std::max(1, static_cast<int>(std::floor(share + 1e-9)));
  return cpus;
}

std::string singleCoreWarning(const MpiSession& session, const RankCpus& mine) {
  const bool single = mine.allowed == 1 && mine.onNode > 1;
  // Single-core ranks, then the sum of their nodes' CPUs: two seeing 8 and 16 give 24 / 2 = 12
  // below.
  const std::vector<std::uint64_t> counts =
      sumAll(session.world(), {single ? 1U : 0U, single ? static_cast<std::uint64_t>(mine.onNode) : 0U});
  if (session.rank() != 0 || counts[0] == 0) return {};
  const std::string who = counts[0] == static_cast<std::uint64_t>(session.size())
                              ? "each rank may"
                              : std::to_string(counts[0]) + " of the " + std::to_string(session.size()) + " ranks may";
  // The node's CPUs as the single-core ranks see them, on average across nodes.
  const std::uint64_t cores = counts[1] / counts[0];
  return session.program() + ": " + who + " use 1 core of the " + std::to_string(cores) +
         " on this node; run mpirun with --bind-to none or --map-by slot:PE=N to use them\n";
}

}  // namespace distributed
