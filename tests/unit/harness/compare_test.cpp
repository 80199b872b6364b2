/*
 * Tests the comparison of two benchmark result files, from JSON text to the printed table. The
 * tests write small files through the shared fixture and read them back, so parsing, matching of
 * points by identity, the significance test and the noise rules run together. A verdict of slower
 * or faster needs both a small enough p-value and a median change beyond the threshold; noise or
 * unlike contexts then replace the verdicts of all compared points. The later tests cover points
 * found on one side, the exact table and its return value, refused settings and the error text for
 * bad files.
 */
#include "harness/compare.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "result_fixtures.h"

namespace harness {
namespace {

using fixtures::baseSamples;
using fixtures::json;
using fixtures::point;
using fixtures::scaled;

class Compare : public fixtures::ResultFiles {
 protected:
  // The comparison of one point, the same identity in both files.
  // The test's rules alone: these samples are spread wider than a bench would let them be.
  static CompareSettings testOnly() {
    CompareSettings settings;
    // maxNoise is a fraction, so 10.0 allows noise up to 1000 %.
    settings.noise.maxNoise = 10.0;
    return settings;
  }

  // Both files hold a single point with the fixture's default identity, so the two pair up and one
  // comparison comes back. The samples go through a JSON file on the way, so the reader takes part
  // in each of these tests.
  PointComparison compareOne(const std::vector<double>& base, const std::vector<double>& newer,
                             const CompareSettings& settings = testOnly()) {
    const ResultFile baseFile = readResultFile(writeResult("base.json", {point(base)}));
    const ResultFile newFile = readResultFile(writeResult("new.json", {point(newer)}));
    const Comparison comparison = compareResults(baseFile, newFile, settings);
    EXPECT_EQ(comparison.points.size(), 1U);
    // The check above does not stop the test, so at() matters: it throws on an empty list instead
    // of reading past it.
    return comparison.points.at(0);
  }

