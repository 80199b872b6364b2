/*
 * Checks the count of peaks shared by two lists, by a table of edge cases, against a plainly
 * written merge on random lists, and for symmetry. sharedPeakCount takes spectrum, peptide and
 * tolerance; the order matters once a NaN is present, since the first list is then the one that
 * moves on. The last test covers scoreAllPairs, which arranges such counts in a matrix.
 */
#include "host_scorer/shared_peak_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host_scorer/score_matrix.h"

namespace {

using host_scorer::PeakList;
using host_scorer::sharedPeakCount;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct CountCase {
  std::string name;
  PeakList spectrum;
  PeakList peptide;
  double tolerance;
  double expected;
};

TEST(SharedPeakCount, Table) {
  // For {1, 2, 3} against {1.1, 2.5, 2.9} at 0.2: 1 pairs with 1.1, 2 is passed over, then 2.5,
  // and 3 pairs with 2.9, giving 2. The edge case uses 0.25 because 1.25 - 1.0 is exact in binary.
  const std::vector<CountCase> cases = {
      {"identical lists count every peak", {1, 2, 3, 4}, {1, 2, 3, 4}, 0.2, 4},
      {"identical lists with zero tolerance", {0, 0, 7}, {0, 0, 7}, 0.0, 3},
      {"difference equal to the tolerance matches", {1.0}, {1.25}, 0.25, 1},
      {"difference just above the tolerance does not", {1.0}, {1.2500001}, 0.25, 0},
      {"a spectrum peak matches once", {1, 1}, {1}, 0.2, 1},
      {"a peptide peak matches once", {1}, {1, 1}, 0.2, 1},
      {"the first pair within tolerance is taken", {1.0, 1.2}, {1.15}, 0.2, 1},
      {"the smaller peak moves on in turn", {1.0, 2.0, 3.0}, {1.1, 2.5, 2.9}, 0.2, 2},
      {"negative tolerance matches equal peaks only", {1, 2, 3}, {1, 2.1, 3}, -1.0, 2},
      {"negative tolerance, nothing equal", {1, 2}, {1.5, 2.5}, -0.5, 0},
      {"empty spectrum", {}, {1, 2}, 0.2, 0},
      {"empty peptide", {1, 2}, {}, 0.2, 0},
      {"both empty", {}, {}, 0.2, 0},
      {"equal infinities match", {1, kInf}, {kInf}, 0.2, 1},
      {"NaN matches nothing and moves the spectrum on", {kNaN, 5}, {5}, 0.2, 1},
      {"NaN in the peptide blocks what follows", {1, 2}, {kNaN, 2}, 0.2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sharedPeakCount(c.spectrum, c.peptide, c.tolerance), c.expected) << c.name;
  }
}

// The merge as its three cases read, kept apart from the run-structured form
// the scorer uses, so that the two can be held against each other.
double literalMerge(const PeakList& a, const PeakList& b, double e) {
  double count = 0;
  int i = 0;
  int j = 0;
  while (i < static_cast<int>(a.size()) && j < static_cast<int>(b.size())) {
    bool match = false;
    if (a[i] > b[j]) {
      if (a[i] - b[j] <= e) match = true; else ++j;
    } else if (a[i] == b[j]) {
      // Equality is decided without the tolerance, so equal peaks match under a negative one, and
      // equal infinities match although their difference is NaN.
      match = true;
    } else {
      // A NaN on either side also lands here, as both comparisons above are false. Its difference
      // fails the test too, so the first list moves on; a NaN in b therefore stays until a runs
      // out.
      if (b[j] - a[i] <= e) match = true; else ++i;
    }
    if (match) {
      ++count;
      // Both lists advance, so a peak is counted in one pair at most.
      ++i;
      ++j;
    }
  }
  return count;
}

TEST(SharedPeakCount, AgreesWithTheLiteralMergeOnRandomLists) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> length(0, 12);
  // Halved below, this gives 0 to 10 in steps of 0.5: few enough values for frequent ties and for
  // differences exactly equal to a tolerance.
  std::uniform_int_distribution<int> mass(0, 20);
  std::uniform_int_distribution<int> special(0, 30);
  const double tolerances[] = {-0.5, 0.0, 0.2, 0.5, 1.0, 3.0};
  auto randomList = [&] {
    PeakList list(static_cast<std::size_t>(length(random)));
    for (double& peak : list) {
      const int pick = special(random);
      peak = pick == 0 ? kNaN : pick == 1 ? kInf : pick == 2 ? -kInf : mass(random) * 0.5;
    }
    // Left unsorted on purpose of the comparison: the two merges must agree on any order, not only
    // on ascending lists.
    return list;
  };
  for (int trial = 0; trial < 20000; ++trial) {
    const PeakList a = randomList();
    const PeakList b = randomList();
    const double e = tolerances[trial % 6];
    ASSERT_EQ(sharedPeakCount(a, b, e), literalMerge(a, b, e)) << "trial " << trial;
  }
}

// Needs lists free of NaN: {NaN, 5} against {5} counts 1, but swapped it counts 0, because the NaN
// then holds back the other list.
TEST(SharedPeakCount, IsSymmetricOnSortedLists) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> mass(0, 40);
  for (int trial = 0; trial < 2000; ++trial) {
    // Lengths cycle through 0 to 8 and 0 to 6. As 9 and 7 share no factor, all 63 pairs of lengths
    // occur, empty lists included.
    PeakList a(static_cast<std::size_t>(trial % 9));
    PeakList b(static_cast<std::size_t>(trial % 7));
    for (double& peak : a) peak = mass(random) * 0.25;
    for (double& peak : b) peak = mass(random) * 0.25;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // With peaks in steps of 0.25, a tolerance of 0.3 pairs equal and adjacent values but not
    // those 0.5 apart.
    ASSERT_EQ(sharedPeakCount(a, b, 0.3), sharedPeakCount(b, a, 0.3)) << "trial " << trial;
  }
}

TEST(ScoreAllPairs, FillsOneRowPerSpectrumInPeptideOrder) {
  const host_scorer::PeakListSet spectra = {{1, 2, 3}, {10}, {}};
  const host_scorer::PeakListSet peptides = {{1, 2}, {3, 10}};
  // The empty spectrum keeps its row of zeros, so row numbers still match spectrum numbers.
  const host_scorer::ScoreMatrix expected = {{2, 1}, {0, 1}, {0, 0}};
  EXPECT_EQ(host_scorer::scoreAllPairs(spectra, peptides, 0.2), expected);
}

}  // namespace
