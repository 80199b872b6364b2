#pragma once

#include "distributed/mpi_session.h"

namespace distributed {

struct RankCpus {
  int allowed = 1;  // CPUs this rank may run on
  int onNode = 1;   // CPUs of its node
  // Its share of the CPUs it may run on, each CPU split evenly among the
  // ranks of the node allowed on it, so that ranks bound apart use their
  // cores and ranks left unbound do not oversubscribe the node. At least one.
  int share = 1;
};

// Every rank of the node calls it.
RankCpus cpusOfRank(const MpiSession& session);

// Rank 0's one warning when some rank may use a single core on a node that
// has more, as Open MPI binds by default; empty when none may. Every rank
// calls it.
std::string singleCoreWarning(const MpiSession& session, const RankCpus& mine);

}  // namespace distributed
