#pragma once
// What every rank of a job must compute from alike: the settings and each
// input's size and hash. Rank 0 compares every rank's against its own
// before anything depends on them, so that ranks given other files or
// options end the job at once instead of crashing, hanging or changing the
// table.

#include <string>
#include <vector>

#include "distributed/mpi_session.h"

namespace distributed {

// A setting (`label` its name) or an input file (`label` its path, which
// may differ between nodes: only its size and hash are compared).
struct JobFact {
  enum class Kind { setting, file };
  Kind kind = Kind::setting;
  std::string part;  // "settings", "database", "spectra"
  std::string label;
  std::string value;  // compared
};

// Rank 0's line naming the first rank whose facts differ from its own, and
// what differs; empty when every rank agrees. Every rank calls it.
std::string disagreementWith(const MpiSession& session, const std::vector<JobFact>& mine);

}  // namespace distributed
