// The project's one shared-peak merge held against the three-case merge it
// replaced, on generators of hostile input, in its fixed-window form (host
// run, SDP) and its per-ion relative form (the search's ppm window). The same
// property must catch deliberately changed merges, so a property that cannot
// fail would show here.

#include "scoring/shared_peak_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Peaks = std::vector<double>;
// A merge under test: first list, second list, and the tolerance (Da for the
// fixed form, the relative value for the per-ion form).
using Merge = std::function<int(const Peaks&, const Peaks&, double)>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
constexpr double kMinNormal = std::numeric_limits<double>::min();

// The relative window as the search's ppm tolerance forms it.
double relativeWindow(double ion, double value) { return ion * value * 1e-6; }

// The host run's merge as it stood, its three cases literally, with the
// tolerance taken from the current second peak so it also serves the relative form.
template <class Window>
int threeCaseMerge(const Peaks& a, const Peaks& b, Window window) {
  int count = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const double x = a[i];
    const double y = b[j];
    const double tolerance = window(y);
    if (x > y) {
      if (!(x - y <= tolerance)) {
        ++j;
        continue;
      }
    } else if (x != y) {
      if (!(y - x <= tolerance)) {
        ++i;
        continue;
      }
    }
    ++count;
    ++i;
    ++j;
  }
  return count;
}

// SDP's merge as it stood (peptide first in its arguments, the spectrum the
// list that a NaN moves on), literally.
int threeCaseSdpMerge(const Peaks& spectrum, const Peaks& peptide, double lfE) {
  int count = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < peptide.size() && j < spectrum.size()) {
    const double p = peptide[i];
    const double q = spectrum[j];
    if (q == p) {
      ++count;
      ++i;
      ++j;
    } else if (q > p) {
      if (q - p <= lfE) {
        ++count;
        ++i;
        ++j;
      } else {
        ++i;
      }
    } else {
      if (p - q <= lfE) {
        ++count;
        ++i;
        ++j;
      } else {
        ++j;
      }
    }
  }
  return count;
}

int fixedReference(const Peaks& a, const Peaks& b, double tolerance) {
  return threeCaseMerge(a, b, [tolerance](double) { return tolerance; });
}

int relativeReference(const Peaks& a, const Peaks& b, double value) {
  return threeCaseMerge(a, b, [value](double ion) { return relativeWindow(ion, value); });
}

int fixedProduct(const Peaks& a, const Peaks& b, double tolerance) {
  return scoring::sharedPeakMerge(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  scoring::FixedWindow{tolerance});
}

int relativeProduct(const Peaks& a, const Peaks& b, double value) {
  return scoring::sharedPeakMerge(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  [value](double ion) { return relativeWindow(ion, value); });
}

// One kind of hostile input: peaks drawn from a pool (sorted or left as
// drawn), lists of 0 to maxLength peaks, tolerances from their own pool.
struct Generator {
  std::string name;
  std::vector<double> pool;
  bool sorted;
  int maxLength;
  std::vector<double> tolerances;
};

const std::vector<double> kHostileTolerances = {0.0, -0.0, 0.2, 1.0, -1.0, kNaN, kInf, -kInf, kDenormal, 1e300};
// Relative values whose windows, times ions of the pools, come out zero, negative, NaN, infinite or huge.
const std::vector<double> kHostileRelative = {0.0, 20.0, 2e5, -20.0, kNaN, kInf, -kInf, 1e300};

