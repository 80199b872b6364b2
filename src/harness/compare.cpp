/*
 * Reads two JSON result files, tests each pair of matching points for a change in time, and writes
 * the outcome as a table or as JSON. readResultFile checks the shape of a file and turns it into
 * identities, samples and run conditions, so the later steps can rely on non-empty, finite
 * samples. compareResults pairs the points of two such files by identity, judges each pair on its
 * own, and then overrides those verdicts when the conditions of the runs differ too much. The two
 * writers only format the finished Comparison and judge nothing again. Problems in a file end in a
 * ResultFileError, bad settings in a std::invalid_argument.
 */
#include "harness/compare.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iomanip>
#include <limits>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "harness/mann_whitney.h"

namespace harness {
namespace {

using nlohmann::json;

// Being noreturn lets the readers below end on a call to it without a return value, and lets them
// dereference a pointer right after the check that calls it.
[[noreturn]] void fail(const std::string& path, const std::string& what) { throw ResultFileError(path + ": " + what); }

// The shortest text that reads back as the same double.
std::string shortest(double value) {
  // The longest shortest form of a double, such as -1.7976931348623157e+308, has 24 characters, so
  // 32 are enough. to_chars writes no terminating zero, hence the string is built from the two
  // ends.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "?";
  return {buffer, end};
}

std::string readWholeFile(const std::string& path) {
  std::error_code error;
  // Opening a directory as a stream succeeds on some platforms, so it is ruled out first. With the
  // error_code form a missing path gives false instead of throwing, and the open below then
  // reports it with the system's reason.
  if (std::filesystem::is_directory(path, error)) fail(path, "cannot be read: it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot be read: " + std::generic_category().message(errno));
  std::ostringstream text;
  // An empty file inserts nothing and leaves the text empty; the parser then rejects it as not
  // JSON.
  text << in.rdbuf();
  if (in.bad()) fail(path, "cannot be read: " + std::generic_category().message(errno));
  return text.str();
}

// nlohmann's text without its "[json.exception.parse_error.101] " start; the rest says where and what.
std::string withoutExceptionId(const json::exception& error) {
  std::string message = error.what();
  // Only the first "] " counts, so brackets later in the message survive. A message without the
  // known start is returned whole.
  const std::size_t close = message.find("] ");
  if (message.starts_with("[json.exception") && close != std::string::npos) message.erase(0, close + 2);
  return message;
}

json parseJson(const std::string& path) {
  const std::string text = readWholeFile(path);
  // parse_error derives from json::exception, so its handler has to stand first; otherwise a
  // syntax error would lose its "not JSON" wording.
  try {
    return json::parse(text);
  } catch (const json::parse_error& error) {
    fail(path, "not JSON: " + withoutExceptionId(error));
  } catch (const json::exception& error) {  // a number past a double's range
    fail(path, withoutExceptionId(error));
  }
}

// Where a value sits in the file, for messages: points[3].samples_ms[2].
std::string placeOf(std::size_t index, std::string_view key) {
  // An empty key names the point itself: index 3 gives points[3], and with the key "threads" it
  // gives points[3].threads.
  return "points[" + std::to_string(index) + "]" + (key.empty() ? "" : "." + std::string(key));
}

// Treats an explicit null like a missing key, which gives every reader built on it one meaning for
// "not there". The pointer leads into the object and is good only as long as that object lives
// unchanged.
const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Reads a whole number by its JSON form, so 4 is accepted and 4.0 is not. Negative values pass; no
// reader here gives them a meaning of their own.
std::optional<std::int64_t> optionalWhole(const json& point, const char* key, std::size_t index,
                                          const std::string& path) {
  const json* value = member(point, key);
  if (value == nullptr) return std::nullopt;
  // The parser keeps non-negative integers as unsigned, and is_number_integer is true for those
  // too. This case must therefore come first, or the range check would be skipped:
  // 9223372036854775808 is one past the signed maximum and is refused.
  if (value->is_number_unsigned()) {
    const auto whole = value->get<std::uint64_t>();
    if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(path, placeOf(index, key) + " is out of range");
    }
    return static_cast<std::int64_t>(whole);
  }
  // After the unsigned case only negative integers are left for this line.
  if (value->is_number_integer()) return value->get<std::int64_t>();
  fail(path, placeOf(index, key) + " is not a whole number or null");
}

// Accepts integers as well as fractions, so a tolerance written as 1 and one written as 1.0 give
// the same identity.
std::optional<double> optionalNumber(const json& point, const char* key, std::size_t index, const std::string& path) {
  const json* value = member(point, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) fail(path, placeOf(index, key) + " is not a number or null");
  return value->get<double>();
}

// An empty string counts as a value, not as null, so a point with "" and one with null do not
// match.
std::optional<std::string> optionalText(const json& point, const char* key, std::size_t index,
                                        const std::string& path) {
  const json* value = member(point, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) fail(path, placeOf(index, key) + " is not a string or null");
  return value->get<std::string>();
}

// Only the scorer is required; the other keys may be absent. The tolerance is later compared as an
// exact double: 0.2 matches 0.20, but not 0.2000001.
PointIdentity identityOf(const json& point, std::size_t index, const std::string& path) {
  const json* scorer = member(point, "scorer");
  if (scorer == nullptr || !scorer->is_string()) fail(path, placeOf(index, "") + " has no \"scorer\" string");
  return PointIdentity{.scorer = scorer->get<std::string>(),
                       .spectra = optionalWhole(point, "spectra", index, path),
                       .spectrumPeaks = optionalWhole(point, "spectrum_peaks", index, path),
                       .peptides = optionalWhole(point, "peptides", index, path),
                       .peptidePeaks = optionalWhole(point, "peptide_peaks", index, path),
                       .tolerance = optionalNumber(point, "tolerance", index, path),
                       .threads = optionalWhole(point, "threads", index, path),
                       .spectraFile = optionalText(point, "spectra_file", index, path),
                       .peptidesFile = optionalText(point, "peptides_file", index, path)};
}

// Establishes what the statistics need. mannWhitneyU throws std::invalid_argument for an empty
// sample or a value that is not finite; refusing them here instead names the file and the exact
// position, such as points[3].samples_ms[2].
std::vector<double> samplesOf(const json& point, std::size_t index, const std::string& path) {
  const json* samples = member(point, "samples_ms");
  if (samples == nullptr || !samples->is_array()) fail(path, placeOf(index, "") + " has no \"samples_ms\" array");
  if (samples->empty()) fail(path, placeOf(index, "samples_ms") + " is empty");
  std::vector<double> values;
  values.reserve(samples->size());
  for (std::size_t i = 0; i < samples->size(); ++i) {
    const json& sample = (*samples)[i];
    const std::string place = placeOf(index, "samples_ms") + "[" + std::to_string(i) + "]";
    if (!sample.is_number()) fail(path, place + " is not a number");
    const auto value = sample.get<double>();
    if (!std::isfinite(value) || value < 0.0) fail(path, place + " is not a finite number of 0 or more");
    values.push_back(value);
  }
  return values;
}

// "git abc1234, host, 2026-12-22T11:52:00Z" from the context's strings that are there.
std::string contextOf(const json& top) {
  const auto context = top.find("context");
  if (context == top.end() || !context->is_object()) return "";
  std::string text;
  // The separator goes in only when there is text before it, so a missing revision leaves no
  // leading comma. A value that is not a string is skipped without an error, as this text is only
  // shown to the reader.
  const auto add = [&](const char* key, const char* prefix) {
    const auto value = context->find(key);
    if (value == context->end() || !value->is_string() || value->get_ref<const std::string&>().empty()) return;
    if (!text.empty()) text += ", ";
    text += prefix + value->get<std::string>();
  };
  add("git_revision", "git ");
  add("backend", "");
  add("date", "");
  return text;
}

// A context that is missing or not an object looks the same to callers as one without the key.
const json* contextMember(const json& top, const char* key) {
  const auto context = top.find("context");
  if (context == top.end() || !context->is_object()) return nullptr;
  return member(*context, key);
}

// A value of the wrong type reads as empty here, while contextNumber and contextWhole refuse the
// file for it.
std::string contextText(const json& top, const char* key) {
  const json* value = contextMember(top, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

std::optional<double> contextNumber(const json& top, const char* key, const std::string& path) {
  const json* value = contextMember(top, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) fail(path, std::string("context.") + key + " is not a number or null");
  return value->get<double>();
}

// As in optionalWhole, a number written with a fraction, even 8.0, is not whole.
std::optional<std::int64_t> contextWhole(const json& top, const char* key, const std::string& path) {
  const json* value = contextMember(top, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number_integer()) fail(path, std::string("context.") + key + " is not a whole number or null");
  return value->get<std::int64_t>();
}

// The fields that are there, joined by ", ", for a line that names what differs.
std::string joinedTexts(std::initializer_list<std::string> fields) {
  std::string text;
  for (const std::string& field : fields) {
    // Skipping before the separator is added keeps the list tidy: "host", "" and "8 cores" give
    // "host, 8 cores". Two runs that lack the same field thus still give equal texts.
    if (field.empty()) continue;
    if (!text.empty()) text += ", ";
    text += field;
  }
  return text;
}

// Without a stopping object there is no limit to report, but a max_noise that is neither a number
// nor null is an error.
std::optional<double> stoppingMaxNoise(const json& top, const std::string& path) {
  const auto stopping = top.find("stopping");
  if (stopping == top.end() || !stopping->is_object()) return std::nullopt;
  const json* value = member(*stopping, "max_noise");
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) fail(path, "stopping.max_noise is not a number or null");
  return value->get<double>();
}

// Gathers what noisyReason needs to judge whether two runs may be compared. It takes points that
// are already read, because the thread count and the noise figures are derived from them and not
// from the context.
RunConditions conditionsOf(const json& top, const std::vector<ResultPoint>& points, const std::string& path) {
  const std::optional<std::int64_t> cores = contextWhole(top, "cores", path);
  const json* gpu = contextMember(top, "gpu");
  // The contains check must come before the lookup, since operator[] on a const object is
  // undefined for a missing key. Without a name the text stays empty and joinedTexts drops it.
  const std::string gpuName = gpu != nullptr && gpu->is_object() && gpu->contains("name") && (*gpu)["name"].is_string()
                                  ? (*gpu)["name"].get<std::string>()
                                  : "";
  const std::string flags = contextText(top, "compiler_flags");
  RunConditions conditions{
      .machine = joinedTexts({contextText(top, "host_name"), contextText(top, "cpu_model"),
                              cores ? std::to_string(*cores) + " cores" : "", gpuName}),
      .build = joinedTexts({contextText(top, "backend"), contextText(top, "compiler"), contextText(top, "build_type"),
                            flags.empty() ? "" : "flags \"" + flags + "\""}),
      .revision = contextText(top, "git_revision"),
      .threads = contextWhole(top, "threads", path),
      .cores = cores,
      .loadStart = contextNumber(top, "load_average_start", path),
      .loadEnd = contextNumber(top, "load_average_end", path),
      .maxNoise = stoppingMaxNoise(top, path),
      .ownThreads = 1,
      .pointNoise = {}};
  // ownThreads ends as the largest thread count of the points, never below 1, with a point that
  // gives none counted as 1: points with 4, null and 15 threads give 15. pointNoise gets one entry
  // per point, in the points' order.
  for (const ResultPoint& point : points) {
    conditions.ownThreads = std::max(conditions.ownThreads, point.identity.threads.value_or(1));
    conditions.pointNoise.push_back(summarize(point.samplesMs).noise);
  }
  return conditions;
}

std::string formatRatio(double ratio) {
  // comparePoint yields infinity when the base median is 0 and the new one is not.
  if (std::isinf(ratio)) return "inf";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.3f", ratio);
  return buffer;
}

std::string formatP(double p) {
  char buffer[48];
  // Four decimals would show a very small p as 0.0000, so below 0.001 the form changes: 0.0123
  // stays 0.0123, while 0.0004 becomes 4.0e-04.
  std::snprintf(buffer, sizeof buffer, p >= 0.001 ? "%.4f" : "%.1e", p);
  return buffer;
}

// Expects two points of one identity, each with at least one sample. The ratio is set before any
// early return, so it is reported even when no test is run, and the verdict stays SAME unless a
// later branch changes it.
PointComparison comparePoint(const ResultPoint& base, const ResultPoint& newer, const CompareSettings& settings) {
  PointComparison result{.identity = base.identity,
                         .base = summarize(base.samplesMs),
                         .newer = summarize(newer.samplesMs),
                         .ratio = std::nullopt,
                         .pValue = std::nullopt,
                         .verdict = Verdict::same,
                         .note = ""};
  const double baseMedian = result.base->median;
  const double newMedian = result.newer->median;
  // Avoids a division by zero. From 0 to 2 ms is infinite, which is past any threshold, while 0
  // against 0 counts as unchanged with a ratio of 1.
  if (baseMedian > 0.0) {
    result.ratio = newMedian / baseMedian;
  } else {
    result.ratio = newMedian > 0.0 ? std::numeric_limits<double>::infinity() : 1.0;
  }
  const std::size_t baseCount = base.samplesMs.size();
  const std::size_t newCount = newer.samplesMs.size();
  // One short side is enough to skip the test: 2 base and 10 new samples leave pValue empty and
  // the verdict SAME, with the counts in the note.
  if (baseCount < kMinSamplesForTest || newCount < kMinSamplesForTest) {
    result.note = "too few samples to test: " + std::to_string(baseCount) + " base, " + std::to_string(newCount) +
                  " new, " + std::to_string(kMinSamplesForTest) + " a side needed";
    return result;
  }
  const double p = mannWhitneyU(base.samplesMs, newer.samplesMs).pValue;
  result.pValue = p;
  const double ratio = *result.ratio;
  const bool significant = p < settings.alpha;
  // A verdict needs both a significant test and a large enough change. With a threshold of 0.05,
  // medians of 10 and 11 ms give 1.1 and SLOWER if p is below alpha, and 10 and 9 ms give 0.9 and
  // FASTER. At 10 and 10.4 ms the point stays SAME even when significant, and the note says so.
  if (significant && ratio > 1.0 + settings.threshold) {
    result.verdict = Verdict::slower;
  } else if (significant && ratio < 1.0 - settings.threshold) {
    result.verdict = Verdict::faster;
  } else if (significant) {
    result.note = "significant, but within the threshold";
  } else if (smallestExactPValue(baseCount, newCount) >= settings.alpha) {
    // Asked before the plain "not significant", because here the sample counts are the cause.
    // Without ties, 3 against 3 samples give at best 2 / C(6, 3) = 0.1, which cannot pass an alpha
    // of 0.05; 4 against 4 give 2 / 70, about 0.029, and can.
    result.note = "too few samples to reach p < " + shortest(settings.alpha);
  } else if (std::abs(ratio - 1.0) > settings.threshold) {
    // Only a median that moved past the threshold earns this note. A small change that is also not
    // significant is a plain SAME with an empty note.
    result.note = "not significant";
  }
  return result;
}

void checkSettings(const CompareSettings& settings) {
  // Each check negates the valid range instead of testing for the bad one, so that NaN, for which
  // every comparison is false, is refused too. A NaN alpha would otherwise make no point
  // significant.
  if (!(settings.alpha > 0.0 && settings.alpha < 1.0)) {
    throw std::invalid_argument("alpha must be above 0 and below 1, not " + shortest(settings.alpha));
  }
  if (!(std::isfinite(settings.threshold) && settings.threshold >= 0.0)) {
    throw std::invalid_argument("the threshold must be a finite number of 0 or more, not " +
                                shortest(settings.threshold));
  }
  const std::optional<double> maxNoise = settings.noise.maxNoise;
  // An unset noise limit is valid, and noisyRuleText then refers to the limit of the run itself. A
  // limit that is set must be above 0, unlike the load limit, which may be 0.
  if (maxNoise && !(std::isfinite(*maxNoise) && *maxNoise > 0.0)) {
    throw std::invalid_argument("the noise limit must be a finite number above 0, not " + shortest(*maxNoise));
  }
  const double maxLoad = settings.noise.maxLoadPerCore;
  if (!(std::isfinite(maxLoad) && maxLoad >= 0.0)) {
    throw std::invalid_argument("the load limit must be a finite number of 0 or more, not " + shortest(maxLoad));
  }
}

// The test's figures stay to be read; the verdict and its note do not, since
// the conditions, not the code, may have made the difference.
void markNoisy(PointComparison& point) {
  // This replaces SLOWER as well, so a noisy point does not count towards the result of
  // writeComparison.
  point.verdict = Verdict::noisy;
  point.note.clear();
}

// The rule's second line: what makes every point NOISY.
std::string noisyRuleText(const NoiseLimits& limits) {
  // The limit is kept as a fraction and shown as a percentage: 0.05 reads "5 %".
  const std::string noise =
      limits.maxNoise ? shortest(*limits.maxNoise * 100.0) + " %" : "the --max-noise its run was timed with";
  return "NOISY instead, for every point, when a point's noise passes " + noise +
         ", a run's 1-minute load per core passes " + shortest(limits.maxLoadPerCore) +
         " at its start or end (less its own threads at the end), or the runs' " +
         (limits.acrossRevisions ? "machine, build or threads" : "machine, build, revision or threads") + " differ\n";
}

}  // namespace

std::string describe(const PointIdentity& identity) {
  std::string text = identity.scorer;
  // Peaks are shown only behind a count, with "?" for an unknown one: 4096 and 128 give 4096x128,
  // 4096 alone gives 4096, 128 peaks alone give ?x128. With neither, the name is left out too.
  const auto sizes = [&](const char* name, const std::optional<std::int64_t>& count,
                         const std::optional<std::int64_t>& peaks) {
    if (!count && !peaks) return;
    text += std::string(" ") + name + "=" + (count ? std::to_string(*count) : "?");
    if (peaks) text += "x" + std::to_string(*peaks);
  };
  sizes("spectra", identity.spectra, identity.spectrumPeaks);
  sizes("peptides", identity.peptides, identity.peptidePeaks);
  if (identity.tolerance) text += " tol=" + shortest(*identity.tolerance);
  if (identity.threads) text += " threads=" + std::to_string(*identity.threads);
  if (identity.spectraFile) text += " spectra_file=" + *identity.spectraFile;
  if (identity.peptidesFile) text += " peptides_file=" + *identity.peptidesFile;
  return text;
}

// Any problem throws, so a caller gets a complete file or none.
ResultFile readResultFile(const std::string& path) {
  const json top = parseJson(path);
  if (!top.is_object()) fail(path, "the top level is not an object");
  const auto points = top.find("points");
  if (points == top.end() || !points->is_array()) fail(path, "has no \"points\" array");

  ResultFile file{.path = path, .context = contextOf(top), .conditions = {}, .points = {}};
  file.points.reserve(points->size());
  for (std::size_t index = 0; index < points->size(); ++index) {
    const json& point = (*points)[index];
    if (!point.is_object()) fail(path, placeOf(index, "") + " is not an object");
    ResultPoint read{.identity = identityOf(point, index, path), .samplesMs = samplesOf(point, index, path)};
    // compareResults takes the first point with an equal identity, so a second one would be passed
    // over; such a file is refused. Two nulls are equal, so points that both lack a thread count
    // and agree in the rest are one point.
    for (std::size_t earlier = 0; earlier < file.points.size(); ++earlier) {
      if (file.points[earlier].identity == read.identity) {
        fail(path,
             placeOf(earlier, "") + " and " + placeOf(index, "") + " are one point (" + describe(read.identity) + ")");
      }
    }
    file.points.push_back(std::move(read));
  }
  // Has to follow the loop, as it works on the finished points.
  file.conditions = conditionsOf(top, file.points, path);
  return file;
}

std::string_view verdictName(Verdict verdict) {
  // There is no default case, which lets a compiler warn when a new verdict has no name. The names
  // go into the JSON output too, so changing one affects whatever reads it. The "?" below is for a
  // value outside the enumeration.
  switch (verdict) {
    case Verdict::same: return "SAME";
    case Verdict::faster: return "FASTER";
    case Verdict::slower: return "SLOWER";
    case Verdict::noisy: return "NOISY";
    case Verdict::onlyInBase: return "only in base";
    case Verdict::onlyInNew: return "only in new";
  }
  return "?";
}

Comparison compareResults(const ResultFile& base, const ResultFile& newer, const CompareSettings& settings) {
  // Runs before any comparison, so bad settings throw even when the files have no point in common.
  checkSettings(settings);
  Comparison comparison{.basePath = base.path,
                        .baseContext = base.context,
                        .newPath = newer.path,
                        .newContext = newer.context,
                        .settings = settings,
                        .noisyReason = noisyReason(base.conditions, newer.conditions, settings.noise),
                        .points = {}};
  // Gives a pointer into the file's points, or null when none has the same identity. Both loops
  // below use it, one in each direction.
  const auto find = [](const ResultFile& file, const PointIdentity& identity) -> const ResultPoint* {
    const auto found = std::find_if(file.points.begin(), file.points.end(),
                                    [&](const ResultPoint& point) { return point.identity == identity; });
    return found == file.points.end() ? nullptr : &*found;
  };
  for (const ResultPoint& point : base.points) {
    if (const ResultPoint* match = find(newer, point.identity)) {
      comparison.points.push_back(comparePoint(point, *match, settings));
      // One reason covers the two runs as a whole, so it applies to every matched pair. Marking
      // comes after the comparison, which keeps ratio and p-value in the result.
      if (!comparison.noisyReason.empty()) markNoisy(comparison.points.back());
    } else {
      comparison.points.push_back(PointComparison{.identity = point.identity,
                                                  .base = summarize(point.samplesMs),
                                                  .newer = std::nullopt,
                                                  .ratio = std::nullopt,
                                                  .pValue = std::nullopt,
                                                  .verdict = Verdict::onlyInBase,
                                                  .note = ""});
    }
  }
  // A second pass adds what the first could not see. Pairs are already in the list and are
  // skipped, so each identity appears once. Points from one file alone are not marked noisy, since
  // nothing was compared.
  for (const ResultPoint& point : newer.points) {
    if (find(base, point.identity) != nullptr) continue;
    comparison.points.push_back(PointComparison{.identity = point.identity,
                                                .base = std::nullopt,
                                                .newer = summarize(point.samplesMs),
                                                .ratio = std::nullopt,
                                                .pValue = std::nullopt,
                                                .verdict = Verdict::onlyInNew,
                                                .note = ""});
  }
  return comparison;
}

// Builds all rows as text first, because the column widths depend on the longest entry and must be
// known before the first row is printed.
bool writeComparison(std::ostream& out, const Comparison& comparison) {
  const auto fileLine = [&](const char* label, const std::string& path, const std::string& context) {
    out << label << path;
    if (!context.empty()) out << " (" << context << ")";
    out << '\n';
  };
  fileLine("base: ", comparison.basePath, comparison.baseContext);
  fileLine("new:  ", comparison.newPath, comparison.newContext);
  out << "SLOWER or FASTER: Mann-Whitney U test p < " << shortest(comparison.settings.alpha)
      << " (two-sided) and the median changed by more than " << shortest(comparison.settings.threshold * 100.0)
      << " %; else SAME\n"
      << noisyRuleText(comparison.settings.noise);
  if (!comparison.noisyReason.empty()) out << "NOISY: " << comparison.noisyReason << '\n';
  out << '\n';

  struct Row {
    std::string point, baseMs, newMs, ratio, p, verdict;
  };
  std::vector<Row> rows;
  // The headings are an ordinary row, so they count towards the widths and line up with the
  // figures.
  rows.push_back({"point", "base ms", "new ms", "ratio", "p", "verdict"});
  std::size_t slower = 0;
  std::size_t faster = 0;
  std::size_t same = 0;
  std::size_t noisy = 0;
  std::size_t onlyBase = 0;
  std::size_t onlyNew = 0;
  for (const PointComparison& point : comparison.points) {
    std::string verdict(verdictName(point.verdict));
    if (!point.note.empty()) verdict += " (" + point.note + ")";
    // A dash stands for a figure that does not exist: the median of the absent side, or the ratio
    // and p-value of a point without a partner.
    rows.push_back({describe(point.identity), point.base ? formatMilliseconds(point.base->median) : "-",
                    point.newer ? formatMilliseconds(point.newer->median) : "-",
                    point.ratio ? formatRatio(*point.ratio) : "-", point.pValue ? formatP(*point.pValue) : "-",
                    verdict});
    switch (point.verdict) {
      case Verdict::slower: ++slower; break;
      case Verdict::faster: ++faster; break;
      case Verdict::same: ++same; break;
      case Verdict::noisy: ++noisy; break;
      case Verdict::onlyInBase: ++onlyBase; break;
      case Verdict::onlyInNew: ++onlyNew; break;
    }
  }
  std::size_t pointWidth = 0;
  std::size_t numberWidth = 0;
  for (const Row& row : rows) {
    // size() counts bytes, so text outside ASCII is padded by its encoded length. The four number
    // columns share one width; the verdict comes last and needs none.
    pointWidth = std::max(pointWidth, row.point.size());
    numberWidth = std::max({numberWidth, row.baseMs.size(), row.newMs.size(), row.ratio.size(), row.p.size()});
  }
  for (const Row& row : rows) {
    // std::left and std::right stay in force until changed, so the switch back is needed for the
    // numbers. setw holds for one output only and is therefore repeated for each.
    out << std::left << std::setw(static_cast<int>(pointWidth)) << row.point << std::right;
    for (const std::string* number : {&row.baseMs, &row.newMs, &row.ratio, &row.p}) {
      out << "  " << std::setw(static_cast<int>(numberWidth)) << *number;
    }
    out << "  " << row.verdict << '\n';
  }
  // The total leaves out points found in one file alone: 2 slower, 1 faster, 3 same, 0 noisy and 4
  // only in base read as 6 compared.
  out << '\n'
      << slower + faster + same + noisy << " compared: " << slower << " slower, " << faster << " faster, " << same
      << " same, " << noisy << " noisy; " << onlyBase << " only in base, " << onlyNew << " only in new\n";
  return slower > 0;
}

namespace {

// Keys in the order a reader expects, not sorted.
using OrderedJson = nlohmann::ordered_json;

template <typename T>
OrderedJson orNull(const std::optional<T>& value) {
  // Both branches are built as OrderedJson because the conditional operator needs one common type.
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// The keys are the ones identityOf reads, so a change to one belongs in the other as well. A list
// made up of pairs that start with a string becomes an object, not an array.
OrderedJson identityJson(const PointIdentity& identity) {
  return {{"scorer", identity.scorer},
          {"spectra", orNull(identity.spectra)},
          {"spectrum_peaks", orNull(identity.spectrumPeaks)},
          {"peptides", orNull(identity.peptides)},
          {"peptide_peaks", orNull(identity.peptidePeaks)},
          {"tolerance", orNull(identity.tolerance)},
          {"threads", orNull(identity.threads)},
          {"spectra_file", orNull(identity.spectraFile)},
          {"peptides_file", orNull(identity.peptidesFile)}};
}

OrderedJson medianOf(const std::optional<SampleStatistics>& statistics) {
  return statistics ? OrderedJson(statistics->median) : OrderedJson(nullptr);
}

}  // namespace

void writeComparisonJson(std::ostream& out, const Comparison& comparison) {
  // A default OrderedJson is null, so without array() a comparison with no points would be written
  // as null instead of [].
  OrderedJson points = OrderedJson::array();
  for (const PointComparison& point : comparison.points) {
    // Figures are written unrounded, unlike in the table. JSON has no infinity, so the library
    // writes an infinite ratio as null.
    points.push_back({{"identity", identityJson(point.identity)},
                      {"base_median_ms", medianOf(point.base)},
                      {"new_median_ms", medianOf(point.newer)},
                      {"ratio", orNull(point.ratio)},
                      {"p_value", orNull(point.pValue)},
                      {"verdict", verdictName(point.verdict)},
                      {"note", point.note}});
  }
  // The threshold goes out as the fraction it is, 0.05, where the table shows 5 %. An empty
  // noisyReason becomes null, so a script can test for it directly.
  const OrderedJson document = {
      {"base", {{"path", comparison.basePath}, {"context", comparison.baseContext}}},
      {"new", {{"path", comparison.newPath}, {"context", comparison.newContext}}},
      {"threshold", comparison.settings.threshold},
      {"alpha", comparison.settings.alpha},
      {"noisy_reason", comparison.noisyReason.empty() ? OrderedJson(nullptr) : OrderedJson(comparison.noisyReason)},
      {"points", points}};
  out << document.dump(2) << '\n';
}

}  // namespace harness
