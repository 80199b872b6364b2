/*
 * Turns the words after the program name into one Command, or throws an InputError that says what
 * is wrong with them. parseCommandLine picks the command. For run and bench the scorer comes
 * first, then collectOptions gathers the remaining words into a map of texts, and small readers
 * turn those texts into numbers. Options that a scorer has no use for are refused after collection
 * and before their values are read, so that message wins over one about a malformed value.
 * usageText describes the same commands and takes the scorer names and peak limits from the
 * scorers themselves.
 */
#include "tools/command_line.h"

#include <cmath>
#include <limits>
#include <map>
#include <span>

#include "tools/number_tokens.h"
#include "tools/runner_errors.h"

namespace runner {
namespace {

// Wider than int, so a typed number is compared before it is narrowed: 2147483648 is refused
// instead of wrapping to a negative count.
constexpr long long kIntMax = std::numeric_limits<int>::max();

// One row of a command's option table. A name found here is accepted by collectOptions, so an
// option added to a table also needs a line in the parser that reads it, or it would be taken and
// ignored.
struct KnownOption {
  std::string_view name;  // with its leading dashes
  // False marks a flag: "--json=1" is refused, and the word after a flag is read as the next
  // option.
  bool takesValue;
};

// The order of the rows is the order in which the unknown-option message lists them.
constexpr KnownOption kRunOptions[] = {
    {"--spectra", true}, {"--peptides", true}, {"--tolerance", true}, {"--blocks", true}, {"--fill", true},
};
constexpr KnownOption kBenchOptions[] = {
    {"--spectra", true},   {"--spectrum-peaks", true}, {"--peptides", true}, {"--peptide-peaks", true},
    {"--tolerance", true}, {"--repeat", true},         {"--json", false},
};

// Option name to its value as typed; a flag maps to an empty value.
using OptionValues = std::map<std::string, std::string, std::less<>>;

// The separator goes before each name but the first, giving "--spectra, --peptides" without a
// trailing comma.
std::string optionNameList(std::span<const KnownOption> knownOptions) {
  std::string names;
  for (const KnownOption& option : knownOptions) names += (names.empty() ? "" : ", ") + std::string(option.name);
  return names;
}

// Matches whole names only, so "--spec" is not short for "--spectra". The reference points into
// the table passed in, here one of the two constant tables, and so outlives the call.
const KnownOption& findOption(std::string_view name, std::span<const KnownOption> knownOptions,
                              std::string_view command) {
  for (const KnownOption& option : knownOptions) {
    if (option.name == name) return option;
  }
  throw InputError("unknown option '" + std::string(name) + "' for " + std::string(command) + " (its options are " +
                   optionNameList(knownOptions) + ")");
}

// A value that starts with "--" is taken for a forgotten value followed by the next option.
OptionValues collectOptions(std::span<const std::string_view> arguments, std::span<const KnownOption> knownOptions,
                            std::string_view command) {
  OptionValues values;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string_view argument = arguments[k];
    // Values are consumed together with their option further down, so a word without dashes that
    // arrives here belongs to no option.
    if (!argument.starts_with("--")) {
      throw InputError("unexpected argument '" + std::string(argument) + "' for " + std::string(command) +
                       ": options start with --");
    }
    // Without an equals sign find gives npos, and substr(0, npos) is then the whole argument.
    // "--blocks=4" yields the name "--blocks" and the value "4", the same pair as "--blocks 4".
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const KnownOption& option = findOption(name, knownOptions, command);
    std::string value;
    // Text after the equals sign is taken as it stands, even if it is empty or starts with "--",
    // so this is the way to pass such a value.
    if (equals != std::string_view::npos) {
      if (!option.takesValue) throw InputError(std::string(name) + " takes no value");
      value = argument.substr(equals + 1);
    } else if (option.takesValue) {
      // The end of the arguments is tested first, which keeps the look at the next word in range.
      // Only two dashes count as an option, so "--fill -inf" still gets its value.
      if (k + 1 == arguments.size() || arguments[k + 1].starts_with("--")) {
        throw InputError(std::string(name) + " needs a value");
      }
      // Stepping k here keeps the loop from meeting the value again as an argument of its own.
      value = arguments[++k];
    }
    // emplace leaves an existing entry alone and reports false, so a repeated option is an error
    // and neither value silently wins.
    if (!values.emplace(name, value).second) throw InputError(std::string(name) + " is given twice");
  }
  return values;
}

// Null means the option was not typed, which is different from an empty value. The pointer leads
// into the map and is good only while the map lives.
const std::string* findValue(const OptionValues& values, std::string_view name) {
  // The map's std::less<> compares a string_view with the keys directly, so no temporary string is
  // built.
  const auto found = values.find(name);
  return found == values.end() ? nullptr : &found->second;
}

// Gives nothing when the option is absent and leaves the default to the caller. A value that is
// present but unusable throws, so a typing error never turns into a default.
std::optional<int> wholeOption(const OptionValues& values, std::string_view name, long long minimum) {
  const std::string* text = findValue(values, name);
  if (text == nullptr) return std::nullopt;
  const auto number = parseWholeNumber(*text);
  // The empty result is tested first because the two comparisons read the number. With a minimum
  // of 1, "0" is refused; with a minimum of 0 it passes.
  if (!number || *number < minimum || *number > kIntMax) {
    throw InputError(std::string(name) + " needs a whole number from " + std::to_string(minimum) + " to " +
                     std::to_string(kIntMax) + ", not '" + *text + "'");
  }
  return static_cast<int>(*number);
}

std::optional<double> toleranceOption(const OptionValues& values) {
  const std::string* text = findValue(values, "--tolerance");
  if (text == nullptr) return std::nullopt;
  const auto number = parseNumber(*text);
  // A number that parses can still be inf or nan, and isfinite turns both away.
  if (!number || !std::isfinite(*number)) {
    throw InputError("--tolerance needs a finite number, not '" + *text + "'");
  }
  return number;
}

// Unlike the tolerance, the fill may be inf or nan: it is only the value the score buffer holds
// before the launch, and nothing is compared with it here.
std::optional<double> fillOption(const OptionValues& values) {
  const std::string* text = findValue(values, "--fill");
  if (text == nullptr) return std::nullopt;
  const auto number = parseNumber(*text);
  if (!number) throw InputError("--fill needs a number (a double, inf, -inf or nan), not '" + *text + "'");
  return number;
}

// A normal return proves that there was at least one argument, which is what lets both callers
// drop it with subspan(1).
Scorer scorerArgument(std::span<const std::string_view> arguments, std::string_view command) {
  // "bench --json" is answered with the missing scorer, not with an unknown scorer called
  // "--json".
  if (arguments.empty() || arguments.front().starts_with("--")) {
    throw InputError(std::string(command) + " needs a SCORER first: " + scorerNameList());
  }
  if (auto scorer = findScorer(arguments.front())) return *scorer;
  throw InputError("unknown scorer '" + std::string(arguments.front()) + "': choose " + scorerNameList());
}

// Looks at what was typed, not at the resulting settings, so a default never triggers a refusal.
// The option is refused even when its value equals the default.
void refuseIf(bool applies, const Scorer& scorer, const OptionValues& values, std::string_view option,
              std::string_view reason) {
  if (applies && values.contains(option)) {
    throw InputError(std::string(scorer.name) + " takes no " + std::string(option) + ": " + std::string(reason));
  }
}

// For rules that hang on a single kind. The search kernels are recognised by isSearchKernel
// instead, so their rules call refuseIf directly.
void refuseFor(const Scorer& scorer, ScorerKind kind, const OptionValues& values, std::string_view option,
               std::string_view reason) {
  refuseIf(scorer.kind == kind, scorer, values, option, reason);
}

// These reasons end a message that begins "NAME takes no --option: ", so they start in lower case
// and carry no full stop.
constexpr std::string_view kFixedWindow = "the KSDP kernels match peaks within a fixed window of 0.5 either side";
constexpr std::string_view kSearchTolerance =
    "the search's fragment tolerance follows each spectrum's analyser, 0.5 Da for the generated ion-trap spectra";
constexpr std::string_view kSearchFragments = "a peptide's fragment masses follow from its residues";

// Refused before its options are read: no option would make the peak-list files fit.
void refuseSearchKernelRun(const Scorer& scorer) {
  if (!isSearchKernel(scorer)) return;
  const std::string name(scorer.name);
  throw InputError(name + " scores real spectra against a protein database, not peak-list files: it runs under " +
                   "score-search --device gpu, and score-kernels bench " + name + " times it on generated data");
}

// Checks only that the option was given. The file itself is first opened by runScorer.
std::string requiredPath(const OptionValues& values, std::string_view name) {
  const std::string* path = findValue(values, name);
  if (path == nullptr) throw InputError("run needs " + std::string(name) + " FILE");
  return *path;
}

// The order decides which complaint comes first: scorer, option names, options that do not suit
// the scorer, missing files, and last the numbers.
RunOptions parseRun(std::span<const std::string_view> arguments) {
  RunOptions options;
  options.scorer = scorerArgument(arguments, "run");
  refuseSearchKernelRun(options.scorer);
  const OptionValues values = collectOptions(arguments.subspan(1), kRunOptions, "run");
  refuseFor(options.scorer, ScorerKind::Ksdp, values, "--tolerance", kFixedWindow);
  refuseFor(options.scorer, ScorerKind::Host, values, "--blocks", "the host scorer launches no kernel");
  refuseFor(options.scorer, ScorerKind::Host, values, "--fill", "the host scorer writes every score");
  options.spectraPath = requiredPath(values, "--spectra");
  options.peptidesPath = requiredPath(values, "--peptides");
  options.tolerance = toleranceOption(values).value_or(kDefaultTolerance);
  // Stays optional instead of getting a default, because the number of blocks that covers every
  // spectrum depends on files not read yet.
  options.blocks = wholeOption(values, "--blocks", 0);
  options.fill = fillOption(values).value_or(0.0);
  return options;
}

// The KSDP kernels take one peak count for both sets, so --peptide-peaks can only repeat it.
void applyKsdpPeakRule(BenchOptions& options, std::optional<int> peptidePeaks) {
  if (peptidePeaks && *peptidePeaks != options.spectrumPeaks) {
    throw InputError(std::string(options.scorer.name) + " takes one peak count for spectra and peptides, set by " +
                     "--spectrum-peaks (" + std::to_string(options.spectrumPeaks) + "); --peptide-peaks " +
                     std::to_string(*peptidePeaks) + " must equal it or be left out");
  }
  options.peptidePeaks = options.spectrumPeaks;
}

BenchOptions parseBench(std::span<const std::string_view> arguments) {
  BenchOptions options;
  options.scorer = scorerArgument(arguments, "bench");
  const OptionValues values = collectOptions(arguments.subspan(1), kBenchOptions, "bench");
  refuseFor(options.scorer, ScorerKind::Ksdp, values, "--tolerance", kFixedWindow);
  refuseIf(isSearchKernel(options.scorer), options.scorer, values, "--tolerance", kSearchTolerance);
  refuseIf(isSearchKernel(options.scorer), options.scorer, values, "--peptide-peaks", kSearchFragments);
  // The fallback is the member's own initial value, so the bench defaults are kept in BenchOptions
  // and not repeated here.
  options.spectra = wholeOption(values, "--spectra", 1).value_or(options.spectra);
  options.spectrumPeaks = wholeOption(values, "--spectrum-peaks", 0).value_or(options.spectrumPeaks);
  options.peptides = wholeOption(values, "--peptides", 1).value_or(options.peptides);
  // Held back as an optional, since the KSDP rule must tell a typed count from the default.
  const std::optional<int> peptidePeaks = wholeOption(values, "--peptide-peaks", 0);
  options.tolerance = toleranceOption(values).value_or(kDefaultTolerance);
  options.repeat = wholeOption(values, "--repeat", 1).value_or(options.repeat);
  // A flag's value is empty, so its presence alone is the answer.
  options.json = values.contains("--json");
  if (options.scorer.kind == ScorerKind::Ksdp) {
    applyKsdpPeakRule(options, peptidePeaks);
  } else {
    options.peptidePeaks = peptidePeaks.value_or(options.peptidePeaks);
  }
  return options;
}

// "KSDP_B at most 200, KSDP_2 at most 200", from the kernels' own limits.
std::string peakLimitsText() {
  std::string limits;
  for (const Scorer& scorer : allScorers()) {
    // The kind is tested first because ksdp is read only for the KSDP kernels.
    if (scorer.kind != ScorerKind::Ksdp || scorer.ksdp->maxPeaks == 0) continue;
    limits += (limits.empty() ? "" : ", ") + std::string(scorer.name) + " at most " +
              std::to_string(scorer.ksdp->maxPeaks);
  }
  return limits.empty() ? "any nPeak" : limits;
}

}  // namespace