  // The message of the ResultFileError that reading `path` throws.
  static std::string errorOf(const std::string& path) {
    // Only ResultFileError is caught; another exception type leaves the helper and fails the test.
    try {
      readResultFile(path);
    } catch (const ResultFileError& error) {
      return error.what();
    }
    ADD_FAILURE() << path << " was read without an error";
    return "";
  }
};

TEST_F(Compare, ReadsIdentityAndSamples) {
  const ResultFile file = readResultFile(writeResult("base.json", {point({1.5, 2.5}), point({3}, "KSDP")}));
  ASSERT_EQ(file.points.size(), 2U);
  const PointIdentity& sdp = file.points[0].identity;
  EXPECT_EQ(sdp.scorer, "SDP");
  EXPECT_EQ(sdp.spectra, 4096);
  EXPECT_EQ(sdp.spectrumPeaks, 128);
  EXPECT_EQ(sdp.peptides, 4096);
  EXPECT_EQ(sdp.peptidePeaks, 32);
  EXPECT_EQ(sdp.tolerance, 0.2);
  EXPECT_EQ(sdp.threads, 15);
  // Unset file names are left out of the text that describe() builds below.
  EXPECT_FALSE(sdp.spectraFile.has_value());
  EXPECT_FALSE(sdp.peptidesFile.has_value());
  EXPECT_EQ(file.points[0].samplesMs, (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(file.points[1].identity.scorer, "KSDP");
  EXPECT_EQ(file.context, "git abc1234, host, 2026-12-22T11:52:00Z");
  EXPECT_EQ(describe(sdp), "SDP spectra=4096x128 peptides=4096x32 tol=0.2 threads=15");
}

TEST_F(Compare, IdenticalSamplesAreSame) {
  const PointComparison c = compareOne(baseSamples(), baseSamples());
  EXPECT_EQ(c.verdict, Verdict::same);
  EXPECT_EQ(c.note, "");
  ASSERT_TRUE(c.pValue.has_value());
  EXPECT_DOUBLE_EQ(*c.pValue, 1.0);
  EXPECT_DOUBLE_EQ(*c.ratio, 1.0);
  EXPECT_DOUBLE_EQ(c.base->median, 10.005);
  EXPECT_DOUBLE_EQ(c.newer->median, 10.005);
}

TEST_F(Compare, ClearlySlower) {
  // Every new sample is 1.5 times a base one: complete separation of 10 and
  // 10, p = 1.8e-4 (see the Mann-Whitney tests), ratio 1.5.
  const PointComparison c = compareOne(baseSamples(), scaled(baseSamples(), 1.5));
  EXPECT_EQ(c.verdict, Verdict::slower);
  EXPECT_NEAR(*c.pValue, 0.00018267179110955002, 1e-15);
  EXPECT_NEAR(*c.ratio, 1.5, 1e-12);
}

// The test is two-sided, so full separation downwards is as significant as upwards, and the ratio
// of new to base median, 0.5, gives the direction.
TEST_F(Compare, ClearlyFaster) {
  const PointComparison c = compareOne(baseSamples(), scaled(baseSamples(), 0.5));
  EXPECT_EQ(c.verdict, Verdict::faster);
  EXPECT_NEAR(*c.ratio, 0.5, 1e-12);
}

TEST_F(Compare, NoisyOverlapIsSame) {
  // Medians 11.5 and 12.5 (ratio 1.087, above the threshold), but the spread
  // of 7 to 17 overlaps almost wholly: p = 0.495 (scipy 1.17: 0.49482822787670633).
  const std::vector<double> base{8, 14, 9, 15, 11, 13, 10, 16, 12, 7};
  // Each new sample is its base partner plus 1, which moves the median by 1 while the two ranges
  // still overlap.
  const std::vector<double> newer{9, 15, 10, 16, 12, 14, 11, 17, 13, 8};
  const PointComparison c = compareOne(base, newer);
  EXPECT_EQ(c.verdict, Verdict::same);
  EXPECT_EQ(c.note, "not significant");
  EXPECT_NEAR(*c.pValue, 0.49482822787670633, 1e-12);
  EXPECT_NEAR(*c.ratio, 12.5 / 11.5, 1e-12);
}

TEST_F(Compare, SignificantButWithinThresholdIsSame) {
  // All new samples above all base ones, by 2 %.
  const PointComparison c = compareOne(baseSamples(), scaled(baseSamples(), 1.02));
  EXPECT_EQ(c.verdict, Verdict::same);
  // The note tells this SAME apart from the one for samples that do not differ significantly.
  EXPECT_EQ(c.note, "significant, but within the threshold");
  EXPECT_LT(*c.pValue, 0.05);
}

// These calls use the default noise limits, not testOnly(). Multiplying samples by one factor
// leaves their relative noise unchanged, here about 0.30 %, which is below the 0.5 % limit, so the
// verdict depends on threshold and alpha alone. With alpha 1e-4 the p-value of 1.8e-4 is too
// large.
TEST_F(Compare, ThresholdAndAlphaMoveTheVerdict) {
  // A 50 % rise is SAME under a 60 % threshold, and under an alpha the p-value
  // does not reach.
  EXPECT_EQ(
      compareOne(baseSamples(), scaled(baseSamples(), 1.5), {.threshold = 0.6, .alpha = 0.05, .noise = {}}).verdict,
      Verdict::same);
  EXPECT_EQ(
      compareOne(baseSamples(), scaled(baseSamples(), 1.5), {.threshold = 0.05, .alpha = 1e-4, .noise = {}}).verdict,
      Verdict::same);
  // And a 2 % rise is SLOWER under a 1 % threshold.
  EXPECT_EQ(
      compareOne(baseSamples(), scaled(baseSamples(), 1.02), {.threshold = 0.01, .alpha = 0.05, .noise = {}}).verdict,
      Verdict::slower);
}

TEST_F(Compare, TooFewSamplesIsSameWithANote) {
  // Twice as slow, but two samples on the base side: no test, never SLOWER.
  const PointComparison c = compareOne({10.0, 10.1}, {20.0, 20.1, 20.2});
  EXPECT_EQ(c.verdict, Verdict::same);
  EXPECT_EQ(c.note, "too few samples to test: 2 base, 3 new, 3 a side needed");
  EXPECT_FALSE(c.pValue.has_value());
  // The ratio is still reported, from medians 20.1 / 10.05 = 2; only the p-value stays empty.
  EXPECT_NEAR(*c.ratio, 2.0, 1e-12);
  EXPECT_DOUBLE_EQ(c.base->median, 10.05);
}

TEST_F(Compare, SamplesTooFewToReachAlphaAreSameWithANote) {
  // 3 and 3, completely separated: the exact test's best is p = 0.1.
  const PointComparison c = compareOne({10.0, 10.1, 10.2}, {20.0, 20.1, 20.2});
  EXPECT_EQ(c.verdict, Verdict::same);
  EXPECT_EQ(c.note, "too few samples to reach p < 0.05");
  // Three against three can be ordered in 20 ways, and 2 of them are complete separation, so the
  // smallest two-sided p-value is 2 / 20 = 0.1.
  EXPECT_NEAR(*c.pValue, 0.1, 1e-15);
}

TEST_F(Compare, NoisyRunsOrUnlikeContextsGiveNoVerdict) {
  // One pair of runs: keys added to each file's context, samples for the new side, limits, and the
  // expected outcome. The base samples are the same in each case.
  struct Case {
    const char* name;
    json baseContext;
    json newContext;
    std::vector<double> newSamples;
    NoiseLimits limits;
    Verdict verdict;
    // Empty when no noise rule is broken.
    std::string reason;
  };
  const json none = json::object();
  // An empty maxNoise leaves each run to the limit recorded when it was timed.
  const auto limits = [](std::optional<double> maxNoise, double maxLoad, bool acrossRevisions) {
    return NoiseLimits{.maxNoise = maxNoise, .maxLoadPerCore = maxLoad, .acrossRevisions = acrossRevisions};
  };
  const std::vector<double> slower = scaled(baseSamples(), 1.5);
  // Noise 16.56 %: mean 10.8, sample deviation sqrt(12.8 / 4).
  const std::vector<double> stray{10, 10, 10, 10, 14};
  // Load is divided by the cores: 3.0 / 4 = 0.75 at the start. At the end the run's own threads
  // come off first: (25 - 15) / 4 = 2.50 is too much, while (16 - 15) / 4 = 0.25 passes. Both
  // sides are named when both break a rule. A context that differs in machine, build, revision or
  // threads has the same effect, although the points themselves still match.
  const std::vector<Case> cases{
      {"quiet and slower", none, none, slower, {}, Verdict::slower, ""},
      {"quiet and faster", none, none, scaled(baseSamples(), 0.5), {}, Verdict::faster, ""},
      {"quiet and the same", none, none, baseSamples(), {}, Verdict::same, ""},
      {"a point past its run's max_noise",
       none,
       none,
       stray,
       {},
       Verdict::noisy,
       "new: 1 of 1 point noisier than 0.5 % (up to 16.56 %)"},
      {"both past a tighter --max-noise", none, none, slower, limits(0.001, 0.5, false), Verdict::noisy,
       "base: 1 of 1 point noisier than 0.1 % (up to 0.30 %); new: 1 of 1 point noisier than 0.1 % (up to 0.30 %)"},
      {"loaded at the start",
       {{"cores", 4}, {"load_average_start", 3.0}},
       {{"cores", 4}},
       slower,
       {},
       Verdict::noisy,
       "base: load 0.75 per core at the start, above 0.5"},
      {"loaded at the end beside its own threads",
       {{"cores", 4}},
       {{"cores", 4}, {"load_average_end", 25.0}},
       slower,
       {},
       Verdict::noisy,
       "new: load 2.50 per core at the end beside its own 15 threads, above 0.5"},
      {"its own threads are no load",
       {{"cores", 4}},
       {{"cores", 4}, {"load_average_end", 16.0}},
       slower,
       {},
       Verdict::slower,
       ""},
      {"a looser --max-load",
       {{"cores", 4}, {"load_average_start", 3.0}},
       {{"cores", 4}},
       slower,
       limits(std::nullopt, 1.0, false),
       Verdict::slower,
       ""},
      {"two machines",
       none,
       {{"host_name", "other"}},
       slower,
       {},
       Verdict::noisy,
       "the machines differ: test vs other"},
      {"two builds",
       {{"build_type", "Release"}},
       {{"build_type", "Debug"}},
       slower,
       {},
       Verdict::noisy,
       "the builds differ: host, Release vs host, Debug"},
      {"two revisions",
       none,
       {{"git_revision", "def5678"}},
       slower,
       {},
       Verdict::noisy,
       "the revisions differ: abc1234 vs def5678"},
      {"two revisions allowed",
       none,
       {{"git_revision", "def5678"}},
       slower,
       limits(std::nullopt, 0.5, true),
       Verdict::slower,
       ""},
      {"two thread counts",
       {{"threads", 15}},
       {{"threads", 8}},
       slower,
       {},
       Verdict::noisy,
       "the thread counts differ: 15 vs 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files get the same revision here; the cases about revisions override it through the new
    // context.
    const ResultFile base = readResultFile(writeResult("base.json", {point(baseSamples())}, "abc1234", c.baseContext));
    const ResultFile newer = readResultFile(writeResult("new.json", {point(c.newSamples)}, "abc1234", c.newContext));
    CompareSettings settings;
    settings.noise = c.limits;
    const Comparison comparison = compareResults(base, newer, settings);
    EXPECT_EQ(comparison.noisyReason, c.reason);
    ASSERT_EQ(comparison.points.size(), 1U);
    EXPECT_EQ(comparison.points[0].verdict, c.verdict);
    // NOISY replaces the verdict only; the test is still computed and its p-value kept.
    EXPECT_TRUE(comparison.points[0].pValue.has_value());
  }
}

// The shared point is first in one file and second in the other, so pairs are found by identity
// and not by position. The result lists the base file's points in their order, then those only the
// new file has.
TEST_F(Compare, PointsInOneFileOnly) {
  json onlyBase = point(baseSamples());
  onlyBase["threads"] = 1;  // another identity
  json onlyNew = point(baseSamples());
  onlyNew["tolerance"] = nullptr;
  const ResultFile base = readResultFile(writeResult("base.json", {point(baseSamples()), onlyBase}));
  const ResultFile newer = readResultFile(writeResult("new.json", {onlyNew, point(scaled(baseSamples(), 1.5))}));
  const Comparison comparison = compareResults(base, newer, {});
  ASSERT_EQ(comparison.points.size(), 3U);
  EXPECT_EQ(comparison.points[0].verdict, Verdict::slower);
  EXPECT_EQ(comparison.points[1].verdict, Verdict::onlyInBase);
  EXPECT_EQ(comparison.points[1].identity.threads, 1);
  EXPECT_FALSE(comparison.points[1].newer.has_value());
  EXPECT_FALSE(comparison.points[1].ratio.has_value());
  EXPECT_EQ(comparison.points[2].verdict, Verdict::onlyInNew);
  EXPECT_FALSE(comparison.points[2].identity.tolerance.has_value());
  EXPECT_FALSE(comparison.points[2].base.has_value());
}

// If an absent key and a null were different values, the two points would not pair and the result
// would hold two one-sided entries instead of one.
TEST_F(Compare, AMissingNullableKeyReadsAsNull) {
  json withNull = point(baseSamples());
  withNull["threads"] = nullptr;
  json without = point(baseSamples());
  without.erase("threads");
  without.erase("spectra_file");
  const Comparison comparison = compareResults(readResultFile(writeResult("base.json", {withNull})),
                                               readResultFile(writeResult("new.json", {without})), {});
  ASSERT_EQ(comparison.points.size(), 1U);
  EXPECT_EQ(comparison.points[0].verdict, Verdict::same);
}

TEST_F(Compare, FilesInTheIdentity) {
  json withFiles = point(baseSamples());
  withFiles["spectra_file"] = "s.txt";
  withFiles["peptides_file"] = "p.txt";
  const ResultFile file = readResultFile(writeResult("base.json", {withFiles, point(baseSamples())}));
  EXPECT_EQ(file.points[0].identity.spectraFile, "s.txt");
  EXPECT_EQ(describe(file.points[0].identity),
            "SDP spectra=4096x128 peptides=4096x32 tol=0.2 threads=15 spectra_file=s.txt peptides_file=p.txt");
  // The numbers agree and the file names alone differ, so results for named files are not mixed
  // with results that name none.
  EXPECT_FALSE(file.points[0].identity == file.points[1].identity);
}

TEST_F(Compare, TheTable) {
  // Null tolerance and threads disappear from the point's name in the table.
  json onlyBase = point({5.0, 5.1, 5.2}, "KSDP");
  onlyBase["tolerance"] = nullptr;
  onlyBase["threads"] = nullptr;
  const std::string basePath =
      writeResult("base.json", {point(baseSamples()), point(baseSamples(), "host"), onlyBase}, "abc1234");
  const std::string newPath = writeResult(
      "new.json",
      {point(scaled(baseSamples(), 1.5)), point(scaled(baseSamples(), 0.5), "host"), point({0.25, 0.5}, "SDP_SPLIT")},
      "def5678");
  // Reads both files, compares them and returns the printed text. The flag is what
  // writeComparison() must return: true when a point is SLOWER.
  const auto table = [&](const CompareSettings& settings, bool slower) {
    const Comparison comparison = compareResults(readResultFile(basePath), readResultFile(newPath), settings);
    std::ostringstream out;
    EXPECT_EQ(writeComparison(out, comparison), slower);
    return out.str();
  };
  const std::string files = "base: " + basePath + " (git abc1234, host, 2026-12-22T11:52:00Z)\n" + "new:  " + newPath +
                            " (git def5678, host, 2026-12-22T11:52:00Z)\n" +
                            "SLOWER or FASTER: Mann-Whitney U test p < 0.05 (two-sided) and the median changed by "
                            "more than 5 %; else SAME\n";
  // A maxNoise of 1.0 allows 100 %, above the largest noise in these files, 47.14 %, and the
  // differing revisions are accepted, which leaves the plain verdicts. With the default limits the
  // same files turn both compared points NOISY, so the return value becomes false; medians, ratios
  // and p-values are printed as before, and the one-sided points keep their verdicts.
  CompareSettings quiet;
  quiet.noise = NoiseLimits{.maxNoise = 1.0, .maxLoadPerCore = 0.5, .acrossRevisions = true};
  // clang-format off
  EXPECT_EQ(table(quiet, true), files +
      "NOISY instead, for every point, when a point's noise passes 100 %, a run's 1-minute load per core passes 0.5 "
      "at its start or end (less its own threads at the end), or the runs' machine, build or threads differ\n"
      "\n"
      "point                                                           base ms   new ms    ratio        p  verdict\n"
      "SDP spectra=4096x128 peptides=4096x32 tol=0.2 threads=15         10.005   15.008    1.500  1.8e-04  SLOWER\n"
      "host spectra=4096x128 peptides=4096x32 tol=0.2 threads=15        10.005    5.002    0.500  1.8e-04  FASTER\n"
      "KSDP spectra=4096x128 peptides=4096x32                            5.100        -        -        -  only in base\n"
      "SDP_SPLIT spectra=4096x128 peptides=4096x32 tol=0.2 threads=15        -    0.375        -        -  only in new\n"
      "\n"
      "2 compared: 1 slower, 1 faster, 0 same, 0 noisy; 1 only in base, 1 only in new\n");
  // By default the two revisions and the noise of 5.0, 5.1, 5.2 (1.96 %) and 0.25, 0.5 (47.14 %) make it NOISY.
  EXPECT_EQ(table({}, false), files +
      "NOISY instead, for every point, when a point's noise passes the --max-noise its run was timed with, a run's "
      "1-minute load per core passes 0.5 at its start or end (less its own threads at the end), or the runs' "
      "machine, build, revision or threads differ\n"
      "NOISY: the revisions differ: abc1234 vs def5678; base: 1 of 3 points noisier than 0.5 % (up to 1.96 %); "
      "new: 1 of 3 points noisier than 0.5 % (up to 47.14 %)\n"
      "\n"
      "point                                                           base ms   new ms    ratio        p  verdict\n"
      "SDP spectra=4096x128 peptides=4096x32 tol=0.2 threads=15         10.005   15.008    1.500  1.8e-04  NOISY\n"
      "host spectra=4096x128 peptides=4096x32 tol=0.2 threads=15        10.005    5.002    0.500  1.8e-04  NOISY\n"
      "KSDP spectra=4096x128 peptides=4096x32                            5.100        -        -        -  only in base\n"
      "SDP_SPLIT spectra=4096x128 peptides=4096x32 tol=0.2 threads=15        -    0.375        -        -  only in new\n"
      "\n"
      "2 compared: 0 slower, 0 faster, 0 same, 2 noisy; 1 only in base, 1 only in new\n");
  // clang-format on
}

// A change for the better is reported but does not raise the return value, which stands for slower
// points only.
TEST_F(Compare, NothingSlowerReturnsFalse) {
  const Comparison comparison =
      compareResults(readResultFile(writeResult("base.json", {point(baseSamples())})),
                     readResultFile(writeResult("new.json", {point(scaled(baseSamples(), 0.5))})), {});
  std::ostringstream out;
  EXPECT_FALSE(writeComparison(out, comparison));
  EXPECT_NE(out.str().find("FASTER"), std::string::npos);
}

// Alpha must lie strictly between 0 and 1, so both ends are refused, and a threshold may not be
// negative. The error is invalid_argument, because the settings are wrong and not a file.
TEST_F(Compare, RefusesBadSettings) {
  const ResultFile file = readResultFile(writeResult("base.json", {point(baseSamples())}));
  EXPECT_THROW(compareResults(file, file, {.threshold = 0.05, .alpha = 0.0, .noise = {}}), std::invalid_argument);
  EXPECT_THROW(compareResults(file, file, {.threshold = 0.05, .alpha = 1.0, .noise = {}}), std::invalid_argument);
  EXPECT_THROW(compareResults(file, file, {.threshold = -0.1, .alpha = 0.05, .noise = {}}), std::invalid_argument);
}

// Each message starts with the path and then names the problem, down to the array index where
// there is one. The texts are compared in full except where the parser supplies the rest of the
// wording.
TEST_F(Compare, BadFiles) {
  const std::string missing = pathOf("missing.json");
  EXPECT_EQ(errorOf(missing), missing + ": cannot be read: No such file or directory");
  EXPECT_EQ(errorOf(pathOf("")), pathOf("") + ": cannot be read: it is a directory");

  // The text ends after 16 characters, so the parser reports the missing rest at column 17.
  const std::string notJson = writeText("not.json", "{\"points\": [1, 2");
  EXPECT_TRUE(errorOf(notJson).starts_with(notJson + ": not JSON: parse error at line 1, column 17"))
      << errorOf(notJson);
  const std::string empty = writeText("empty.json", "");
  EXPECT_TRUE(errorOf(empty).starts_with(empty + ": not JSON: ")) << errorOf(empty);

  EXPECT_EQ(errorOf(writeText("array.json", "[]")), pathOf("array.json") + ": the top level is not an object");
  EXPECT_EQ(errorOf(writeText("old.json", R"({"scorer": "SDP", "median_ms": 1.2})")),
            pathOf("old.json") + ": has no \"points\" array");
  EXPECT_EQ(errorOf(writeText("point.json", R"({"points": [3]})")),
            pathOf("point.json") + ": points[0] is not an object");

  // A valid point goes first, so the bad one must be reported as points[1]; an index stuck at 0
  // would show.
  const auto withPoint = [&](const std::string& name, const json& bad) {
    return errorOf(writeResult(name, {point(baseSamples()), bad}));
  };
  json noScorer = point(baseSamples());
  noScorer.erase("scorer");
  EXPECT_EQ(withPoint("a.json", noScorer), pathOf("a.json") + ": points[1] has no \"scorer\" string");
  json noSamples = point(baseSamples());
  noSamples["samples_ms"] = 1.5;
  EXPECT_EQ(withPoint("b.json", noSamples), pathOf("b.json") + ": points[1] has no \"samples_ms\" array");
  // This point has the same identity as the valid one before it, yet the empty samples are what is
  // reported: a field error comes before the duplicate check.
  EXPECT_EQ(withPoint("c.json", point({})), pathOf("c.json") + ": points[1].samples_ms is empty");
  json textSample = point(baseSamples());
  textSample["samples_ms"][2] = "fast";
  EXPECT_EQ(withPoint("d.json", textSample), pathOf("d.json") + ": points[1].samples_ms[2] is not a number");
  EXPECT_EQ(withPoint("e.json", point({1.0, -2.0})),
            pathOf("e.json") + ": points[1].samples_ms[1] is not a finite number of 0 or more");
  json fraction = point(baseSamples(), "KSDP");
  fraction["spectra"] = 1.5;
  EXPECT_EQ(withPoint("f.json", fraction), pathOf("f.json") + ": points[1].spectra is not a whole number or null");
  json textTolerance = point(baseSamples(), "KSDP");
  textTolerance["tolerance"] = "0.2";
  EXPECT_EQ(withPoint("g.json", textTolerance), pathOf("g.json") + ": points[1].tolerance is not a number or null");
  json numberFile = point(baseSamples(), "KSDP");
  numberFile["spectra_file"] = 7;
  EXPECT_EQ(withPoint("h.json", numberFile), pathOf("h.json") + ": points[1].spectra_file is not a string or null");
  // Different samples do not make two points: identity alone decides, and two of the same in one
  // file would leave the pairing ambiguous.
  EXPECT_EQ(withPoint("i.json", point({1.0})), pathOf("i.json") +
                                                   ": points[0] and points[1] are one point (SDP spectra=4096x128 "
                                                   "peptides=4096x32 tol=0.2 threads=15)");
  // 1e999 is JSON, but past a double's range.
  const std::string huge = writeText("j.json", R"({"points": [{"scorer": "SDP", "samples_ms": [1e999]}]})");
  EXPECT_EQ(errorOf(huge), huge + ": number overflow parsing '1e999'");
}

}  // namespace
}  // namespace harness
