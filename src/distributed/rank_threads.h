#pragma once

#include "distributed/mpi_session.h"

namespace distributed {

// Threads for this rank when the person chose none: its share of the CPUs
// it may run on, each CPU split evenly among the ranks of the node allowed
// on it, so that ranks bound apart use their cores and ranks left unbound
// do not oversubscribe the node. At least one.
int threadsForRank(const MpiSession& session);

}  // namespace distributed