// Help is recognised only as the first word: "run --help" goes to parseRun, which asks for a
// scorer. The span views the caller's vector, while paths and numbers in the returned command are
// its own copies.
Command parseCommandLine(const std::vector<std::string_view>& arguments) {
  if (arguments.empty()) throw InputError("a command is missing: run, bench or list (see score-kernels --help)");
  const std::string_view command = arguments.front();
  const std::span<const std::string_view> rest = std::span(arguments).subspan(1);
  if (command == "run") return parseRun(rest);
  if (command == "bench") return parseBench(rest);
  if (command == "list" || command == "--help" || command == "-h" || command == "help") {
    // Extra words are refused rather than ignored, so "list --json" does not look as if it had an
    // effect.
    if (!rest.empty()) {
      throw InputError(std::string(command) + " takes no arguments, not '" + std::string(rest.front()) + "'");
    }
    if (command == "list") return ListRequest{};
    return HelpRequest{};
  }
  throw InputError("unknown command '" + std::string(command) + "': choose run, bench or list");
}

std::string usageText() {
  // The defaults in this text are typed by hand, so a change to BenchOptions or kDefaultTolerance
  // has to be repeated here. Neighbouring literals join before the plus signs apply, and each plus
  // has a std::string on one side.
  return "usage: score-kernels run SCORER --spectra FILE --peptides FILE [--tolerance E] [--blocks G] [--fill V]\n"
         "       score-kernels bench SCORER [--spectra N] [--spectrum-peaks P] [--peptides N] [--peptide-peaks P]\n"
         "                                  [--tolerance E] [--repeat R] [--json]\n"
         "       score-kernels list\n"
         "       score-kernels --help\n"
         "\n"
         "SCORER: " + scorerNameList() + ". The kernels run on\n"
         "this build's device; host is the host processor's shared-peak count of every pair; SEARCH_PAIRS and\n"
         "SEARCH_TOP_K are the real-data search's kernels. Options take \"--name value\" or \"--name=value\".\n"
         "\n"
         "run    scores the peak lists of two text files, one list a line, masses separated by blanks\n"
         "       (numbers, inf, -inf or nan). Prints one line per spectrum: SDP and SDP_SPLIT its best\n"
         "       count, the others one score per peptide, separated by blanks; numbers as %.17g, with inf,\n"
         "       -inf, nan and -0. SDP and SDP_SPLIT need one row length per file, the KSDP kernels one row\n"
         "       length nPeak in both files (" + peakLimitsText() + "); host takes rows of any length.\n"
         "       Masses are scored in the order given: nothing sorts them, and the merges of SDP, SDP_SPLIT\n"
         "       and host expect them ascending. SEARCH_PAIRS and SEARCH_TOP_K score real spectra against a\n"
         "       protein database under score-search --device gpu; run refuses them.\n"
         "         --tolerance E  peak mass tolerance of SDP, SDP_SPLIT and host (default 0.2)\n"
         "         --blocks G     launch exactly G blocks (default: enough blocks to cover every spectrum);\n"
         "                        for SDP_SPLIT G blocks along the spectra, for each part of the peptides\n"
         "         --fill V       value of the score buffer before the launch, left where no thread writes\n"
         "                        (default 0)\n"
         "bench  times a scorer on simulated data: one warm-up, then R timed repetitions; prints the\n"
         "       minimum, median and maximum in milliseconds. A kernel's span runs from its launch until\n"
         "       its scores are back on the host; host times the all-pairs scoring.\n"
         "         defaults: --spectra 4096 --spectrum-peaks 128 --peptides 4096 --peptide-peaks 32\n"
         "                   --tolerance 0.2 --repeat 5\n"
         "         the KSDP kernels take one peak count, --spectrum-peaks; --peptide-peaks must equal it\n"
         "         if given. --json prints one JSON object instead of the text.\n"
         "         SEARCH_PAIRS and SEARCH_TOP_K score a seeded synthetic search: --peptides N random tryptic\n"
         "         target sequences, indexed with their modified forms and decoys, and --spectra N spectra of a\n"
         "         random target's b and y ions plus --spectrum-peaks P noise peaks each, at charge 2. Their\n"
         "         span runs from the launch until the pair matches (SEARCH_PAIRS) or the ranked lists\n"
         "         (SEARCH_TOP_K, after one untimed SEARCH_PAIRS) are back on the host.\n"
         "list   names every scorer with what it computes.\n";
}

}  // namespace runner