std::vector<Generator> generators() {
  const std::vector<double> smallIntegers = {0, 0, 0, 0, 0, 1, 1, 2, 3, 5, 8, 13};
  return {
      {"sorted small integers with long runs of zeros", smallIntegers, true, 40, kHostileTolerances},
      {"long equal runs", {7.0, 7.0, 7.0, 7.0, 7.0, 7.0, 7.5}, true, 60, kHostileTolerances},
      {"unsorted rows", {0, 1, 2, 3, 4, 5, 6, 7, 0.5, 2.25, 100, -3}, false, 30, kHostileTolerances},
      {"NaN on either side", {kNaN, 1, 2, 3, kNaN, 4, 2.2}, false, 12, kHostileTolerances},
      {"infinities", {kInf, -kInf, 0, 1, kInf, -kInf, 1e308}, false, 12, kHostileTolerances},
      {"signed zeros", {0.0, -0.0, 0.0, -0.0, kDenormal, -kDenormal}, false, 12, kHostileTolerances},
      {"denormals",
       {kDenormal, 2 * kDenormal, -kDenormal, kMinNormal, kMinNormal - kDenormal, 0.0},
       true,
       12,
       {0.0, kDenormal, -kDenormal, kMinNormal, kNaN}},
      {"huge values whose differences overflow",
       {kMax, -kMax, kMax / 2, 1e308, -1e308, 0.0},
       false,
       12,
       {1e308, kMax, kInf, 0.0, kNaN}},
      {"empty or single peaks", {1.0, 1.2, 0.9, kNaN}, false, 1, kHostileTolerances},
      {"everything at once",
       {kNaN, kInf, -kInf, 0.0, -0.0, kDenormal, kMax, -kMax, 1, 1, 2, 2.5},
       false,
       20,
       kHostileTolerances},
  };
}

Peaks drawList(const Generator& generator, std::mt19937& random) {
  std::uniform_int_distribution<int> length(0, generator.maxLength);
  std::uniform_int_distribution<std::size_t> pick(0, generator.pool.size() - 1);
  Peaks peaks(static_cast<std::size_t>(length(random)));
  for (double& peak : peaks) peak = generator.pool[pick(random)];
  // No pool of a sorted generator holds a NaN, so the order is total.
  if (generator.sorted) std::sort(peaks.begin(), peaks.end());
  return peaks;
}

std::string describe(const Peaks& peaks) {
  std::ostringstream text;
  text << '{';
  for (const double peak : peaks) text << ' ' << peak;
  text << " }";
  return text.str();
}

constexpr int kTrialsPerGenerator = 4000;

// The first input of the generator on which `candidate` and `reference` count differently, if any.
std::optional<std::string> firstDisagreement(const Merge& candidate, const Merge& reference, const Generator& generator,
                                             const std::vector<double>& tolerances) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> pickTolerance(0, tolerances.size() - 1);
  for (int trial = 0; trial < kTrialsPerGenerator; ++trial) {
    const Peaks a = drawList(generator, random);
    const Peaks b = drawList(generator, random);
    const double tolerance = tolerances[pickTolerance(random)];
    const int expected = reference(a, b, tolerance);
    const int got = candidate(a, b, tolerance);
    if (got != expected) {
      std::ostringstream text;
      text << generator.name << ": first " << describe(a) << " second " << describe(b) << " tolerance " << tolerance
           << ": " << got << " instead of " << expected;
      return text.str();
    }
  }
  return std::nullopt;
}

// Whether any generator tells `candidate` from `reference`.
bool anyGeneratorCatches(const Merge& candidate, const Merge& reference, bool relative) {
  for (const Generator& generator : generators()) {
    const auto& tolerances = relative ? kHostileRelative : generator.tolerances;
    if (firstDisagreement(candidate, reference, generator, tolerances)) return true;
  }
  return false;
}

TEST(SharedPeakMergeProperty, CountsAsTheThreeCaseMergeOnEveryGenerator) {
  struct Form {
    const char* name;
    Merge product;
    Merge reference;
    bool relative;
  };
  const Form forms[] = {
      {"fixed window (host run)", fixedProduct, fixedReference, false},
      {"fixed window against SDP's own three cases", fixedProduct, threeCaseSdpMerge, false},
      {"relative window (search, ppm)", relativeProduct, relativeReference, true},
  };
  for (const Form& form : forms) {
    for (const Generator& generator : generators()) {
      const auto& tolerances = form.relative ? kHostileRelative : generator.tolerances;
      const auto disagreement = firstDisagreement(form.product, form.reference, generator, tolerances);
      EXPECT_FALSE(disagreement.has_value()) << form.name << ": " << disagreement.value_or("");
    }
  }
}

// The merge with one case changed, each a mistake an edit could make.
enum class Mutation {
  windowExclusive,          // "< window" in place of "<= window"
  nanMovesTheSecondList,    // a NaN moves the second list on instead of the first
  equalPeaksNeedTheWindow,  // |x - y| <= window, as the search's merge read: equal infinities, or equal peaks under a
                            // negative or NaN tolerance, stop matching
  matchMovesOnlyTheFirst,   // a match leaves the second peak in place
};

