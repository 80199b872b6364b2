#pragma once
// One process of an MPI job: MPI started and ended with the object, and the
// process's place in the job and on its node.

#include <mpi.h>

namespace distributed {

// True when a launcher such as mpirun started this process as a rank of a
// job; a program started by hand stays a plain program.
bool launchedAsRank();

class MpiSession {
 public:
  // Throws std::runtime_error when MPI cannot start.
  MpiSession(int& argc, char**& argv);
  MpiSession(const MpiSession&) = delete;
  MpiSession& operator=(const MpiSession&) = delete;
  MpiSession(MpiSession&&) = delete;
  MpiSession& operator=(MpiSession&&) = delete;
  ~MpiSession();

  [[nodiscard]] int rank() const { return rank_; }
  [[nodiscard]] int size() const { return size_; }
  // Among the ranks that share this rank's node.
  [[nodiscard]] int nodeRank() const { return nodeRank_; }
  [[nodiscard]] int nodeSize() const { return nodeSize_; }
  [[nodiscard]] static MPI_Comm world() { return MPI_COMM_WORLD; }
  [[nodiscard]] MPI_Comm node() const { return node_; }
  // Ends every rank of the job at once with `status`.
  [[noreturn]] static void abort(int status);

 private:
  int rank_ = 0;
  int size_ = 1;
  int nodeRank_ = 0;
  int nodeSize_ = 1;
  MPI_Comm node_ = MPI_COMM_NULL;
};

}  // namespace distributed
