/*
 * Cuts protein strings into peptides under a set of rules and compares the result with
 * hand-written lists. In these tests the spans from chemistry::digest go through describe, which
 * turns them into text such as "AAK:0", and the whole vector is compared, so order and repeats
 * matter as well as content. The expected order is by start position, then by length. The later
 * tests swap the enzyme, turn on semi-specific ends or removal of the first M, and check the
 * default limits.
 */
#include "chemistry/digestion.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using chemistry::DigestionRules;

// "PEPTIDEK:1" for a span with its missed cleavages, so a failure shows the peptides.
std::vector<std::string> describe(const std::string& protein, const std::vector<chemistry::PeptideSpan>& spans) {
  std::vector<std::string> shown;
  for (const auto& s : spans) {
    // A begin past the protein's end makes substr throw, so such a span fails the test instead of
    // being shown.
    shown.push_back(protein.substr(s.begin, s.length) + ":" + std::to_string(s.missedCleavages));
  }
  return shown;
}

TEST(Digest, Cases) {
  struct Case {
    const char* name;
    std::string protein;
    // The braces fill missed cleavages, shortest length and longest length, in that order. The
    // enzyme keeps its default, which cuts after K or R unless P follows.
    DigestionRules rules;
    std::vector<std::string> expected;
  };
  // AAKGGRCC is cut after positions 3 and 6. With one missed cleavage each start may run across
  // one cut, giving AAK and AAKGGR, then GGR and GGRCC, then CC. A K or R at the very end must not
  // add an empty peptide. The INT_MAX row breaks if a limit is added to in int arithmetic.
  const std::vector<Case> cases = {
      {"no cleavage before P", "AAKPAARPAA", {0, 1, 50}, {"AAKPAARPAA:0"}},
      {"missed 0", "AAKGGRCC", {0, 1, 50}, {"AAK:0", "GGR:0", "CC:0"}},
      {"missed 1", "AAKGGRCC", {1, 1, 50}, {"AAK:0", "AAKGGR:1", "GGR:0", "GGRCC:1", "CC:0"}},
      {"missed 2",
       "AAKGGRCC",
       {2, 1, 50},
       {"AAK:0", "AAKGGR:1", "AAKGGRCC:2", "GGR:0", "GGRCC:1", "CC:0"}},
      {"missed more than sites", "AAKGG", {5, 1, 50}, {"AAK:0", "AAKGG:1", "GG:0"}},
      {"ends in K", "AAKGGK", {1, 1, 50}, {"AAK:0", "AAKGGK:1", "GGK:0"}},
      {"ends in R", "AAR", {1, 1, 50}, {"AAR:0"}},
      {"starts with K", "KAAR", {1, 1, 50}, {"K:0", "KAAR:1", "AAR:0"}},
      {"KK", "AKKA", {1, 1, 50}, {"AK:0", "AKK:1", "K:0", "KA:1", "A:0"}},
      {"RR then P", "ARRPA", {0, 1, 50}, {"AR:0", "RPA:0"}},
      {"K before P then cleaved", "KPKA", {0, 1, 50}, {"KPK:0", "A:0"}},
      // Products AAK(3) GGGR(4) CCCCK(5); both limits are inclusive.
      {"lengths at both limits", "AAKGGGRCCCCK", {1, 4, 7}, {"AAKGGGR:1", "GGGR:0", "CCCCK:0"}},
      {"lengths just outside", "AAKGGGRCCCCK", {1, 5, 6}, {"CCCCK:0"}},
      {"empty protein", "", {2, 1, 50}, {}},
      {"min above max", "AAKGGR", {2, 4, 3}, {}},
      {"negative missed cleavages", "AAKGGR", {-1, 1, 50}, {}},
      {"huge missed cleavages", "AKA", {INT_MAX, 1, INT_MAX}, {"AK:0", "AKA:1", "A:0"}},
      {"negative lengths", "AKA", {0, INT_MIN, -1}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(c.protein, chemistry::digest(c.protein, c.rules)), c.expected) << c.name;
  }
}

