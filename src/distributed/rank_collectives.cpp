/*
 * Wraps MPI's collective operations for vectors and byte strings. Each function starts the
 * nonblocking form and hands the request to complete(), which sees it to its end within the
 * group's limits, before touching the result. The buffers must stay alive and unchanged until
 * then. Every rank of the group must call the same function in the same order, and the reductions
 * also need lists of equal length.
 */
#include "distributed/rank_collectives.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "distributed/rank_wait.h"

namespace distributed {
namespace {

// MPI counts bytes in int.
int byteCount(std::size_t bytes) {
  // A larger size would not fit the int and could turn negative, so it throws before MPI sees it.
  if (bytes > static_cast<std::size_t>(INT_MAX)) throw std::length_error("a message between ranks exceeds 2 GiB");
  return static_cast<int>(bytes);
}

// Gives each rank's offset in the joined bytes: counts 3, 0 and 5 give places 0, 3 and 3. The sum
// is kept in size_t, so it can pass the int limit and be caught, by the last check if only the
// total is too large.
std::vector<int> displacements(const std::vector<int>& counts) {
  std::vector<int> places(counts.size(), 0);
  std::size_t total = 0;
  for (std::size_t r = 0; r < counts.size(); ++r) {
    places[r] = byteCount(total);
    total += static_cast<std::size_t>(counts[r]);
  }
  byteCount(total);
  return places;
}

// Cuts the joined bytes at those places; a rank that sent nothing gets an empty part, so part r
// still belongs to rank r.
std::vector<std::vector<char>> split(const std::vector<char>& bytes, const std::vector<int>& counts,
                                     const std::vector<int>& places) {
  std::vector<std::vector<char>> parts(counts.size());
  for (std::size_t r = 0; r < counts.size(); ++r) {
    parts[r].assign(bytes.begin() + places[r], bytes.begin() + places[r] + counts[r]);
  }
  return parts;
}

}  // namespace

// complete() tests each request to its end, which the MPI checker cannot see.
// NOLINTBEGIN(clang-analyzer-optin.mpi.MPI-Checker)
Agreement agree(const RankGroup& group, int status, std::uint64_t value) {
  const auto size = static_cast<std::size_t>(rankCount(group.comm));
  // Each rank sends a pair, so rank r's status lands at 2r and its value at 2r + 1.
  std::vector<std::uint64_t> mine{static_cast<std::uint64_t>(status), value};
  std::vector<std::uint64_t> all(2 * size);
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Iallgather(mine.data(), 2, MPI_UINT64_T, all.data(), 2, MPI_UINT64_T, group.comm, &request);
  complete(group, request);
  Agreement agreement;
  agreement.firstValue = all[1];
  for (std::size_t r = 0; r < size; ++r) {
    // Status 0 means success, and the first other one is kept: statuses 0, 2 and 3 give failed
    // rank 1 with status 2. Every rank scans the same list, so all reach the same answer.
    if (all[2 * r] != 0 && agreement.failedRank < 0) {
      agreement.status = static_cast<int>(all[2 * r]);
      agreement.failedRank = static_cast<int>(r);
    }
    if (all[2 * r + 1] != all[1]) agreement.valuesAgree = false;
  }
  return agreement;
}

// The ranks but the root may leave a gather before every rank joined it;
// the closing barrier keeps them until all have, so that a rank that waits
// too long finds each other rank either waiting or stalled.
std::vector<std::vector<char>> gatherAt(const RankGroup& group, int root, const std::vector<char>& bytes) {
  const bool atRoot = rankOf(group.comm) == root;
  const int mine = byteCount(bytes.size());
  // Only the root receives, so the others leave their lists empty; MPI ignores those arguments
  // there.
  std::vector<int> counts(atRoot ? static_cast<std::size_t>(rankCount(group.comm)) : 0);
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Igather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, root, group.comm, &request);
  // The sizes must have arrived before the offsets and the buffer can be worked out from them.
  complete(group, request);
  std::vector<int> places = atRoot ? displacements(counts) : std::vector<int>();
  std::vector<char> all(atRoot ? static_cast<std::size_t>(places.back()) + static_cast<std::size_t>(counts.back()) : 0);
  MPI_Igatherv(bytes.data(), mine, MPI_CHAR, all.data(), counts.data(), places.data(), MPI_CHAR, root, group.comm,
               &request);
  complete(group, request);
  MPI_Ibarrier(group.comm, &request);
  complete(group, request);
  if (!atRoot) return {};
  return split(all, counts, places);
}

std::vector<std::uint64_t> sumAll(const RankGroup& group, const std::vector<std::uint64_t>& values) {
  std::vector<std::uint64_t> sums(values.size());
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Iallreduce(values.data(), sums.data(), byteCount(values.size()), MPI_UINT64_T, MPI_SUM, group.comm, &request);
  complete(group, request);
  return sums;
}

// Takes the maximum at each position: {1, 4} and {3, 2} give {3, 4} on every rank.
std::vector<double> maxAll(const RankGroup& group, const std::vector<double>& values) {
  std::vector<double> maxima(values.size());
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Iallreduce(values.data(), maxima.data(), byteCount(values.size()), MPI_DOUBLE, MPI_MAX, group.comm, &request);
  complete(group, request);
  return maxima;
}

// Each rank must pass the same number of bytes, since its own length is used as the length of
// every part.
std::vector<std::vector<char>> allGather(const RankGroup& group, std::span<const char> bytes) {
  const auto size = static_cast<std::size_t>(rankCount(group.comm));
  std::vector<char> all(size * bytes.size());
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Iallgather(bytes.data(), byteCount(bytes.size()), MPI_BYTE, all.data(), byteCount(bytes.size()), MPI_BYTE,
                 group.comm, &request);
  complete(group, request);
  std::vector<std::vector<char>> parts;
  for (std::size_t r = 0; r < size; ++r) {
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(r * bytes.size());
    parts.emplace_back(first, first + static_cast<std::ptrdiff_t>(bytes.size()));
  }
  return parts;
}
// NOLINTEND(clang-analyzer-optin.mpi.MPI-Checker)

RankIndexPartners::RankIndexPartners(const RankGroup& group)
    : group_(group),
      part_(static_cast<std::size_t>(rankOf(group.comm))),
      parts_(static_cast<std::size_t>(rankCount(group.comm))) {}

std::vector<std::uint64_t> RankIndexPartners::sum(const std::vector<std::uint64_t>& counts) {
  return sumAll(group_, counts);
}

}  // namespace distributed
