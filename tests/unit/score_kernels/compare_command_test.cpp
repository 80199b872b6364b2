/*
 * Tests the compare command through its exit code and its two output streams: 0 when nothing is
 * slower, 1 when something is, 2 for bad input or options, and 3 for noisy results under strict.
 * Each test writes a base and a new result file, often by scaling the same samples, and runs the
 * command on the pair. The fixture empties both streams before a run, so what a test reads
 * afterwards comes from the latest run only.
 */
#include "tools/score_kernels/compare_command.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "result_fixtures.h"

namespace score_kernels {
namespace {

using harness::fixtures::baseSamples;
using harness::fixtures::json;
using harness::fixtures::point;
using harness::fixtures::scaled;

// The run overload with separate numbers sets just threshold and alpha; tests that need strict,
// maxNoisePercent or maxLoad start from between(), which leaves all but the paths at their
// defaults.
class CompareCommand : public harness::fixtures::ResultFiles {
 protected:
  int run(const std::string& basePath, const std::string& newPath, double threshold = 0.05, double alpha = 0.05) {
    CompareOptions options = between(basePath, newPath);
    options.threshold = threshold;
    options.alpha = alpha;
    return run(options);
  }
  static CompareOptions between(const std::string& basePath, const std::string& newPath) {
    CompareOptions options;
    options.basePath = basePath;
    options.newPath = newPath;
    return options;
  }
  int run(const CompareOptions& options) {
    out_.str("");
    err_.str("");
    return compareCommand(options, out_, err_);
  }
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CompareCommand, NothingSlowerIsZero) {
  const std::string base = writeResult("base.json", {point(baseSamples()), point(baseSamples(), "host")});
  // One point is unchanged and the other takes half the time, so an improvement is reported
  // without affecting the exit code.
  const std::string newer = writeResult("new.json", {point(baseSamples()), point(scaled(baseSamples(), 0.5), "host")});
  EXPECT_EQ(run(base, newer), 0);
  EXPECT_NE(out_.str().find("FASTER"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CompareCommand, SomethingSlowerIsOne) {
  const std::string base = writeResult("base.json", {point(baseSamples())});
  // Samples 1.5 times as long are a 50 % slowdown: over the 0.05 threshold, under the 0.6 tried
  // last.
  const std::string newer = writeResult("new.json", {point(scaled(baseSamples(), 1.5))});
  EXPECT_EQ(run(base, newer), 1);
  EXPECT_NE(out_.str().find("SLOWER"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
  // A threshold above the change: nothing slower.
  EXPECT_EQ(run(base, newer, 0.6), 0);
}

TEST_F(CompareCommand, PointsInOneFileOnlyAreNotFailures) {
  const std::string base = writeResult("base.json", {point(baseSamples())});
  // The second argument of point() makes it a different point, so the files share none and there
  // is nothing to judge.
  const std::string newer = writeResult("new.json", {point(baseSamples(), "host")});
  EXPECT_EQ(run(base, newer), 0);
  EXPECT_NE(out_.str().find("only in base"), std::string::npos);
  EXPECT_NE(out_.str().find("only in new"), std::string::npos);
}

TEST_F(CompareCommand, NoisyIsZeroOrThreeWhenStrict) {
  json noisy = point(baseSamples());
  noisy["samples_ms"] = scaled(baseSamples(), 0.5);
  // Halved samples alone would read as FASTER; the stray one must turn the verdict into NOISY
  // instead.
  noisy["samples_ms"].push_back(20.0);  // one stray sample: noise far past 0.5 %
  const std::string base = writeResult("base.json", {point(baseSamples())});
  const std::string newer = writeResult("new.json", {noisy});
  CompareOptions options = between(base, newer);
  EXPECT_EQ(run(options), 0);
  EXPECT_NE(out_.str().find("NOISY: new: 1 of 1 point noisier than 0.5 %"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("  FASTER"), std::string::npos);
  EXPECT_NE(out_.str().find("  NOISY\n"), std::string::npos);
  options.strict = true;
  EXPECT_EQ(run(options), 3);
  EXPECT_EQ(err_.str(), "");
  // A looser --max-noise lets the same pair through.
  options.maxNoisePercent = 200.0;
  // strict is still set here, so the 0 comes from the raised noise limit alone.
  EXPECT_EQ(run(options), 0);
  // A quiet pair under --strict keeps the exit rules of real verdicts.
  CompareOptions quiet = between(base, writeResult("slower.json", {point(scaled(baseSamples(), 1.5))}));
  quiet.strict = true;
  EXPECT_EQ(run(quiet), 1);
  quiet.newPath = base;
  EXPECT_EQ(run(quiet), 0);
}

TEST_F(CompareCommand, BadInputIsTwoWithOneLine) {
  const std::string good = writeResult("good.json", {point(baseSamples())});
  const std::string missing = pathOf("missing.json");
  EXPECT_EQ(run(good, missing), 2);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "score-kernels: " + missing + ": cannot be read: No such file or directory\n");

  const std::string notJson = writeText("bad.json", "not json");
  EXPECT_EQ(run(notJson, good), 2);
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(err_.str().starts_with("score-kernels: " + notJson + ": not JSON: ")) << err_.str();
  // The first line break must be the last character, so the parser's own wording, which is not
  // compared, cannot spread over several lines.
  EXPECT_EQ(err_.str().find('\n'), err_.str().size() - 1) << err_.str();

  // Both files are good from here on, so the options alone cause the failure. The bounds of alpha
  // are themselves excluded, hence 0 is refused.
  EXPECT_EQ(run(good, good, 0.05, 0.0), 2);
  EXPECT_EQ(err_.str(), "score-kernels: --alpha must be above 0 and below 1, not 0\n");
  EXPECT_EQ(run(good, good, 0.05, 1.5), 2);
  EXPECT_EQ(run(good, good, -0.01, 0.05), 2);
  EXPECT_EQ(err_.str(),
            "score-kernels: --threshold must be a finite number of 0 or more (a fraction: 0.05 is 5 %), not -0.01\n");
  // NaN makes every ordered comparison false, so a plain check for a negative number would let it
  // pass; threshold and maxLoad are both tried with it.
  EXPECT_EQ(run(good, good, std::numeric_limits<double>::quiet_NaN(), 0.05), 2);
  EXPECT_EQ(out_.str(), "");
  CompareOptions badLoad = between(good, good);
  badLoad.maxLoad = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(run(badLoad), 2);
  EXPECT_EQ(err_.str(), "score-kernels: --max-load must be a finite number of 0 or more, not nan\n");
}

}  // namespace
}  // namespace score_kernels
