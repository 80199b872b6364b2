#pragma once
// Waiting for an exchange among ranks with a deadline, so that a rank that
// stopped (SIGSTOP, a hung node) ends the job instead of hanging it.

#include <mpi.h>

#include "distributed/mpi_session.h"

namespace distributed {

// Waits for `request`, an exchange that no rank of `group` leaves before
// every rank has joined it. While it waits, the rank answers the others'
// pings. When the exchange has not completed within the group's timeout,
// the rank pings the others: the lowest rank that still answers names the
// lowest that does not, and MPI_Abort ends the job with status 1.
void complete(const RankGroup& group, MPI_Request& request);

}  // namespace distributed
