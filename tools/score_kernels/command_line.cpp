/*
 * Turns the words typed after the program name into one Command, and holds the usage text.
 * parseCommandLine builds a CLI11 app whose subcommands write into option structs. What CLI11 does
 * not judge stays as text in RunArguments or BenchArguments, beside pointers to the options
 * themselves. After the parse, finishRun or finishBench looks up the scorers, refuses options they
 * do not read, parses the kept text and returns the completed options, while compare's options are
 * returned as CLI11 filled them. Bad input ends in an InputError, and a request for help is an
 * ordinary result.
 */
#include "tools/score_kernels/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/input_error.h"
#include "tools/score_kernels/number_tokens.h"
#include "tools/score_kernels/sweep.h"

namespace score_kernels {
namespace {

// Returns a copy of the scorer, or throws with the list of valid names, so callers need no check
// for an unknown name.
Scorer scorerNamed(const std::string& name) {
  if (auto scorer = findScorer(name)) return *scorer;
  throw platform::InputError("unknown scorer '" + name + "': choose " + scorerNameList());
}

// Goes by whether the option was typed, not by its value, so typing a default out loud is refused
// too: --tolerance 0.2 with a KSDP kernel throws, although 0.2 is what the option defaults to. The
// count is filled in by the parse, so this works only after it.
void refuseIf(bool applies, const Scorer& scorer, const CLI::Option* option, std::string_view reason) {
  if (applies && option->count() > 0) {
    throw platform::InputError(std::string(scorer.name) + " takes no " + option->get_name() + ": " +
                               std::string(reason));
  }
}

// These reasons complete the message of refuseIf, so each has to read on from "SCORER takes no
// --option: ".
constexpr std::string_view kFixedWindow = "the KSDP kernels match peaks within a fixed window of 0.5 either side";
constexpr std::string_view kSearchTolerance =
    "the search's fragment tolerance follows each spectrum's analyser, 0.5 Da for the generated ion-trap spectra";
constexpr std::string_view kSearchFragments = "a peptide's fragment masses follow from its residues";
// The most OpenMP threads a bench point may ask for.
constexpr int maxBenchThreads = 1024;

// Refused before its options are read: no option would make the peak-list files fit.
void refuseSearchKernelRun(const Scorer& scorer) {
  // Does nothing for the scorers that run can serve. It is called twice: by parseCommandLine
  // before the parse, when the scorer directly follows "run", and by finishRun for a scorer that
  // stood elsewhere among the arguments.
  if (!isSearchKernel(scorer)) return;
  const std::string name(scorer.name);
  throw platform::InputError(
      name + " scores real spectra against a protein database, not peak-list files: it runs under " +
      "score-search --device gpu, and score-kernels bench " + name + " times it on generated data");
}

// parseNumber also reads inf, -inf and nan, which --fill needs, so a value that must be finite
// takes this second test. The option's name is used for the message alone.
double finiteNumber(const std::string& text, std::string_view option) {
  const std::optional<double> number = parseNumber(text);
  if (!number || !std::isfinite(*number)) {
    throw platform::InputError(std::string(option) + " needs a finite number, not '" + text + "'");
  }
  return *number;
}

// The parts of run that finishRun completes. The numbers are kept as typed so that parseNumber
// reads them rather than CLI11, and the option pointers tell an option that was typed from one
// left out. The app owns the options, so the pointers are good only while it lives.
struct RunArguments {
  std::string scorer;
  std::string tolerance;
  std::string fill;
  CLI::Option* toleranceOption = nullptr;
  CLI::Option* blocksOption = nullptr;
  CLI::Option* fillOption = nullptr;
};

// CLI11 keeps references to the fields of options and raw and writes them during the parse, so
// both must outlive it and must not move in between.
CLI::App* addRun(CLI::App& app, RunOptions& options, RunArguments& raw) {
  CLI::App* run = app.add_subcommand("run", "scores two peak-list files");
  run->add_option("SCORER", raw.scorer, "the scorer")->required();
  // Checked after the scorer, so that a scorer run refuses says why first.
  run->add_option("--spectra", options.spectraPath, "the spectra's peak lists");
  run->add_option("--peptides", options.peptidesPath, "the peptides' peak lists");
  raw.toleranceOption = run->add_option("--tolerance", raw.tolerance, "peak mass tolerance");
  // The target is an optional, so leaving --blocks out keeps it empty, which is different from
  // typing 0: the range lets 0 through as a real block count.
  raw.blocksOption = run->add_option("--blocks", options.blocks, "blocks to launch")->check(CLI::Range(0, INT_MAX));
  raw.fillOption = run->add_option("--fill", raw.fill, "the score buffer's value before the launch");
  return run;
}

// The order decides which complaint a user sees when several apply: an unknown scorer, then a
// scorer that run refuses, then options the scorer does not read, then missing files, and
// malformed numbers last. For example, a KSDP kernel with --tolerance abc is told that it takes no
// --tolerance, not that abc is no number.
RunOptions finishRun(RunOptions options, const RunArguments& raw) {
  options.scorer = scorerNamed(raw.scorer);
  refuseSearchKernelRun(options.scorer);
  refuseIf(options.scorer.kind == ScorerKind::Ksdp, options.scorer, raw.toleranceOption, kFixedWindow);
  refuseIf(options.scorer.kind == ScorerKind::Host, options.scorer, raw.blocksOption,
           "the host scorer launches no kernel");
  refuseIf(options.scorer.kind == ScorerKind::Host, options.scorer, raw.fillOption,
           "the host scorer writes every score");
  if (options.spectraPath.empty()) throw platform::InputError("run needs --spectra FILE");
  if (options.peptidesPath.empty()) throw platform::InputError("run needs --peptides FILE");
  // Parsed only when typed, so that kDefaultTolerance stays otherwise.
  if (raw.toleranceOption->count() > 0) options.tolerance = finiteNumber(raw.tolerance, "--tolerance");
  if (raw.fillOption->count() > 0) {
    // Unlike the tolerance, the fill may be infinite or NaN, so finiteNumber would be too strict
    // here.
    const std::optional<double> fill = parseNumber(raw.fill);
    if (!fill) throw platform::InputError("--fill needs a number (a double, inf, -inf or nan), not '" + raw.fill + "'");
    options.fill = *fill;
  }
  return options;
}

// What CLI11 collects for bench before finishBench turns it into BenchOptions. An axis is text
// because it may be a list or a range such as 1024:65536:x2, and it stays empty when its option
// was not typed, which leaves the default in BenchOptions alone.
struct BenchArguments {
  std::vector<std::string> scorers;
  std::string spectrumCounts;
  std::string spectrumPeaks;
  std::string peptideCounts;
  std::string peptidePeaks;
  std::string tolerances;
  std::string threads;
  // In percent, as typed; finishBench divides it by 100 for the stopping rule.
  double maxNoisePercent = 0.5;
  bool csv = false;
  bool markdown = false;
  bool json = false;
  // The options that describe generated data, kept together so that addBench can bar each of them
  // beside --spectra.
  std::vector<CLI::Option*> sizeOptions;
  CLI::Option* tolerance = nullptr;
  CLI::Option* peptidePeaksOption = nullptr;
  CLI::Option* threadsOption = nullptr;
  CLI::Option* spectraFile = nullptr;
};

void addSizes(CLI::App* bench, BenchArguments& raw) {
  raw.sizeOptions = {
      bench->add_option("--spectrum-count", raw.spectrumCounts, "spectra: a list or range (default 4096)"),
      bench->add_option("--spectrum-peaks", raw.spectrumPeaks, "peaks per spectrum (default 128)"),
      bench->add_option("--peptide-count", raw.peptideCounts, "peptides (default 4096)"),
  };
  raw.peptidePeaksOption = bench->add_option("--peptide-peaks", raw.peptidePeaks, "peaks per peptide (default 32)");
  // Kept twice: in this list for the clash with --spectra, and under its own name for the checks
  // on the KSDP and search kernels. The tolerance and thread options stay out of the list, because
  // they apply to peak lists read from files as well.
  raw.sizeOptions.push_back(raw.peptidePeaksOption);
  raw.tolerance = bench->add_option("--tolerance", raw.tolerances, "peak mass tolerances (default 0.2)");
  raw.threadsOption = bench->add_option("--threads", raw.threads, "OpenMP threads: a list or range");
}

void addStopping(CLI::App* bench, BenchOptions& options, BenchArguments& raw) {
  // A reference and not a copy: CLI11 writes these fields during the parse, after this function
  // has returned, so they must be the ones inside options.
  harness::StoppingRule& rule = options.stopping;
  // Goes to raw rather than to the rule, since the rule holds a fraction and the option is a
  // percentage.
  bench->add_option("--max-noise", raw.maxNoisePercent, "relative noise to stop at, in percent")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  bench->add_option("--min-samples", rule.minSamples, "samples at least")
      ->check(CLI::Range(2, 1000000))
      ->capture_default_str();
  bench->add_option("--min-time", rule.minTimeSeconds, "timed seconds at least")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  bench->add_option("--timeout", rule.timeoutSeconds, "wall-clock seconds at most per point")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  bench->add_option("--repeat", rule.repeat, "a fixed number of samples instead")->check(CLI::Range(1, 1000000));
}

// Call before the parse, with options and raw that outlive it. addSizes has to run before the loop
// over sizeOptions, which would otherwise find an empty list and bar nothing.
CLI::App* addBench(CLI::App& app, BenchOptions& options, BenchArguments& raw) {
  CLI::App* bench = app.add_subcommand("bench", "times scorers on generated data or on files");
  bench->add_option("SCORER", raw.scorers, "one or more scorers")->required();
  addSizes(bench, raw);
  raw.spectraFile = bench->add_option("--spectra", options.spectraPath, "a spectra peak-list file to time");
  CLI::Option* peptidesFile = bench->add_option("--peptides", options.peptidesPath, "a peptides peak-list file");
  // needs works in one direction only, so it takes both calls to make either file without the
  // other an error.
  raw.spectraFile->needs(peptidesFile);
  peptidesFile->needs(raw.spectraFile);
  // The files fix the counts and the peaks, so a size typed beside them would have no meaning;
  // CLI11 then reports the clash.
  for (CLI::Option* size : raw.sizeOptions) raw.spectraFile->excludes(size);
  bench->add_option("--seed", options.seed, "the generated data's seed")->capture_default_str();
  addStopping(bench, options, raw);
  CLI::Option* csv = bench->add_flag("--csv", raw.csv, "comma-separated values");
  CLI::Option* markdown = bench->add_flag("--md", raw.markdown, "a markdown table");
  CLI::Option* json = bench->add_flag("--json", raw.json, "JSON with every sample");
  // The three exclusions cover every pair of formats, so at most one of the flags is set when
  // finishBench picks the format.
  csv->excludes(markdown)->excludes(json);
  markdown->excludes(json);
  bench->add_option("--out", options.outPath, "write the results to FILE, whole or not at all");
  return bench;
}

// The KSDP kernels take one peak count for both sets, so --peptide-peaks can only repeat it.
void checkKsdpPeaks(const BenchOptions& options, const BenchArguments& raw) {
  // Compares the whole axes, defaults included, so it must run after the sweeps are parsed. With
  // --spectrum-peaks left at 128, --peptide-peaks 128 passes and --peptide-peaks 64 throws. One
  // KSDP kernel among several scorers is enough for the check to apply.
  for (const Scorer& scorer : options.scorers) {
    if (scorer.kind != ScorerKind::Ksdp || raw.peptidePeaksOption->count() == 0) continue;
    if (options.peptidePeaks != options.spectrumPeaks) {
      throw platform::InputError(std::string(scorer.name) + " takes one peak count for spectra and peptides, set by " +
                                 "--spectrum-peaks (" + sweepText(options.spectrumPeaks) + "); --peptide-peaks " +
                                 sweepText(options.peptidePeaks) + " must equal it or be left out");
    }
  }
}

// An option no chosen scorer reads is a mistake; one that some read is an axis for those.
// libgomp fails inside its own code long before INT_MAX threads; a bench
// point beyond a few per core measures only the scheduler.
void refuseTooManyThreads(const std::vector<int>& threads) {
  // The limit itself is allowed: 1024 passes and 1025 throws. The message names the first count in
  // the list that is too high.
  for (const int count : threads) {
    if (count > maxBenchThreads) {
      throw platform::InputError("--threads: " + std::to_string(count) + " is above the limit of " +
                                 std::to_string(maxBenchThreads) + " threads");
    }
  }
}

// Only a bench of a single scorer is checked here. With several, say SDP beside a KSDP kernel,
// --tolerance is accepted because SDP reads it.
void refuseUnread(const BenchOptions& options, const BenchArguments& raw) {
  if (options.scorers.size() != 1) return;
  const Scorer& scorer = options.scorers.front();
  refuseIf(scorer.kind == ScorerKind::Ksdp, scorer, raw.tolerance, kFixedWindow);
  refuseIf(isSearchKernel(scorer), scorer, raw.tolerance, kSearchTolerance);
  refuseIf(isSearchKernel(scorer), scorer, raw.peptidePeaksOption, kSearchFragments);
  refuseIf(isSearchKernel(scorer), scorer, raw.spectraFile, "it times a generated search, not peak lists");
}

// Works on its own copy of the options and must run while the CLI11 app lives, since raw points at
// the app's options. The sweeps come first because the later checks compare parsed values:
// checkKsdpPeaks needs both peak axes, with the defaults in place of those not typed.
BenchOptions finishBench(BenchOptions options, const BenchArguments& raw) {
  for (const std::string& name : raw.scorers) options.scorers.push_back(scorerNamed(name));
  // The last argument is the smallest value the sweep accepts: counts start at 1, while a peak
  // count may be 0, which stands for empty lists.
  if (!raw.spectrumCounts.empty()) options.spectrumCounts = parseWholeSweep(raw.spectrumCounts, "--spectrum-count", 1);
  if (!raw.spectrumPeaks.empty()) options.spectrumPeaks = parseWholeSweep(raw.spectrumPeaks, "--spectrum-peaks", 0);
  if (!raw.peptideCounts.empty()) options.peptideCounts = parseWholeSweep(raw.peptideCounts, "--peptide-count", 1);
  if (!raw.peptidePeaks.empty()) options.peptidePeaks = parseWholeSweep(raw.peptidePeaks, "--peptide-peaks", 0);
  if (!raw.tolerances.empty()) options.tolerances = parseNumberSweep(raw.tolerances, "--tolerance");
  if (!raw.threads.empty()) {
    options.threads = parseWholeSweep(raw.threads, "--threads", 1);
    refuseTooManyThreads(options.threads);
  }
  // Goes before checkKsdpPeaks, so an option the scorer does not read at all is reported ahead of
  // a disagreement between values.
  refuseUnread(options, raw);
  checkKsdpPeaks(options, raw);
  // Applies to any number of scorers, unlike refuseUnread: one search kernel among others is
  // enough to refuse the files, because the files replace the generated data for the whole bench.
  if (options.spectraPath) {
    for (const Scorer& scorer : options.scorers) {
      if (isSearchKernel(scorer)) {
        throw platform::InputError(std::string(scorer.name) +
                                   " takes no --spectra: it times a generated search, not peak lists");
      }
    }
  }
  // From percent to fraction: the default 0.5 becomes 0.005. This sets the rule's limit on every
  // bench, typed or not, so the default that counts is the one in BenchArguments.
  options.stopping.maxNoise = raw.maxNoisePercent / 100.0;
  if (raw.csv) options.format = ReportFormat::csv;
  if (raw.markdown) options.format = ReportFormat::markdown;
  if (raw.json) options.format = ReportFormat::json;
  return options;
}

// Fills CompareOptions directly and has no finishing step. The range checks here let a NaN
// through, so compareCommand tests the values again before it uses them.
CLI::App* addCompare(CLI::App& app, CompareOptions& options) {
  CLI::App* compare = app.add_subcommand("compare", "compares two bench results");
  compare->add_option("BASE", options.basePath, "the base result (JSON)")->required();
  compare->add_option("NEW", options.newPath, "the new result (JSON)")->required();
  compare->add_option("--threshold", options.threshold, "relative change below which a point is SAME")
      ->check(CLI::Range(0.0, 10.0))
      ->capture_default_str();
  compare->add_option("--alpha", options.alpha, "significance level of the Mann-Whitney U test")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  // No default is captured, because an empty value has a meaning of its own: each run is then held
  // to the noise limit it was timed with.
  compare->add_option("--max-noise", options.maxNoisePercent, "a point's noise in percent past which all are NOISY")
      ->check(CLI::PositiveNumber);
  compare->add_option("--max-load", options.maxLoad, "a run's load per core past which all points are NOISY")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  compare->add_flag("--across-revisions", options.acrossRevisions, "two git revisions may be compared");
  compare->add_flag("--strict", options.strict, "NOISY is exit status 3");
  compare->add_option("--json", options.jsonPath, "also write the comparison as JSON here (for plot_bench.py)");
  return compare;
}

// Puts the program's name back in front, since the arguments start after it: "bench" and "SDP"
// give "score-kernels bench SDP".
std::string joined(const std::vector<std::string>& arguments) {
  std::string text = "score-kernels";
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

// "KSDP_B at most 200, KSDP_2 at most 200", from the kernels' own limits.
std::string peakLimitsText() {
  std::string limits;
  for (const Scorer& scorer : allScorers()) {
    // A maxPeaks of 0 means that the kernel has no limit, so it is left out. The kind is tested
    // first because ksdp is read only for the KSDP kernels.
    if (scorer.kind != ScorerKind::Ksdp || scorer.ksdp->maxPeaks == 0) continue;
    limits +=
        (limits.empty() ? "" : ", ") + std::string(scorer.name) + " at most " + std::to_string(scorer.ksdp->maxPeaks);
  }
  return limits.empty() ? "any nPeak" : limits;
}

}  // namespace

// Three stages that depend on their order: checks on the first words, made ahead of CLI11 for
// clearer messages; the parse, which fills the structs below; and the finishing step of the one
// command that was named.
Command parseCommandLine(const std::vector<std::string>& arguments) {
  CLI::App app{"Runs and times the scoring kernels", "score-kernels"};
  app.set_help_flag("-h,--help");
  app.require_subcommand(1, 1);
  // CLI11 holds references to all of these structs, so they are declared here, next to the app,
  // and stay in place until the command is finished.
  RunOptions run;
  RunArguments runRaw;
  BenchOptions bench;
  BenchArguments benchRaw;
  CompareOptions compare;
  CLI::App* runCommand = addRun(app, run, runRaw);
  CLI::App* benchCommand = addBench(app, bench, benchRaw);
  CLI::App* compareCommand = addCompare(app, compare);
  CLI::App* listCommand = app.add_subcommand("list", "names every scorer");
  app.add_subcommand("help", "the usage text");
  // The help flags are listed with the commands so that they get past the check below and reach
  // CLI11, which answers them with CallForHelp.
  constexpr std::string_view commands[] = {"run", "bench", "compare", "list", "help", "-h", "--help"};
  if (arguments.empty())
    throw platform::InputError("a command is missing: run, bench, compare or list (see score-kernels --help)");
  // The first word must be a command, so an option typed ahead of the command is refused here as
  // an unknown command.
  if (std::find(std::begin(commands), std::end(commands), arguments[0]) == std::end(commands)) {
    throw platform::InputError("unknown command '" + arguments[0] + "': choose run, bench, compare or list");
  }
  // Refused before its options are read: no option would make peak-list files fit.
  if (arguments.size() >= 2 && arguments[0] == "run") {
    // An unknown name is let through at this point, and scorerNamed reports it after the parse.
    // Without this early check, a mistake in the options would be reported before the fact that
    // run cannot serve the scorer.
    if (const std::optional<Scorer> scorer = findScorer(arguments[1])) refuseSearchKernelRun(*scorer);
  }
  // CLI11's parse of a vector takes the arguments from its back, so they have to be handed over
  // last one first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler has to stand first; otherwise --help
    // would be reported as bad input.
    return HelpRequest{};
  } catch (const CLI::ParseError& error) {
    throw platform::InputError(std::string(error.what()) + " (see score-kernels --help)");
  }
  // One subcommand is required, so after a successful parse one of these tests holds or the
  // command was help.
  if (runCommand->parsed()) return finishRun(run, runRaw);
  if (benchCommand->parsed()) {
    bench.commandLine = joined(arguments);
    return finishBench(bench, benchRaw);
  }
  if (compareCommand->parsed()) return compare;
  if (listCommand->parsed()) return ListRequest{};
  // Reached by the help subcommand, which has no pointer of its own to test.
  return HelpRequest{};
}

// The scorer names and the peak limits come from the scorer table, but the other defaults are
// plain text here: 4096, 128, 32, 0.2 and the rest must be changed by hand together with the
// option structs and BenchArguments.
std::string usageText() {
  return "usage: score-kernels run SCORER --spectra FILE --peptides FILE [--tolerance E] [--blocks G] [--fill V]\n"
         "       score-kernels bench SCORER... [--spectrum-count N] [--spectrum-peaks P] [--peptide-count N]\n"
         "                                     [--peptide-peaks P] [--tolerance E] [--threads T]\n"
         "                                     [--spectra FILE --peptides FILE] [--seed S]\n"
         "                                     [--max-noise PCT] [--min-samples N] [--min-time S] [--timeout S]\n"
         "                                     [--repeat R] [--csv | --md | --json] [--out FILE]\n"
         "       score-kernels compare BASE.json NEW.json [--threshold T] [--alpha A] [--max-noise PCT]\n"
         "                                    [--max-load L] [--across-revisions] [--strict] [--json FILE]\n"
         "       score-kernels list\n"
         "       score-kernels --help\n"
         "\n"
         "SCORER: " +
         scorerNameList() +
         ". The kernels run on\n"
         "this build's device; host is the host processor's shared-peak count of every pair; SEARCH_PAIRS and\n"
         "SEARCH_TOP_K are the real-data search's kernels. --spectra and --peptides always name files.\n"
         "\n"
         "run     scores the peak lists of two text files, one list a line, masses separated by blanks\n"
         "        (numbers, inf, -inf or nan). Prints one line per spectrum: SDP and SDP_SPLIT its best\n"
         "        count, the others one score per peptide, separated by blanks; numbers as %.17g, with inf,\n"
         "        -inf, nan and -0. SDP and SDP_SPLIT need one row length per file, the KSDP kernels one row\n"
         "        length nPeak in both files (" +
         peakLimitsText() +
         "); host takes rows of any length.\n"
         "        Masses are scored in the order given: nothing sorts them, and the merges of SDP, SDP_SPLIT\n"
         "        and host expect them ascending. SEARCH_PAIRS and SEARCH_TOP_K score real spectra against a\n"
         "        protein database under score-search --device gpu; run refuses them.\n"
         "          --tolerance E  peak mass tolerance of SDP, SDP_SPLIT and host (default 0.2)\n"
         "          --blocks G     launch exactly G blocks (default: enough blocks to cover every spectrum);\n"
         "                         for SDP_SPLIT G blocks along the spectra, for each part of the peptides\n"
         "          --fill V       value of the score buffer before the launch, left where no thread writes\n"
         "                         (default 0)\n"
         "bench   times each scorer at every point of the cross product of its axes, on data generated from\n"
         "        --seed (default 1; the same seed gives the same data) or on --spectra/--peptides files.\n"
         "        Every size takes a list or a range: 1024,4096 or 1024:65536:x2 (doubling) or 1:8:+1.\n"
         "          --spectrum-count N  spectra (default 4096)     --spectrum-peaks P  peaks each (128)\n"
         "          --peptide-count N   peptides (default 4096)    --peptide-peaks P   peaks each (32)\n"
         "          --tolerance E       SDP, SDP_SPLIT and host (0.2; a list)\n"
         "          --threads T         OpenMP threads of the host scorer and the host backend's kernels\n"
         "        A point runs one warm-up, then samples until their relative noise is at most --max-noise\n"
         "        percent (0.5) after --min-samples (10) and --min-time seconds (0.5) of timed time, or until\n"
         "        --timeout seconds (15) have passed (reported noisy, or timeout when the minimums were not\n"
         "        met); --repeat R takes exactly R samples instead. A kernel's span runs from its launch until\n"
         "        its results are back on the host; host times the all-pairs scoring. The KSDP kernels take\n"
         "        one peak count, --spectrum-peaks. SEARCH_PAIRS and SEARCH_TOP_K score a generated search:\n"
         "        --peptide-count random tryptic target sequences, indexed with their modified forms and\n"
         "        decoys, and --spectrum-count spectra of a random target's b and y ions plus --spectrum-peaks\n"
         "        noise peaks, at charge 2. Output: a table with the context of the run (machine, device,\n"
         "        build, seed), or --csv, --md, --json (with every sample); --out FILE writes it whole or not\n"
         "        at all. Progress goes to standard error when it is a terminal.\n"
         "compare prints each point of two --json results with both medians, their ratio and a verdict\n"
         "        from the Mann-Whitney U test on the samples: SAME, FASTER or SLOWER (a change past\n"
         "        --threshold, 0.05, at significance --alpha, 0.05). Exit status 1 when a point got slower.\n"
         "        Every point is NOISY instead when a point of either run is noisier than --max-noise percent\n"
         "        (default: the --max-noise its run was timed with), a run's 1-minute load average per core\n"
         "        passes --max-load (0.5) at its start or, less its own threads, at its end, or the two runs'\n"
         "        machine, build, git revision (unless --across-revisions) or threads differ; one line says\n"
         "        why. NOISY exits 0, or 3 with --strict.\n"
         "list    names every scorer with what it computes.\n";
}

}  // namespace score_kernels
