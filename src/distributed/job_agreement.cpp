/*
 * Finds out whether the ranks were given the same job. Each rank packs its facts into bytes and
 * sends them to rank 0, which unpacks them and compares them with its own, part by part, stopping
 * at the first difference. The outcome is a line of text on rank 0 and an empty string elsewhere,
 * so the caller has to pass the verdict on.
 */
#include "distributed/job_agreement.h"

#include <algorithm>
#include <cstddef>

#include "distributed/byte_stream.h"
#include "distributed/rank_collectives.h"

namespace distributed {
namespace {

// decode must read these fields in the same order, after the count that sizes its list.
std::vector<char> encode(const std::vector<JobFact>& facts) {
  ByteWriter writer;
  writer.put(facts.size());
  for (const JobFact& fact : facts) {
    writer.put(fact.kind);
    writer.putString(fact.part);
    writer.putString(fact.label);
    writer.putString(fact.value);
  }
  return writer.take();
}

std::vector<JobFact> decode(const std::vector<char>& bytes) {
  ByteReader reader(bytes);
  std::vector<JobFact> facts(reader.get<std::size_t>());
  for (JobFact& fact : facts) {
    fact.kind = reader.get<JobFact::Kind>();
    fact.part = reader.getString();
    fact.label = reader.getString();
    fact.value = reader.getString();
  }
  return facts;
}

std::vector<JobFact> partOf(const std::vector<JobFact>& facts, const std::string& part) {
  std::vector<JobFact> kept;
  std::ranges::copy_if(facts, std::back_inserter(kept), [&part](const JobFact& fact) { return fact.part == part; });
  return kept;
}

// Compares by position and by value alone, so the order of the facts counts, while a path that
// differs between nodes does not.
bool sameValues(const std::vector<JobFact>& a, const std::vector<JobFact>& b) {
  return std::ranges::equal(a, b, [](const JobFact& x, const JobFact& y) { return x.value == y.value; });
}

// The settings by name; the files as the other rank has them.
std::string whatDiffers(const std::vector<JobFact>& first, const std::vector<JobFact>& other) {
  std::string text;
  // The first fact decides how the whole part is worded. Settings give only the names that differ,
  // as in ": a, b"; files are listed in full, as in " (x: 1; y: 2)".
  const bool settings = !other.empty() && other.front().kind == JobFact::Kind::setting;
  for (std::size_t k = 0; k < other.size(); ++k) {
    if (settings && k < first.size() && first[k].value == other[k].value) continue;
    if (!text.empty()) text += settings ? ", " : "; ";
    text += settings ? other[k].label : other[k].label + ": " + other[k].value;
  }
  if (other.empty()) return " (none)";
  return settings ? ": " + text : " (" + text + ")";
}

// The parts in rank 0's order, then any only the other rank has.
std::string differenceOf(const std::vector<JobFact>& first, const std::vector<JobFact>& other) {
  std::vector<std::string> parts;
  for (const std::vector<JobFact>* facts : {&first, &other}) {
    for (const JobFact& fact : *facts) {
      if (std::ranges::find(parts, fact.part) == parts.end()) parts.push_back(fact.part);
    }
  }
  for (const std::string& part : parts) {
    const std::vector<JobFact> mine = partOf(first, part);
    const std::vector<JobFact> theirs = partOf(other, part);
    if (mine.size() != theirs.size() || !sameValues(mine, theirs)) return "in the " + part + whatDiffers(mine, theirs);
  }
  return {};
}

}  // namespace

std::string disagreementWith(const MpiSession& session, const std::vector<JobFact>& mine) {
  const std::vector<std::vector<char>> all = gatherAt(session.world(), 0, encode(mine));
  // Starts at 1, as rank 0 need not be compared with itself. Other ranks get an empty list from
  // the gather and skip the loop.
  for (std::size_t r = 1; r < all.size(); ++r) {
    const std::string difference = differenceOf(mine, decode(all[r]));
    if (!difference.empty()) {
      return session.program() + ": rank " + std::to_string(r) + " differs from rank 0 " + difference + "\n";
    }
  }
  return {};
}

}  // namespace distributed