TEST(Digest, EveryEnzyme) {
  struct Case {
    const char* enzyme;
    std::string protein;
    std::vector<std::string> expected;  // no missed cleavage, any length
  };
  // lys-n and asp-n cut before their residue, so AKDKPE gives A, KD, KPE. Chymotrypsin cuts GWPL
  // only after L, because P follows the W.
  const std::vector<Case> cases = {
      {"trypsin", "AKPCRDE", {"AKPCR:0", "DE:0"}},
      {"trypsin/p", "AKPCRDE", {"AK:0", "PCR:0", "DE:0"}},
      {"lys-c", "AKDKPE", {"AK:0", "DKPE:0"}},
      {"lys-n", "AKDKPE", {"A:0", "KD:0", "KPE:0"}},
      {"arg-c", "ARDRPE", {"AR:0", "DRPE:0"}},
      {"asp-n", "ADKDE", {"A:0", "DK:0", "DE:0"}},
      {"glu-c", "AEDPGEK", {"AE:0", "DPGE:0", "K:0"}},
      {"chymotrypsin", "AFGWPLKY", {"AF:0", "GWPL:0", "KY:0"}},
      {"no-cleavage", "AKRD", {"AKRD:0"}},
  };
  for (const Case& c : cases) {
    DigestionRules rules{0, 1, 50};
    // An unknown name gives an empty result, as the pepsin check shows, so only known names may be
    // dereferenced here.
    rules.enzyme = *chemistry::enzymeNamed(c.enzyme);
    EXPECT_EQ(describe(c.protein, chemistry::digest(c.protein, rules)), c.expected) << c.enzyme;
  }
  // Nine rows plus one make ten, so an enzyme added to the library fails here until it gets a row.
  EXPECT_EQ(chemistry::namedEnzymes().size(), cases.size() + 1);  // and unspecific, below
  EXPECT_FALSE(chemistry::enzymeNamed("pepsin"));
}

TEST(Digest, UnspecificSemiSpecificAndClippedMethionine) {
  DigestionRules unspecific{0, 2, 3};
  unspecific.enzyme = *chemistry::enzymeNamed("unspecific");
  EXPECT_EQ(describe("ABCD", chemistry::digest("ABCD", unspecific)),
            (std::vector<std::string>{"AB:0", "ABC:0", "BC:0", "BCD:0", "CD:0"}));
  // Products AK and CD; each span needs one end at a cleavage.
  DigestionRules semi{0, 1, 50};
  // No span may cross the cut between K and C with zero missed cleavages, so KC is absent. The
  // protein's own ends count as cleavages, which lets A and D in.
  semi.semiSpecific = true;
  EXPECT_EQ(describe("AKCD", chemistry::digest("AKCD", semi)),
            (std::vector<std::string>{"A:0", "AK:0", "K:0", "C:0", "CD:0", "D:0"}));
  // The first M kept and removed; the cut after it is no missed cleavage, and M alone no peptide.
  DigestionRules clip{0, 1, 50};
  clip.clipNTermMet = true;
  EXPECT_EQ(describe("MAKCD", chemistry::digest("MAKCD", clip)), (std::vector<std::string>{"MAK:0", "AK:0", "CD:0"}));
  EXPECT_EQ(describe("AKCD", chemistry::digest("AKCD", clip)), (std::vector<std::string>{"AK:0", "CD:0"}));
  // Sites inside a peptide, by the rule.
  EXPECT_EQ(chemistry::missedCleavages("AKPKRDK", chemistry::trypsin()), 2);
  // In AKPKRDK the first K stands before P, so only this rule counts it, along with the second K
  // and the R. The last K ends the peptide and is not inside it.
  EXPECT_EQ(chemistry::missedCleavages("AKPKRDK", *chemistry::enzymeNamed("trypsin/p")), 3);
  EXPECT_EQ(chemistry::missedCleavages("AKPKRDK", *chemistry::enzymeNamed("unspecific")), 0);
}

TEST(Digest, DefaultRulesKeepSevenToFiftyResidues) {
  const DigestionRules rules;
  EXPECT_EQ(rules.missedCleavages, 2);
  // Products GGK (3, too short), GGGGGKPEPTIDEK (14, K before P) and 50 A + K (51, too long).
  const std::string protein = "GGKGGGGGKPEPTIDEK" + std::string(50, 'A') + "K";
  // GGK is too short alone but passes when joined to the next product, 3 + 14 = 17 residues with
  // one missed cleavage. Whatever includes the 51-residue product exceeds 50.
  EXPECT_EQ(describe(protein, chemistry::digest(protein, rules)),
            (std::vector<std::string>{"GGKGGGGGKPEPTIDEK:1", "GGGGGKPEPTIDEK:0"}));
}

}  // namespace
