#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/kernels/Score_kernel.h"

namespace score_kernels {

enum class ScorerKind {
  Sdp,          // the SDP kernel: one best count per spectrum
  SdpSplit,     // SDP_SPLIT: SDP's best counts from many threads per spectrum and a reduction
  Ksdp,         // a kernel of the KSDP family: a score matrix
  Host,         // the host shared-peak count of all pairs: a score matrix
  SearchPairs,  // SEARCH_PAIRS: the real-data search's scores of each (spectrum, candidate) pair
  SearchTopK,   // SEARCH_TOP_K: the real-data search's best pair matches of each spectrum
};

struct Scorer {
  std::string_view name;
  ScorerKind kind = ScorerKind::Sdp;
  const kernels::KsdpKernel* ksdp = nullptr;  // set for ScorerKind::Ksdp
  std::string_view summary;
};

// SDP, SDP_SPLIT, KSDP, KSDP_B, KSDP_2, host, SEARCH_PAIRS and SEARCH_TOP_K, in that order.
std::vector<Scorer> allScorers();

// The kernels of the real-data search: they score spectra against a protein
// database, not the runner's peak lists, so only bench takes them.
bool isSearchKernel(const Scorer& scorer);

// The scorer of that exact name, or nothing.
std::optional<Scorer> findScorer(std::string_view name);

// "SDP, SDP_SPLIT, KSDP, KSDP_B, KSDP_2, host, SEARCH_PAIRS or SEARCH_TOP_K", for messages.
std::string scorerNameList();

}  // namespace score_kernels
