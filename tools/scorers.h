#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/Score_kernel.h"

namespace runner {

enum class ScorerKind {
  Sdp,       // the SDP kernel: one best count per spectrum
  SdpSplit,  // SDP_SPLIT: SDP's best counts from many threads per spectrum and a reduction
  Ksdp,      // a kernel of the KSDP family: a score matrix
  Host,      // the host shared-peak count of all pairs: a score matrix
};

struct Scorer {
  std::string_view name;
  ScorerKind kind = ScorerKind::Sdp;
  const gpu::KsdpKernel* ksdp = nullptr;  // set for ScorerKind::Ksdp
  std::string_view summary;
};

// SDP, SDP_SPLIT, KSDP, KSDP_B, KSDP_2 and host, in that order.
std::vector<Scorer> allScorers();

// The scorer of that exact name, or nothing.
std::optional<Scorer> findScorer(std::string_view name);

// "SDP, SDP_SPLIT, KSDP, KSDP_B, KSDP_2 or host", for messages.
std::string scorerNameList();

}  // namespace runner
