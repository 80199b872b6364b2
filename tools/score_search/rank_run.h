#pragma once

namespace score_search {

// score-search as one rank of an MPI job: the same command on every rank,
// the table and the summary from rank 0 alone. Returns the job's status,
// the same on every rank.
int runAsRank(int argc, char** argv);

}  // namespace score_search