template <class Window>
int mutatedMerge(const Peaks& a, const Peaks& b, Window window, Mutation mutation) {
  int count = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const double x = a[i];
    const double y = b[j];
    const double w = window(y);
    bool match = false;
    switch (mutation) {
      case Mutation::windowExclusive: match = x == y || std::abs(x - y) < w; break;
      case Mutation::equalPeaksNeedTheWindow: match = std::abs(x - y) <= w; break;
      default: match = x == y || (x > y ? x - y <= w : y - x <= w); break;
    }
    const bool nanPair = std::isnan(x) || std::isnan(y);
    if (match) {
      ++count;
      ++i;
      if (mutation != Mutation::matchMovesOnlyTheFirst) ++j;
    } else if (nanPair) {
      if (mutation == Mutation::nanMovesTheSecondList)
        ++j;
      else
        ++i;
    } else if (x < y) {
      ++i;
    } else {
      ++j;
    }
  }
  return count;
}

TEST(SharedPeakMergeProperty, CatchesEveryMutatedMerge) {
  struct Case {
    const char* name;
    Mutation mutation;
  };
  const Case cases[] = {
      {"window edge excluded", Mutation::windowExclusive},
      {"NaN moves the second list", Mutation::nanMovesTheSecondList},
      {"equal peaks need the window", Mutation::equalPeaksNeedTheWindow},
      {"a match moves only the first list", Mutation::matchMovesOnlyTheFirst},
  };
  for (const Case& c : cases) {
    const Mutation mutation = c.mutation;
    const Merge fixedMutant = [mutation](const Peaks& a, const Peaks& b, double tolerance) {
      return mutatedMerge(
          a, b, [tolerance](double) { return tolerance; }, mutation);
    };
    const Merge relativeMutant = [mutation](const Peaks& a, const Peaks& b, double value) {
      return mutatedMerge(
          a, b, [value](double ion) { return relativeWindow(ion, value); }, mutation);
    };
    EXPECT_TRUE(anyGeneratorCatches(fixedMutant, fixedReference, false)) << "fixed form: " << c.name;
    EXPECT_TRUE(anyGeneratorCatches(relativeMutant, relativeReference, true)) << "relative form: " << c.name;
  }
}

// The search's merge as it stood, literally: the current peak and ion pair
// when |peak - ion| lies within the ion's window. It parts from the merge the
// search now uses only where its inputs never go (a NaN, equal infinities, a
// negative or NaN window), so on finite peaks and windows of at least zero
// the two must count alike.
int searchMergeAsItStood(const Peaks& peaks, const Peaks& ions, double value) {
  int count = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < peaks.size() && j < ions.size()) {
    const double peak = peaks[i];
    const double ion = ions[j];
    if (std::abs(peak - ion) <= relativeWindow(ion, value)) {
      ++count;
      ++i;
      ++j;
    } else if (peak < ion) {
      ++i;
    } else {
      ++j;
    }
  }
  return count;
}

TEST(SharedPeakMergeProperty, CountsAsTheSearchsOldMergeOnFiniteInputs) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_real_distribution<double> mass(100.0, 101.0);
  const double values[] = {0.0, 10.0, 20.0, 2000.0};
  for (int trial = 0; trial < 20000; ++trial) {
    Peaks peaks(static_cast<std::size_t>(length(random)));
    Peaks ions(static_cast<std::size_t>(length(random)));
    for (double& peak : peaks) peak = mass(random);
    for (double& ion : ions) ion = trial % 2 == 0 ? mass(random) : std::round(mass(random) * 1e3) / 1e3;
    std::sort(peaks.begin(), peaks.end());
    std::sort(ions.begin(), ions.end());
    const double value = values[trial % 4];
    ASSERT_EQ(relativeProduct(peaks, ions, value), searchMergeAsItStood(peaks, ions, value)) << "trial " << trial;
  }
  // Where they part, the old search moved the ions on at a NaN peak; the merge now moves the peaks on.
  EXPECT_EQ(searchMergeAsItStood({kNaN, 100.0}, {100.0}, 20.0), 0);
  EXPECT_EQ(relativeProduct({kNaN, 100.0}, {100.0}, 20.0), 1);
}

}  // namespace
