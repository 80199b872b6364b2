#include "distributed/rank_wait.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace distributed {
namespace {

using Clock = std::chrono::steady_clock;

// Tags of their own, so that pings never match an exchange's messages.
constexpr int pingTag = 0x5c01;
constexpr int pongTag = 0x5c02;
constexpr char pongByte = 1;
// A rank waiting in an exchange answers a ping within a few pauses; a
// loaded machine may delay it, hence the margin.
constexpr std::chrono::milliseconds longestGrace{3000};
constexpr std::chrono::microseconds firstPause{20};
constexpr std::chrono::microseconds longestPause{2000};

// Short pauses first, so that a quick exchange costs little; longer ones
// so that a long wait leaves the CPUs to the ranks still working.
class Pause {
 public:
  void operator()() {
    std::this_thread::sleep_for(length_);
    length_ = std::min(longestPause, length_ * 2);
  }

 private:
  std::chrono::microseconds length_ = firstPause;
};

// The request is freed, never waited on: a stalled rank never takes its ping,
// and a pinger that gave up has cancelled the receive of its answer. The byte
// sent is a constant, so it outlives the send.
// NOLINTBEGIN(clang-analyzer-optin.mpi.MPI-Checker)
void sendAndForget(int rank, int tag, MPI_Comm comm) {
  MPI_Request sent = MPI_REQUEST_NULL;
  MPI_Isend(&pongByte, 1, MPI_CHAR, rank, tag, comm, &sent);
  MPI_Request_free(&sent);
}
// NOLINTEND(clang-analyzer-optin.mpi.MPI-Checker)

void answerPings(MPI_Comm comm) {
  for (;;) {
    int waiting = 0;
    MPI_Status status{};
    MPI_Iprobe(MPI_ANY_SOURCE, pingTag, comm, &waiting, &status);
    if (waiting == 0) return;
    char ping = 0;
    MPI_Recv(&ping, 1, MPI_CHAR, status.MPI_SOURCE, pingTag, comm, MPI_STATUS_IGNORE);
    sendAndForget(status.MPI_SOURCE, pongTag, comm);
  }
}

// The rank pinged while it waits answers pings itself, on the group and on
// the world, so that two waiting ranks never wait on each other.
void answerAll(MPI_Comm comm) {
  answerPings(comm);
  if (comm != MPI_COMM_WORLD) answerPings(MPI_COMM_WORLD);
}

bool doneBy(MPI_Comm comm, MPI_Request& request, Clock::time_point deadline) {
  Pause pause;
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done != 0) return true;
    if (Clock::now() >= deadline) return false;
    answerAll(comm);
    pause();
  }
}

// Which of ranks [first, last) of the group answer a ping within the grace.
std::vector<bool> answering(const RankGroup& group, int first, int last) {
  const auto count = static_cast<std::size_t>(std::max(0, last - first));
  std::vector<MPI_Request> pongs(count, MPI_REQUEST_NULL);
  std::vector<char> replies(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    const int rank = first + static_cast<int>(k);
    sendAndForget(rank, pingTag, group.comm);
    MPI_Irecv(&replies[k], 1, MPI_CHAR, rank, pongTag, group.comm, &pongs[k]);
  }
  const Clock::time_point deadline = Clock::now() + std::min(group.timeout, longestGrace);
  std::vector<bool> answered(count, false);
  for (std::size_t k = 0; k < count; ++k) answered[k] = doneBy(group.comm, pongs[k], deadline);
  for (std::size_t k = 0; k < count; ++k) {
    if (answered[k]) continue;
    MPI_Cancel(&pongs[k]);
    MPI_Wait(&pongs[k], MPI_STATUS_IGNORE);
  }
  return answered;
}

int worldRankOf(MPI_Comm comm, int rank) {
  MPI_Group group = MPI_GROUP_NULL;
  MPI_Group world = MPI_GROUP_NULL;
  MPI_Comm_group(comm, &group);
  MPI_Comm_group(MPI_COMM_WORLD, &world);
  int worldRank = rank;
  MPI_Group_translate_ranks(group, 1, &rank, world, &worldRank);
  MPI_Group_free(&group);
  MPI_Group_free(&world);
  return worldRank;
}

[[noreturn]] void endForStalled(const RankGroup& group, int rank) {
  const auto seconds = std::chrono::duration<double>(group.timeout).count();
  std::ostringstream line;
  line << group.program << ": rank " << worldRankOf(group.comm, rank) << " did not answer within " << seconds
       << " s (--rank-timeout)\n";
  std::cerr << line.str() << std::flush;
  MpiSession::abort(1);
}

// Returns when a lower rank still answers: it names the rank that stalled.
void nameTheStalled(const RankGroup& group) {
  const int me = rankOf(group.comm);
  if (me > 0) {
    const std::vector<bool> lower = answering(group, 0, me);
    if (std::ranges::find(lower, true) == lower.end()) endForStalled(group, 0);
    return;
  }
  const std::vector<bool> others = answering(group, 1, rankCount(group.comm));
  const auto silent = std::ranges::find(others, false);
  if (silent != others.end()) endForStalled(group, 1 + static_cast<int>(silent - others.begin()));
}

}  // namespace

void complete(const RankGroup& group, MPI_Request& request) {
  while (!doneBy(group.comm, request, Clock::now() + group.timeout)) nameTheStalled(group);
}

}  // namespace distributed
