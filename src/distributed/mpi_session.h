#pragma once
// One process of an MPI job: MPI started and ended with the object, and the
// process's place in the job and on its node.

#include <mpi.h>

#include <chrono>
#include <string>
#include <string_view>

namespace distributed {

// The ranks of one communicator, and how long each exchange among them may
// wait for a rank before the job ends; `program` names the job's lines.
struct RankGroup {
  MPI_Comm comm = MPI_COMM_NULL;
  std::chrono::milliseconds timeout{0};
  std::string_view program;
};

inline constexpr std::chrono::seconds defaultRankTimeout{600};

// This process's rank in `comm`, and the ranks `comm` has.
int rankOf(MPI_Comm comm);
int rankCount(MPI_Comm comm);

// True when a launcher such as mpirun started this process as a rank of a
// job; a program started by hand stays a plain program.
bool launchedAsRank();

class MpiSession {
 public:
  // Throws std::runtime_error when MPI cannot start.
  MpiSession(int& argc, char**& argv, std::string program);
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
  [[nodiscard]] RankGroup world() const { return {MPI_COMM_WORLD, rankTimeout_, program_}; }
  [[nodiscard]] RankGroup node() const { return {node_, rankTimeout_, program_}; }
  [[nodiscard]] const std::string& program() const { return program_; }
  // Known only once the command line is read, after MPI started.
  void setRankTimeout(std::chrono::milliseconds timeout) { rankTimeout_ = timeout; }
  // Ends every rank of the job at once with `status`.
  [[noreturn]] static void abort(int status);

 private:
  int rank_ = 0;
  int size_ = 1;
  int nodeRank_ = 0;
  int nodeSize_ = 1;
  MPI_Comm node_ = MPI_COMM_NULL;
  std::string program_;
  std::chrono::milliseconds rankTimeout_ = defaultRankTimeout;
};

}  // namespace distributed
