#include "distributed/rank_threads.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace distributed {

int threadsForRank(const MpiSession& session) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return 1;
  std::vector<cpu_set_t> all(static_cast<std::size_t>(session.nodeSize()));
  MPI_Allgather(&mine, sizeof mine, MPI_BYTE, all.data(), sizeof mine, MPI_BYTE, session.node());
  double share = 0.0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mine) == 0) continue;
    const auto sharing = std::count_if(all.begin(), all.end(), [cpu](const cpu_set_t& set) { return CPU_ISSET(cpu, &set) != 0; });
    share += 1.0 / static_cast<double>(sharing);
  }
  // A little slack, so that 3 ranks on 15 CPUs get 5 each despite rounding.
  return std::max(1, static_cast<int>(std::floor(share + 1e-9)));
}

}  // namespace distributed
