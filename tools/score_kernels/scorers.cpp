/*
 * Holds the table of scorers that the tool can name, and the lookups on it. allScorers builds the
 * list afresh on each call, and findScorer and scorerNameList both read it, so a scorer added
 * there is found by name and appears in messages without further change. Its order is the order in
 * which the names are listed.
 */
#include "tools/score_kernels/scorers.h"

namespace score_kernels {

std::vector<Scorer> allScorers() {
  std::vector<Scorer> scorers;
  scorers.push_back({"SDP", ScorerKind::Sdp, nullptr,
                     "best shared-peak count of each spectrum over all peptides: peaks at most the tolerance apart "
                     "pair up in one merge of the lists as stored; one number per spectrum"});
  scorers.push_back({"SDP_SPLIT", ScorerKind::SdpSplit, nullptr,
                     "SDP's best counts, bit for bit, for GPUs: a thread per spectrum and run of at most 64 peptides "
                     "(more past 65535 runs) writes the run's best, a second launch keeps each spectrum's best"});
  // Each entry keeps a pointer to the kernel, so the storage behind ksdpKernels() has to outlive
  // the scorers made here.
  for (const kernels::KsdpKernel& kernel : kernels::ksdpKernels()) {
    scorers.push_back({kernel.name, ScorerKind::Ksdp, &kernel, kernel.summary});
  }
  scorers.push_back({"host", ScorerKind::Host, nullptr,
                     "the console's host scoring on the host processor: shared-peak count of every spectrum against "
                     "every peptide, the same merge as SDP, lists as stored"});
  scorers.push_back({"SEARCH_PAIRS", ScorerKind::SearchPairs, nullptr,
                     "the real-data search's cross-correlation of every (spectrum, candidate peptide) pair, a run of "
                     "consecutive pairs a thread: the b and y ions sorted and summed over the spectrum's bins; one "
                     "match per pair"});
  scorers.push_back({"SEARCH_TOP_K", ScorerKind::SearchTopK, nullptr,
                     "a thread per spectrum ranks its pair matches (cross-correlation, then hyperscore), adding shared "
                     "peaks and hyperscore to those that may enter, and keeps the best topK + 1, so only those come "
                     "back to the host"});
  return scorers;
}

bool isSearchKernel(const Scorer& scorer) {
  return scorer.kind == ScorerKind::SearchPairs || scorer.kind == ScorerKind::SearchTopK;
}

// Returns a copy, because the list searched is a temporary that ends with the loop; a pointer into
// it would dangle.
std::optional<Scorer> findScorer(std::string_view name) {
  for (const Scorer& scorer : allScorers()) {
    if (scorer.name == name) return scorer;
  }
  return std::nullopt;
}

std::string scorerNameList() {
  const std::vector<Scorer> scorers = allScorers();
  std::string names;
  for (std::size_t k = 0; k < scorers.size(); ++k) {
    // The separator goes before each name but the first, and the last gets " or ": three names A,
    // B and C give "A, B or C".
    if (k > 0) names += k + 1 == scorers.size() ? " or " : ", ";
    names += scorers[k].name;
  }
  return names;
}

}  // namespace score_kernels
