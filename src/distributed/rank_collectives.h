#pragma once
// The exchanges between ranks the distributed search makes, over MPI's own.
// Each waits with the group's deadline (rank_wait.h), so that a stalled rank
// ends the job.

#include <mpi.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "distributed/mpi_session.h"
#include "search/peptide_index.h"

namespace distributed {

// Every rank's status and a value that all ranks must share, seen by all of them.
struct Agreement {
  int status = 0;  // of the first rank that failed, else 0
  int failedRank = -1;
  bool valuesAgree = true;
  std::uint64_t firstValue = 0;  // rank 0's
};
Agreement agree(const RankGroup& group, int status, std::uint64_t value = 0);

// Every rank's bytes at `root`, by rank; nothing elsewhere.
std::vector<std::vector<char>> gatherAt(const RankGroup& group, int root, const std::vector<char>& bytes);
std::vector<std::uint64_t> sumAll(const RankGroup& group, const std::vector<std::uint64_t>& values);
std::vector<double> maxAll(const RankGroup& group, const std::vector<double>& values);
// Every rank's bytes, as many from each, by rank.
std::vector<std::vector<char>> allGather(const RankGroup& group, std::span<const char> bytes);

// The ranks of `group` as the parts of one index.
class RankIndexPartners final : public search::IndexPartners {
 public:
  explicit RankIndexPartners(const RankGroup& group);
  [[nodiscard]] std::size_t part() const override { return part_; }
  [[nodiscard]] std::size_t parts() const override { return parts_; }
  std::vector<std::uint64_t> sum(const std::vector<std::uint64_t>& counts) override;

 private:
  RankGroup group_;
  std::size_t part_ = 0;
  std::size_t parts_ = 1;
};

}  // namespace distributed
