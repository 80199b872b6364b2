/*
 * Writes a finished bench as a table, CSV, Markdown or JSON. The three text formats share one
 * path: figuresOf derives the rates, rowOf turns a point into strings in the order of kColumns,
 * and writeContextLines puts the context ahead of them with a prefix that suits the format. JSON
 * is built from the same figures but keeps numbers unrounded, writes null for missing values and
 * adds the raw samples. Statistics and rates are computed from the stored samples at the time of
 * writing.
 */
#include "tools/score_kernels/bench_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/statistics.h"
#include "platform/memory_budget.h"

namespace score_kernels {
namespace {

using json = nlohmann::ordered_json;

// The format must hold one conversion for a double; text beyond 63 characters is cut. The default
// keeps four significant digits: 1234.56 becomes 1235 and 123456 becomes 1.235e+05.
std::string number(double value, const char* format = "%.4g") {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

// writeCsv recognizes a missing value by this dash, so the two must change together.
std::string optionalNumber(const std::optional<double>& value, const char* format = "%.4g") {
  return value ? number(*value, format) : "-";
}

std::string optionalWhole(const std::optional<int>& value) { return value ? std::to_string(*value) : "-"; }

// Takes the span in milliseconds: 5000 pairs in 20 ms are 250000 a second. A span of zero gives 0
// instead of a division by zero.
double perSecond(double count, double milliseconds) {
  return milliseconds > 0.0 ? count / (milliseconds / 1000.0) : 0.0;
}

// Every figure of a point, in the order the text formats show them.
struct PointFigures {
  harness::SampleStatistics stats{};
  double pairsPerSecond = 0.0;
  std::optional<double> stepsPerSecond;
  std::optional<double> deviceBytesPerSecond;
};

// Rates rest on the median span, which a single slow sample hardly moves.
PointFigures figuresOf(const PointResult& point) {
  PointFigures figures;
  figures.stats = harness::summarize(point.samples.milliseconds);
  const double median = figures.stats.median;
  figures.pairsPerSecond = perSecond(static_cast<double>(point.work.pairs), median);
  if (point.work.mergeSteps) figures.stepsPerSecond = perSecond(static_cast<double>(*point.work.mergeSteps), median);
  // The download count decides whether there is a device rate, and both directions are added into
  // it. Host points set neither count, so their rate stays empty.
  if (point.work.bytesFromDevice) {
    const double bytes = static_cast<double>(point.work.bytesToDevice.value_or(0) + *point.work.bytesFromDevice);
    figures.deviceBytesPerSecond = perSecond(bytes, median);
  }
  return figures;
}

// The header of the text formats. rowOf must return as many cells in the same order, since
// writeTable uses a cell's position to index the widths made from this list.
const std::vector<std::string> kColumns = {
    "scorer",  "spectra", "spectrum_peaks", "peptides",      "peptide_peaks", "tolerance",
    "threads", "samples", "median_ms",      "mean_ms",       "min_ms",        "max_ms",
    "noise_%", "stopped", "pairs/s",        "merge_steps/s", "device_bytes/s"};

std::vector<std::string> rowOf(const PointResult& result) {
  const BenchPoint& p = result.point;
  const PointFigures f = figuresOf(result);
  // Cells are already rounded for reading here; noise turns from a fraction into a percentage, so
  // 0.0123 becomes 1.23.
  return {std::string(p.scorer.name),
          std::to_string(p.spectra),
          std::to_string(p.spectrumPeaks),
          std::to_string(p.peptides),
          optionalWhole(p.peptidePeaks),
          optionalNumber(p.tolerance, "%g"),
          optionalWhole(p.threads),
          std::to_string(f.stats.count),
          harness::formatMilliseconds(f.stats.median),
          harness::formatMilliseconds(f.stats.mean),
          harness::formatMilliseconds(f.stats.min),
          harness::formatMilliseconds(f.stats.max),
          number(f.stats.noise * 100.0, "%.2f"),
          std::string(harness::stopReasonName(result.samples.reason)),
          number(f.pairsPerSecond, "%.3g"),
          optionalNumber(f.stepsPerSecond, "%.3g"),
          optionalNumber(f.deviceBytesPerSecond, "%.3g")};
}

std::string gpuText(const BenchContext& context) {
  // A missing GPU has two readings: the host backend has none to ask, while for another backend it
  // means that no device answered.
  if (!context.gpu) return context.backend == "host" ? "no GPU in this build" : "no GPU answered";
  return context.gpu->name + ", compute capability " + context.gpu->computeCapability + ", driver " +
         context.gpu->driverVersion + ", runtime " + context.gpu->runtimeVersion;
}

std::string loadText(const BenchContext& context) {
  return "1-minute load average " + optionalNumber(context.loadAverageStart, "%.2f") + " at the start, " +
         optionalNumber(context.loadAverageEnd, "%.2f") + " at the end";
}

std::string stoppingText(const harness::StoppingRule& rule) {
  // A fixed number of samples is described alone, without the noise and time limits.
  if (rule.repeat) return std::to_string(*rule.repeat) + " samples a point after one warm-up";
  return "until the noise is at most " + number(rule.maxNoise * 100.0, "%g") + " % after " +
         std::to_string(rule.minSamples) + " samples and " + number(rule.minTimeSeconds, "%g") + " s timed, or " +
         number(rule.timeoutSeconds, "%g") + " s have passed (then noisy or timeout)";
}

// The context as lines, each starting with `prefix`.
void writeContextLines(std::ostream& out, const BenchResult& result, const std::string& prefix) {
  const BenchContext& c = result.context;
  out << prefix << "date: " << c.date << '\n'
      << prefix << "host: " << c.hostName << ", " << c.cpuModel << ", "
      << counted(static_cast<std::uint64_t>(c.cores), "core") << ", "
      << platform::describeBytes(static_cast<double>(c.memoryBytes)) << '\n'
      << prefix << "load: " << loadText(c) << '\n'
      << prefix << "backend: " << c.backend << " (" << gpuText(c) << "), "
      << counted(static_cast<std::uint64_t>(c.threads), "thread") << "\n"
      << prefix << "build: " << c.compiler << ", " << c.buildType << ", flags \"" << c.compilerFlags << "\", score "
      << c.version << " at " << c.gitRevision << '\n'
      << prefix << "seed: " << c.seed << '\n'
      << prefix << "stopping: " << stoppingText(result.stopping) << '\n'
      << prefix << "command: " << c.commandLine << '\n';
}

void writeTable(std::ostream& out, const BenchResult& result) {
  writeContextLines(out, result, "");
  // The header goes in as the first row, so that its names count towards the column widths too.
  std::vector<std::vector<std::string>> rows{kColumns};
  for (const PointResult& point : result.points) rows.push_back(rowOf(point));
  std::vector<std::size_t> widths(kColumns.size(), 0);
  // All rows are measured before the first is written, because a later row may hold the widest
  // cell.
  for (const auto& row : rows) {
    for (std::size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k > 0) line += "  ";
      // Pads on the right: in a column 7 wide, a cell of 3 characters gets 4 blanks.
      line += row[k] + std::string(widths[k] - row[k].size(), ' ');
    }
    // Drops the padding of the last column, so that no line ends in blanks.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
}

void writeCsv(std::ostream& out, const BenchResult& result) {
  // The # sets the context apart from the data, for readers that can skip such lines as comments.
  writeContextLines(out, result, "# ");
  auto writeRow = [&out](const std::vector<std::string>& row) {
    // A cell that is just a dash becomes an empty field, so that numeric columns hold no text for
    // missing values. A negative number is not affected, as the whole cell is compared.
    for (std::size_t k = 0; k < row.size(); ++k) out << (k > 0 ? "," : "") << (row[k] == "-" ? "" : row[k]);
    out << '\n';
  };
  writeRow(kColumns);
  for (const PointResult& point : result.points) writeRow(rowOf(point));
}

void writeMarkdown(std::ostream& out, const BenchResult& result) {
  writeContextLines(out, result, "- ");
  // The prefix makes the context a Markdown list, and this blank line separates it from the table.
  out << '\n';
  auto writeRow = [&out](const std::vector<std::string>& row) {
    out << '|';
    for (const std::string& cell : row) out << ' ' << cell << " |";
    out << '\n';
  };
  writeRow(kColumns);
  out << '|';
  // Markdown takes the rows for a table only with this separator under the header, one cell for
  // each column.
  for (std::size_t k = 0; k < kColumns.size(); ++k) out << "---|";
  out << '\n';
  for (const PointResult& point : result.points) writeRow(rowOf(point));
}

template <class T>
json orNull(const std::optional<T>& value) {
  // Both branches are made json, as the conditional needs one common type.
  return value ? json(*value) : json(nullptr);
}

json contextJson(const BenchResult& result) {
  const BenchContext& c = result.context;
  // Stays null without a GPU, so that the key is present in every report.
  json gpu = nullptr;
  if (c.gpu) {
    gpu = {{"name", c.gpu->name},
           {"compute_capability", c.gpu->computeCapability},
           {"driver_version", c.gpu->driverVersion},
           {"runtime_version", c.gpu->runtimeVersion}};
  }
  // A braced list of pairs that each start with a string becomes a JSON object, and ordered_json
  // keeps the keys in the order written here.
  return {{"date", c.date},
          {"host_name", c.hostName},
          {"cpu_model", c.cpuModel},
          {"cores", c.cores},
          {"threads", c.threads},
          {"memory_bytes", c.memoryBytes},
          {"load_average_start", orNull(c.loadAverageStart)},
          {"load_average_end", orNull(c.loadAverageEnd)},
          {"backend", c.backend},
          {"gpu", gpu},
          {"compiler", c.compiler},
          {"compiler_flags", c.compilerFlags},
          {"build_type", c.buildType},
          {"version", c.version},
          {"git_revision", c.gitRevision},
          {"seed", c.seed},
          {"command_line", c.commandLine}};
}

// Noise stays a fraction here, unlike the noise_% column of the text formats. The raw samples go
// along, so that a reader can compute other statistics from them.
json pointJson(const PointResult& result) {
  const BenchPoint& p = result.point;
  const PointFigures f = figuresOf(result);
  json point = {{"scorer", std::string(p.scorer.name)},
                {"spectra", p.spectra},
                {"spectrum_peaks", p.spectrumPeaks},
                {"peptides", p.peptides},
                {"peptide_peaks", orNull(p.peptidePeaks)},
                {"tolerance", orNull(p.tolerance)},
                {"threads", orNull(p.threads)},
                {"spectra_file", orNull(p.spectraPath)},
                {"peptides_file", orNull(p.peptidesPath)},
                {"samples_ms", result.samples.milliseconds},
                {"sample_count", f.stats.count},
                {"mean_ms", f.stats.mean},
                {"median_ms", f.stats.median},
                {"min_ms", f.stats.min},
                {"max_ms", f.stats.max},
                {"stddev_ms", f.stats.stddev},
                {"noise", f.stats.noise},
                {"stopped", std::string(harness::stopReasonName(result.samples.reason))},
                {"pairs", result.work.pairs},
                {"pairs_per_s", f.pairsPerSecond},
                {"merge_steps", orNull(result.work.mergeSteps)},
                {"merge_steps_per_s", orNull(f.stepsPerSecond)},
                {"bytes_to_device", orNull(result.work.bytesToDevice)},
                {"bytes_from_device", orNull(result.work.bytesFromDevice)},
                {"device_bytes_per_s", orNull(f.deviceBytesPerSecond)}};
  // Only the search kernels set this count; other points lack both keys instead of holding null.
  if (result.work.indexedPeptides) {
    point["indexed_peptides"] = *result.work.indexedPeptides;
    point["ranked_capacity"] = orNull(result.work.rankedCapacity);
  }
  return point;
}

void writeJson(std::ostream& out, const BenchResult& result) {
  const harness::StoppingRule& rule = result.stopping;
  // The points start as an explicit empty array, so that a bench without points still writes a
  // list and not null.
  json document = {{"context", contextJson(result)},
                   {"stopping",
                    {{"max_noise", rule.maxNoise},
                     {"min_samples", rule.minSamples},
                     {"min_time_s", rule.minTimeSeconds},
                     {"timeout_s", rule.timeoutSeconds},
                     {"repeat", orNull(rule.repeat)}}},
                   {"points", json::array()}};
  for (const PointResult& point : result.points) document["points"].push_back(pointJson(point));
  out << document.dump(2) << '\n';
}

}  // namespace

void writeBenchReport(std::ostream& out, const BenchResult& result, ReportFormat format) {
  // Without a default branch the compiler can warn when a format is added to the enum but not
  // here.
  switch (format) {
    case ReportFormat::table: writeTable(out, result); break;
    case ReportFormat::csv: writeCsv(out, result); break;
    case ReportFormat::markdown: writeMarkdown(out, result); break;
    case ReportFormat::json: writeJson(out, result); break;
  }
}

// Adds an s for every count but 1, zero included: 0 samples, 1 sample, 2 samples. It suits only
// nouns with a regular plural.
std::string counted(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace score_kernels
