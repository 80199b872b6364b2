#pragma once
// The search as one MPI job: every rank reads the spectra; the work is split
// either by spectra (each rank scores its share of the batches against the
// whole index) or by the index (each rank holds a slice of it and scores
// every spectrum). Rank 0 merges each spectrum's best matches, their score
// histograms included, and alone holds the report.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "distributed/job_agreement.h"
#include "distributed/mpi_session.h"
#include "distributed/work_split.h"
#include "platform/failure.h"
#include "search/search_run.h"

namespace distributed {

// Classifies the exception being handled; a rank that read other input than
// rank 0 is classified as a platform::InputError.
using FailureOf = std::function<platform::Failure(std::exception_ptr)>;

// Thrown on every rank once any rank failed; that rank has said why.
class JobFailed : public std::exception {
 public:
  JobFailed(int status, int rank) : status_(status), rank_(rank) {}
  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] int rank() const { return rank_; }
  [[nodiscard]] const char* what() const noexcept override { return "a rank of the job failed"; }

 private:
  int status_;
  int rank_;
};

// What a rank will compute from (job_agreement.h).
using JobDescription = std::function<std::vector<JobFact>()>;

// Steps that every rank runs in turn, so that a failure on one rank ends the
// job on all of them with its status, told once, by the first rank that
// failed.
class RankSteps {
 public:
  RankSteps(const MpiSession& session, std::string program, FailureOf failureOf);

  // Runs `body`, then learns from every rank whether it failed and throws
  // JobFailed if one did. Where ranks must agree on a value and do not, the
  // ranks that differ from rank 0 fail with `disagreement` as bad input.
  void run(const std::function<void()>& body);
  void runAgreeing(const std::function<std::uint64_t()>& body, const char* disagreement);
  // For a body that itself talks to the other ranks, which a failed rank
  // cannot wait for: a failure ends the whole job at once.
  void runTogether(const std::function<void()>& body);
  // Describes the job in a step, then ends it with status 2 and rank 0's
  // line when a rank's description differs from rank 0's.
  void agreeOnJob(const JobDescription& describe);
  // Says why this rank failed, as the job's one message.
  void tell(const std::string& message) const;

 private:
  void settle(const platform::Failure& failure, std::uint64_t value, const char* disagreement);

  const MpiSession& session_;
  std::string program_;
  FailureOf failureOf_;
};

// What each rank spent and held.
struct RankFigures {
  double readSeconds = 0.0;
  double indexSeconds = 0.0;
  double scoreSeconds = 0.0;
  double exchangeSeconds = 0.0;  // agreeing, sending and merging, waiting for the other ranks included
  std::uint64_t indexBytes = 0;
  std::uint64_t peakMemoryBytes = 0;
};

struct DistributedReport {
  search::SearchReport report;     // whole on rank 0; empty on the others
  std::vector<RankFigures> ranks;  // on rank 0, one per rank
};

// Opens a rank's own inputs, in a step, so that a rank that cannot open one
// ends the job.
using InputOpener = std::function<search::SearchInputs()>;

// Every rank calls it with its own arguments and scorer, which the ranks
// check agree before the index is built; throws JobFailed.
DistributedReport runDistributedSearch(const MpiSession& session, RankSteps& steps, const InputOpener& openInputs,
                                       const JobDescription& describeJob, const search::SearchSettings& settings,
                                       WorkSplit split, search::BatchScorer& scorer,
                                       const search::SearchProgress& progress);

}  // namespace distributed
