/*
 * Turns a run's arguments into a SearchCommand, or into help text, a parameter file to write, or
 * an error with its status. An OptionSet declares the options, which write into the command or
 * into raw values; its finish converts the raw values into settings and checks them against each
 * other. With --params, a first parse finds the file, its settings are checked one at a time, and
 * a new OptionSet parses them together with the command line. Which inputs are required is decided
 * last, as that depends on the kind of run. Checks that return a string return an empty one for
 * success.
 */
#include "tools/score_search/search_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "chemistry/digestion.h"
#include "chemistry/modification.h"
#include "chemistry/unimod.h"
#include "platform/atomic_output_file.h"
#include "platform/input_error.h"
#include "scoring/pair_scores.h"
#include "tools/score_search/exit_status.h"
#include "tools/score_search/parameter_file.h"

namespace score_search {
namespace {

// Precursor charges beyond this are not tried for a spectrum without one.
constexpr int maxPrecursorCharge = 10;

// The usage line as people write the command, in place of CLI11's "[OPTIONS]".
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override {
    return "Usage: score-search --spectra FILE [FILE...] --fasta FILE [options] [--out FILE]\n"
           "       score-search --spectra FILE [FILE...] --index FILE.scoreidx [options] [--out FILE]\n"
           "       score-search index --fasta FILE [options] --out FILE.scoreidx\n";
  }
};

// The shortest text that reads back as `value`, so that help texts show the
// constants as written: 1.0005079, 57.021464, 0.02.
std::string shortestText(double value) {
  // A sign, 17 digits, a point and an exponent such as e-308 take 24 characters, so the buffer
  // holds the longest text and its terminator.
  char text[32];
  // Seventeen significant digits identify any finite double, so the loop ends with a text that
  // reads back exactly. 0.02 stops at one digit, 57.021464 at eight.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// The options belong to the CLI::App; these pointers are kept so that finish can ask whether the
// user gave either one, which the bound values alone do not tell.
struct ToleranceOptions {
  CLI::Option* ppm = nullptr;
  CLI::Option* dalton = nullptr;
};

// Numbers above 0, and 0 or more, said as people say them: CLI11's own
// checks print their bound as all 309 digits of the largest double.
CLI::Validator numberAbove(bool zeroTaken) {
  // A CLI11 validator returns an empty string to accept and the error text to refuse. The flag is
  // captured by value because the validator outlives this call.
  return {[zeroTaken](const std::string& text) {
            double value = 0.0;
            // isfinite refuses "inf" and "nan", which can convert to a double; infinity would pass
            // the comparison with 0.
            const bool taken = CLI::detail::lexical_cast(text, value) && std::isfinite(value) &&
                               (value > 0.0 || (zeroTaken && value == 0.0));
            if (taken) return std::string();
            return text + (zeroTaken ? " is not a number of 0 or more" : " is not a number above 0");
          },
          zeroTaken ? "NONNEGATIVE" : "POSITIVE"};
}

// What the --NAME-da option of a tolerance takes.
struct DaltonOption {
  std::string help;
  CLI::Validator check;
  std::string typeName;
};

// A tolerance in either unit, never both.
template <typename Dalton>
ToleranceOptions addTolerance(CLI::App& app, const std::string& name, double& ppm, Dalton& dalton,
                              const std::string& ppmHelp, const DaltonOption& daltonOption) {
  // `Dalton` is a double for the fragment tolerance and a string for the precursor's, whose text
  // may be a window and is converted only in finish. Both variables are bound by reference and
  // must outlive the app's parse.
  ToleranceOptions options;
  options.ppm = app.add_option("--" + name + "-ppm", ppm, ppmHelp)->check(numberAbove(false))->type_name("PPM");
  options.dalton = app.add_option("--" + name + "-da", dalton, daltonOption.help)
                       ->check(daltonOption.check)
                       ->type_name(daltonOption.typeName);
  // CLI11 records an exclusion on both options. fileArguments depends on that: it asks the option
  // of a file's setting which others it excludes, whichever of the two the file names.
  options.ppm->excludes(options.dalton);
  return options;
}

// "-150,500": the delta masses taken, low and high, low below high.
std::optional<search::DeltaMassWindow> deltaMassWindow(const std::string& text) {
  // The text is split at the first comma, so "1,2,3" fails because "2,3" is not a number. Text
  // without a comma is no window, and finish then reads it as a plain tolerance.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  search::DeltaMassWindow window;
  const bool numbers = CLI::detail::lexical_cast(text.substr(0, comma), window.low) &&
                       CLI::detail::lexical_cast(text.substr(comma + 1), window.high);
  // Equal bounds are refused as well: "5,5" gives no window.
  if (!numbers || !std::isfinite(window.low) || !std::isfinite(window.high) || !(window.low < window.high)) {
    return std::nullopt;
  }
  return window;
}

// The precursor's tolerance in daltons either side, or an open search's
// window of delta masses.
CLI::Validator daltonsOrWindow() {
  // The comma decides which form was meant, so that a bad window gets the message about windows
  // and a bad number the one about numbers.
  return {[](const std::string& text) {
            if (text.find(',') != std::string::npos) {
              if (deltaMassWindow(text)) return std::string();
              return text + " is not a window LOW,HIGH of two numbers with LOW below HIGH";
            }
            return numberAbove(false)(text);
          },
          "POSITIVE|LOW,HIGH"};
}

ToleranceOptions addPrecursorTolerance(CLI::App& app, double& ppm, std::string& dalton) {
  return addTolerance(app, "precursor", ppm, dalton,
                      "Precursor tolerance in ppm (default " + search::defaultPrecursorTolerance.text() + ")",
                      {"Precursor tolerance in Da; or LOW,HIGH: an open search taking the candidates whose delta mass "
                       "(precursor minus peptide) lies from LOW to HIGH Da, e.g. -150,500",
                       daltonsOrWindow(), "DA|LOW,HIGH"});
}

// Values that cannot go straight into the settings because they need converting or depend on
// another option. finish reads them after the parse; the initial values are what an option not
// given stands for.
struct RawOptions {
  double precursorPpm = search::defaultPrecursorTolerance.value;
  std::string precursorDalton;
  // This zero and the three below do not reach the settings: finish reads these fields only when
  // their options were given.
  double fragmentPpm = 0.0;
  double fragmentDalton = 0.0;
  double binWidth = 0.0;
  double binOffset = 0.0;
  bool noCarbamidomethyl = false;
  bool noOxidation = false;
  bool deamidation = false;
  std::vector<std::string> fixedMods;
  std::vector<std::string> variableMods;
  int minCharge = 2;
  int maxCharge = 4;
  std::string enzyme = "trypsin";
  std::string cleaveAt;
  std::string restrict;
  bool cleaveBefore = false;
  bool generateDecoys = false;
  bool noDecoys = false;
  // finish acts on "index" and "window" alone, so this value leaves the settings' own choice in
  // place.
  std::string candidatePath = "automatic";
};

void addDecoyOptions(CLI::App& app, SearchCommand& command, RawOptions& raw) {
  app.add_option("--decoy-prefix", command.settings.decoyPrefix,
                 "Prefix of generated decoys' accessions, and one more to look for among the database's records")
      ->check(
          [](const std::string& prefix) { return prefix.empty() ? std::string("must not be empty") : std::string(); })
      ->capture_default_str();
  CLI::Option* generate = app.add_flag(
      "--generate-decoys", raw.generateDecoys,
      "Reversed decoys even where the database has decoy records of its own (rev_, decoy_, DECOY_, XXX_), which are "
      "then left out");
  // The exclusion means that at most one of the two flags is set when finish turns them into the
  // decoy source, so the order of its two tests does not matter.
  app.add_flag("--no-decoys", raw.noDecoys, "Targets only: no decoys, and so no q-values")->excludes(generate);
}

// The enzyme options: a named enzyme, or a rule of one's own.
void addEnzymeOptions(CLI::App& app, SearchCommand& command, RawOptions& raw) {
  // The check takes only names that namedEnzymes lists, which is what lets enzymeError dereference
  // its lookup without a test. The lambda is called on the spot, so the list is made once for each
  // option set.
  CLI::Option* named = app.add_option("--enzyme", raw.enzyme, "The enzyme that cuts the proteins")
                           ->check(CLI::IsMember([] {
                             std::vector<std::string> names;
                             for (const chemistry::CleavageRule& rule : chemistry::namedEnzymes()) {
                               names.push_back(rule.name);
                             }
                             return names;
                           }()))
                           ->capture_default_str();
  // The exclusion counts only an --enzyme that was given, so the default trypsin does not stand in
  // the way of --cleave-at.
  CLI::Option* cleaveAt =
      app.add_option("--cleave-at", raw.cleaveAt, "A rule of one's own: cleave beside these residues (e.g. KR)")
          ->excludes(named)
          ->type_name("RESIDUES");
  // Given without --cleave-at, this fails with a RequiresError. isValueError sets that kind apart,
  // since a parameter file may name the two on separate lines.
  app.add_option("--restrict", raw.restrict,
                 "With --cleave-at: no cleavage where one of these is on the far side (e.g. P)")
      ->needs(cleaveAt)
      ->type_name("RESIDUES");
  app.add_flag("--cleave-before", raw.cleaveBefore, "With --cleave-at: cleave before the residues, not after")
      ->needs(cleaveAt);
  app.add_flag("--semi-specific", command.settings.digestion.semiSpecific,
               "Peptides need the enzyme's cleavage at one end only");
  app.add_flag("--clip-n-term-met", command.settings.digestion.clipNTermMet,
               "A protein's first methionine is also removed, beside being kept");
}

// Residue letters, or the option's error.
std::string residueListError(const char* option, const std::string& residues) {
  // The test for empty is needed because all_of is true of an empty range.
  const bool letters =
      !residues.empty() && std::all_of(residues.begin(), residues.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  return letters ? std::string() : std::string(option) + ": \"" + residues + "\" is not a list of residue letters";
}

// The lookup is dereferenced without a test, so this may be called only with names the Unimod
// table holds.
std::string deltaText(std::string_view unimodName) {
  return shortestText(chemistry::unimodNamed(unimodName)->monoisotopicDelta);
}

void addModificationOptions(CLI::App& app, RawOptions& raw) {
  // Each --fixed-mod takes a single value, and repeats add up in the vector. default_str changes
  // only the help text: the vector stays empty when the option is not given, and specsOf then
  // supplies the defaults.
  app.add_option("--fixed-mod", raw.fixedMods,
                 "A fixed modification, NAME@SITES (Unimod name) or +MASS@SITES; SITES are residues and ^ $ (peptide "
                 "N-, C-terminus) [ ] (protein N-, C-terminus), e.g. TMT6plex@K^; repeat for more; given, it "
                 "replaces the default Carbamidomethyl@C; none for no fixed modification")
      ->default_str("Carbamidomethyl@C")
      ->take_all()
      ->allow_extra_args(false)
      ->type_name("SPEC");
  app.add_option("--variable-mod", raw.variableMods,
                 "A variable modification, as --fixed-mod; given, it replaces the default Oxidation@M; none for no "
                 "variable modification")
      ->default_str("Oxidation@M")
      ->take_all()
      ->allow_extra_args(false)
      ->type_name("SPEC");
  app.add_flag("--no-carbamidomethyl", raw.noCarbamidomethyl,
               "No fixed Carbamidomethyl@C (+" + deltaText("Carbamidomethyl") + ")");
  app.add_flag("--no-oxidation", raw.noOxidation, "No variable Oxidation@M (+" + deltaText("Oxidation") + ")");
  app.add_flag("--deamidation", raw.deamidation,
               "Variable Deamidated@NQ (+" + deltaText("Deamidated") + ") beside the other variable modifications");
}

// A byte count, with or without a unit, of at least 1 byte.
void addSizeOption(CLI::App& app, const std::string& name, std::uint64_t& bytes, const std::string& help) {
  // Static so that the lambdas below can use it without capturing it, and so that it is still
  // there when they run, after this function has returned.
  static const std::string atLeastOneByte = "must be at least 1 byte";
  // A value passes three stages: the test for a minus sign, the conversion to bytes, then the test
  // for 0. The last sees converted text, so "0KB" reaches it as "0". With AsSizeValue(false), GB
  // and GiB both count in powers of 1024, so 2GB is 2147483648 bytes.
  app.add_option(name, bytes, help)
      ->transform(CLI::AsSizeValue(false))
      // Before the size's own conversion, which takes -5 round to 16 EiB; a
      // transform added later runs earlier.
      ->transform(CLI::Validator(
          [](const std::string& text) {
            const std::size_t first = text.find_first_not_of(" \t");
            return first != std::string::npos && text[first] == '-' ? atLeastOneByte : std::string();
          },
          "", "not negative"))
      ->check(CLI::Validator([](const std::string& given) { return given == "0" ? atLeastOneByte : std::string(); }, "",
                             "at least 1 byte"))
      ->type_name("SIZE");
}

void addSearchOptions(CLI::App& app, SearchCommand& command, RawOptions& raw, ToleranceOptions& precursor,
                      ToleranceOptions& fragment, CLI::Option*& binWidth, CLI::Option*& binOffset) {
  // Values usable as given are bound straight to the settings. Those that need converting go to
  // `raw`, and the reference parameters hand back the options whose presence finish has to test.
  search::SearchSettings& s = command.settings;
  precursor = addPrecursorTolerance(app, raw.precursorPpm, raw.precursorDalton);
  fragment =
      addTolerance(app, "fragment", raw.fragmentPpm, raw.fragmentDalton,
                   "Fragment tolerance in ppm (default: " + search::fourierTransformFragmentTolerance.text() +
                       " for Orbitrap and other FT spectra, else " + search::ionTrapFragmentTolerance.text() + ")",
                   {"Fragment tolerance in Da", numberAbove(false), "DA"});
  app.add_option("--max-isotope-error", s.maxIsotopeError,
                 "Isotope errors 0 to N are tried (0-" + std::to_string(search::maxIsotopeErrorLimit) + ")")
      ->check(CLI::Range(0, search::maxIsotopeErrorLimit))
      ->capture_default_str();
  app.add_option("--candidate-path", raw.candidatePath,
                 "How candidates are found: window (every peptide in the precursor window gets every score), index "
                 "(the fragment-ion index counts each one's ions among the peaks first, and the --prefilter "
                 "best-counted get every score), or automatic (index for windows LOW,HIGH at least 10 Da wide)")
      ->check(CLI::IsMember({"automatic", "index", "window"}))
      ->type_name("automatic|index|window")
      ->capture_default_str();
  app.add_option("--prefilter", s.prefilter,
                 "Candidates per precursor window that the fragment-ion index passes to every score")
      ->check(CLI::Range(1, search::maxPrefilter))
      ->capture_default_str();
  addSizeOption(app, "--memory-limit", s.memoryLimit,
                "Memory the proteins and the peptide index may take, in bytes or with a unit (800MiB, 4GB); an index "
                "larger than it goes in chunks, built and searched one after another, with the same table (default: "
                "half the memory available, at most 1 GiB; the fragment-ion index is built whole)");
  app.add_option("--missed-cleavages", s.digestion.missedCleavages, "Missed cleavages of the enzyme")
      ->check(CLI::Range(0, 10))
      ->capture_default_str();
  app.add_option("--min-length", s.digestion.minLength, "Shortest peptide")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  app.add_option("--max-length", s.digestion.maxLength, "Longest peptide")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  // Zero is taken here but not for --max-mass. Whether the lower bound lies above the upper is
  // left to combinedError, as each check here sees only its own value; the same goes for the
  // lengths and charges.
  app.add_option("--min-mass", s.minPeptideMass, "Lightest peptide in Da")
      ->check(numberAbove(true))
      ->capture_default_str();
  app.add_option("--max-mass", s.maxPeptideMass, "Heaviest peptide in Da")
      ->check(numberAbove(false))
      ->capture_default_str();
  addModificationOptions(app, raw);
  // Written into the modification rules, which modificationError later replaces; it has to carry
  // this number over.
  app.add_option("--max-variable-mods", s.modifications.maxVariablePerPeptide, "Variable modifications per peptide")
      ->check(CLI::Range(0, 8))
      ->capture_default_str();
  app.add_option("--max-fragment-charge", s.maxFragmentCharge, "Highest fragment charge")
      ->check(CLI::Range(1, scoring::maxFragmentChargeLimit))
      ->capture_default_str();
  app.add_option("--top-peaks", s.topPeaks, "Most intense peaks kept per spectrum")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_option("--min-peaks", s.minPeaks, "Spectra with fewer peaks are skipped")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  app.add_option("--top-k", s.topK, "Matches reported per spectrum")->check(CLI::Range(1, 1000))->capture_default_str();
  app.add_option("--min-charge", raw.minCharge, "Lowest precursor charge tried where a spectrum gives none")
      ->check(CLI::Range(1, maxPrecursorCharge))
      ->capture_default_str();
  app.add_option("--max-charge", raw.maxCharge, "Highest precursor charge tried where a spectrum gives none")
      ->check(CLI::Range(1, maxPrecursorCharge))
      ->capture_default_str();
  // The help texts take their figures from the search's own constants, so a changed constant shows
  // up here without an edit.
  const std::string lowWidth = shortestText(search::lowResolutionBinning.width);
  // The range keeps the width above zero. That width and offset come together is tested in finish,
  // not by the parser.
  binWidth = app.add_option("--bin-width", raw.binWidth,
                            "Cross-correlation bin width (default: " + lowWidth + " for Da tolerances of " +
                                shortestText(search::highResolutionToleranceLimit) + " or more, else " +
                                shortestText(search::highResolutionBinning.width) + ")")
                 ->check(CLI::Range(0.001, 10.0));
  binOffset =
      app.add_option("--bin-offset", raw.binOffset,
                     "Cross-correlation bin offset (default: " + shortestText(search::lowResolutionBinning.offset) +
                         " with " + lowWidth + " bins, else " + shortestText(search::highResolutionBinning.offset) +
                         ")")
          ->check(CLI::Range(0.0, 1.0));
}

void addDeviceOptions(CLI::App& app, std::string& device, SearchCommand& command) {
  app.add_option("--device", device,
                 "Where candidates are scored: host (the host processor) or gpu (the search kernels; emulated on the "
                 "host processor in a build without a GPU)")
      ->check(CLI::IsMember({"host", "gpu"}))
      ->type_name("host|gpu")
      ->capture_default_str();
  addSizeOption(app, "--device-memory", command.deviceMemoryBytes,
                "Device memory the gpu path may use, in bytes or with a unit (512MiB, 2GB) (default: half the free "
                "device memory)");
}

void addOutputOptions(CLI::App& app, SearchCommand& command, std::string& rescore) {
  app.add_option("--mzid", command.mzidFile, "Identifications as mzIdentML 1.1, written whole or not at all")
      ->type_name("FILE");
  app.add_option("--pin", command.pinFile, "Percolator input, one row per reported match, written whole or not at all")
      ->type_name("FILE");
  app.add_option("--proteins", command.proteinTableFile, "Protein table, written whole or not at all")
      ->type_name("FILE");
  app.add_flag("--quiet", command.quiet, "No progress line and no summary on standard error: errors only");
  app.add_option("--rescore", rescore, "Semi-supervised rescoring of the matches before their q-values")
      ->check(CLI::IsMember({"on", "off"}))
      ->type_name("on|off")
      ->capture_default_str();
  app.add_flag("--allow-empty", command.allowEmpty, "Accept spectrum files that hold no MS2 spectrum at all");
}

// Where a path leads, so that two spellings of one file compare equal.
std::filesystem::path placeOf(const std::string& path) {
  // Uses the overloads that report through an error code, so an odd path makes the comparison fall
  // back instead of throwing.
  std::error_code error;
  // Absolute first: a relative path of no existing file stays as it is.
  const std::filesystem::path target = std::filesystem::absolute(platform::outputTarget(path), error);
  // weakly_canonical resolves links in the part of the path that exists and tidies the rest, so
  // outputs not yet created can be compared as well.
  std::filesystem::path place = std::filesystem::weakly_canonical(target, error);
  return error ? target.lexically_normal() : place;
}

// One file by any path or link: the same inode where both exist.
bool sameFile(const std::string& a, const std::string& b) {
  // equivalent finds hard links, whose places differ, but is false when a file is missing; the
  // comparison of places covers that case.
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) || placeOf(a) == placeOf(b);
}

// A file and the option that names it, for messages.
struct NamedFile {
  std::string option;
  std::string path;
};

// The record is listed although no option names it, so --out hits.tsv with --pin hits.tsv.json is
// caught as a clash. The order decides which error is reported first and which option a message
// names first.
std::vector<NamedFile> outputsOf(const SearchCommand& command) {
  std::vector<NamedFile> files;
  const auto add = [&files](const char* option, const std::optional<std::string>& path) {
    if (path) files.push_back({option, *path});
  };
  add("--out", command.outputFile);
  add("--out's record", recordPath(command));
  add("--mzid", command.mzidFile);
  add("--pin", command.pinFile);
  add("--proteins", command.proteinTableFile);
  add("--write-params", command.parameterFile);
  return files;
}

// The parameter file counts as an input too, so an output cannot replace it. It is passed
// separately because the command does not hold its path.
std::vector<NamedFile> inputsOf(const SearchCommand& command, const std::string& paramsFile) {
  std::vector<NamedFile> files;
  for (const std::string& path : command.spectrumFiles) files.push_back({"--spectra", path});
  if (!command.fastaFile.empty()) files.push_back({"--fasta", command.fastaFile});
  if (!command.indexFile.empty()) files.push_back({"--index", command.indexFile});
  if (!paramsFile.empty()) files.push_back({"--params", paramsFile});
  return files;
}

// An output that could not be written whole is refused before the search.
std::string placeError(const NamedFile& output) {
  const std::string error = platform::outputPlaceError(output.path);
  if (error.empty()) return {};
  // With an empty path the message names the option alone, which avoids a gap before the colon.
  return output.path.empty() ? output.option + ": " + error : output.option + " " + output.path + ": " + error;
}

// An output over an input would destroy what the run reads; two outputs in
// one file would leave only whichever was written last.
std::string sharedFileError(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
  // Each output is compared with all inputs and then only with the outputs before it, so every
  // pair is tested once and no output is compared with itself.
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const NamedFile& output = outputs[k];
    for (const NamedFile& input : inputs) {
      if (sameFile(input.path, output.path)) {
        return input.option + " and " + output.option + " name the same file: " + output.path;
      }
    }
    for (std::size_t earlier = 0; earlier < k; ++earlier) {
      if (sameFile(outputs[earlier].path, output.path)) {
        return outputs[earlier].option + " and " + output.option + " name the same file: " + output.path;
      }
    }
  }
  return {};
}

std::string outputError(const SearchCommand& command, const std::string& paramsFile) {
  const std::vector<NamedFile> outputs = outputsOf(command);
  // Every output's place is checked before any two files are compared, so a place that cannot be
  // written is reported ahead of a clash.
  for (const NamedFile& output : outputs) {
    if (std::string error = placeError(output); !error.empty()) return error;
  }
  return sharedFileError(outputs, inputsOf(command, paramsFile));
}

// Called only when one of the two options was given. They exclude each other, so without a dalton
// value the ppm value is the one the user gave.
scoring::Tolerance chosen(const ToleranceOptions& options, double ppm, double dalton) {
  if (options.dalton->count() > 0) return {dalton, scoring::Tolerance::Unit::dalton};
  return {ppm, scoring::Tolerance::Unit::ppm};
}

std::string enzymeError(search::SearchSettings& s, const RawOptions& raw) {
  if (raw.cleaveAt.empty()) {
    s.digestion.enzyme = *chemistry::enzymeNamed(raw.enzyme);
    return {};
  }
  std::string error = residueListError("--cleave-at", raw.cleaveAt);
  if (error.empty() && !raw.restrict.empty()) error = residueListError("--restrict", raw.restrict);
  // The rule is stored even when `error` is set. finish returns that error, and its callers do not
  // use the command's settings after it.
  s.digestion.enzyme = {"custom", raw.cleaveAt, raw.restrict, raw.cleaveBefore,
                        chemistry::CleavageRule::Kind::specific};
  return error;
}

// The specs of one option, the defaults where it is not given; `none` empties
// the set, and a shorthand drops its default.
std::vector<chemistry::ModificationSpec> specsOf(const char* option, const std::vector<std::string>& given,
                                                 const std::vector<chemistry::ModificationSpec>& defaults,
                                                 bool dropDefault) {
  // Specs that are given replace the defaults entirely, so `dropDefault` matters only when there
  // are none: with --fixed-mod TMT6plex@K^, --no-carbamidomethyl changes nothing.
  if (given.empty()) return dropDefault ? std::vector<chemistry::ModificationSpec>{} : defaults;
  std::vector<chemistry::ModificationSpec> specs;
  for (const std::string& text : given) {
    // Adds nothing by itself, so "none" alone leaves an empty set, and beside other specs it is
    // skipped.
    if (text == "none") continue;
    try {
      specs.push_back(chemistry::parseModificationSpec(text));
    } catch (const std::invalid_argument& error) {
      // The option's name and a colon must lead the message: fileArguments looks for exactly that
      // beginning to tie the error to a line of the parameter file.
      throw std::invalid_argument(std::string(option) + ": " + error.what());
    }
  }
  return specs;
}

std::string modificationError(search::SearchSettings& s, const RawOptions& raw) {
  // A default-constructed rule set supplies the defaults, apart from what the command's settings
  // hold.
  const chemistry::ModificationRules defaults;
  try {
    std::vector<chemistry::ModificationSpec> fixed =
        specsOf("--fixed-mod", raw.fixedMods, defaults.fixed(), raw.noCarbamidomethyl);
    std::vector<chemistry::ModificationSpec> variable =
        specsOf("--variable-mod", raw.variableMods, defaults.variable(), raw.noOxidation);
    // Added after the choice between given and default specs, so it joins either: --variable-mod
    // none --deamidation leaves Deamidated@NQ as the only variable modification.
    if (raw.deamidation) variable.push_back(chemistry::parseModificationSpec("Deamidated@NQ"));
    // The new rules are built before the assignment replaces the old ones, so the limit read here
    // is still the one --max-variable-mods wrote.
    s.modifications =
        chemistry::ModificationRules(std::move(fixed), std::move(variable), s.modifications.maxVariablePerPeptide);
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return {};
}

// Values that pass each option's own check but not together.
std::string combinedError(const search::SearchSettings& s, const RawOptions& raw) {
  // Equal bounds pass, so --min-charge 3 --max-charge 3 tries one charge.
  if (raw.minCharge > raw.maxCharge) return "--min-charge is above --max-charge";
  if (s.digestion.minLength > s.digestion.maxLength) return "--min-length is above --max-length";
  if (s.minPeptideMass > s.maxPeptideMass) return "--min-mass is above --max-mass";
  // Each isotope error would take the same candidates again.
  if (s.precursorWindow && s.maxIsotopeError > 0) {
    return "--max-isotope-error goes with a precursor tolerance, not with a window LOW,HIGH, which holds the isotope "
           "peaks already";
  }
  return {};
}

// The options and the values they write into; one per parse, since CLI11
// keeps what it parsed.
class OptionSet {
 public:
  explicit OptionSet(bool withRanks)
      : app_(
            "Identifies MS/MS spectra against a protein database: peptides of an enzyme and their decoys, with "
            "modifications as data, scored by cross-correlation, hyperscore and shared peaks; q-values by "
            "target-decoy competition.",
            "score-search") {
    app_.formatter(std::make_shared<UsageFormatter>());
    app_.set_version_flag("--version",
                          std::string("score-search ") + SCORE_VERSION + " (revision " + SCORE_REVISION + ")",
                          "Print the version and the revision it was built from, and exit");
    app_.add_option("--params", paramsFile_,
                    "A TOML file of options, each under its own name (fixed-mod = [\"TMT6plex@K^\"]); the command "
                    "line overrides it")
        ->type_name("FILE");
    app_.add_option("--write-params", writeParamsFile_,
                    "Write the effective options as a commented TOML file that --params reads back to the same "
                    "search; without --spectra and --fasta, nothing else is done")
        ->type_name("FILE");
    // Takes one or more files after a single --spectra.
    app_.add_option("--spectra", command_.spectrumFiles,
                    "Spectrum files: .mgf, .mzML, or either gzipped (.mgf.gz, .mzML.gz)")
        ->expected(1, -1)
        ->type_name("FILE");
    app_.add_option("--fasta", command_.fastaFile, "Protein database (FASTA, plain or gzipped)")->type_name("FILE");
    app_.add_option("--index", command_.indexFile,
                    "A saved index in place of --fasta: score-search index --fasta FILE [options] --out "
                    "FILE.scoreidx writes one, for the settings it is given")
        ->type_name("FILE");
    app_.add_option("--out", command_.outputFile,
                    "Result table, written whole or not at all (default: standard output)")
        ->type_name("FILE");
    addOutputOptions(app_, command_, rescore_);
    addSearchOptions(app_, command_, raw_, precursor_, fragment_, binWidth_, binOffset_);
    addEnzymeOptions(app_, command_, raw_);
    addDecoyOptions(app_, command_, raw_);
    addDeviceOptions(app_, device_, command_);
    // These options exist only when asked for, so every OptionSet of one command line must be
    // built with the same flag; otherwise a setting taken from the file by one set would be
    // unknown to the next.
    if (withRanks) {
      app_.add_option("--split", split_,
                      "How the ranks of an MPI job share the work: spectra (each rank scores its share of the "
                      "spectra against the whole index) or index (each rank holds a slice of the index and scores "
                      "every spectrum); a plain run is one rank")
          ->check(CLI::IsMember({"spectra", "index"}))
          ->type_name("spectra|index")
          ->capture_default_str();
      app_.add_option("--rank-timeout", command_.rankTimeoutSeconds,
                      "Seconds a rank of an MPI job may keep the others waiting at an exchange before the job ends")
          ->check(numberAbove(false))
          ->type_name("SECONDS")
          ->capture_default_str();
    }
  }

  CLI::App& app() { return app_; }
  [[nodiscard]] const std::string& paramsFile() const { return paramsFile_; }

  // The command the parsed options make, or the error that stops it.
  std::string finish(std::vector<std::string> commandLine) {
    command_.commandLine = std::move(commandLine);
    search::SearchSettings& s = command_.settings;
    // The text holds either a window or one number. "-150,500" sets the window from -150 to 500
    // and leaves the tolerance alone; "0.5" has no comma, so it gives a tolerance of 0.5 Da. For a
    // window the converted number is not used.
    if (precursor_.dalton->count() > 0) {
      s.precursorWindow = deltaMassWindow(raw_.precursorDalton);
      double daltons = 0.0;
      CLI::detail::lexical_cast(raw_.precursorDalton, daltons);
      if (!s.precursorWindow) s.precursorTolerance = {daltons, scoring::Tolerance::Unit::dalton};
    } else {
      s.precursorTolerance = {raw_.precursorPpm, scoring::Tolerance::Unit::ppm};
    }
    // With neither option given the settings keep their own fragment tolerance, so the zeros in
    // the raw values must not be copied over it.
    if (fragment_.ppm->count() + fragment_.dalton->count() > 0) {
      s.fragmentTolerance = chosen(fragment_, raw_.fragmentPpm, raw_.fragmentDalton);
    }
    if (binWidth_->count() + binOffset_->count() > 0) {
      // A single one would pair the user's number with the raw zero of the other.
      if (binWidth_->count() == 0 || binOffset_->count() == 0) return "--bin-width and --bin-offset go together";
      s.binning = scoring::Binning{raw_.binWidth, raw_.binOffset};
    }
    if (raw_.candidatePath == "index") s.candidatePath = search::CandidatePath::index;
    if (raw_.candidatePath == "window") s.candidatePath = search::CandidatePath::window;
    // Without the rank options `split_` keeps "spectra", so this test and the next can fail only
    // where --split exists.
    if (split_ == "index" && s.candidatePath == search::CandidatePath::index) {
      return "--candidate-path index goes with --split spectra: a rank's slice of the index cannot count the hits "
             "of a whole window";
    }
    if (split_ == "index" && !command_.indexFile.empty()) {
      return "--index goes with --split spectra: a saved index is read whole";
    }
    if (raw_.generateDecoys) s.decoySource = search::DecoySource::generate;
    if (raw_.noDecoys) s.decoySource = search::DecoySource::none;
    // Cleared first, because the charges are appended and would otherwise follow those already in
    // the settings. The raw defaults 2 and 4 give 2, 3 and 4; a minimum above the maximum adds
    // none and is reported by combinedError.
    s.chargesWhenUnknown.clear();
    for (int charge = raw_.minCharge; charge <= raw_.maxCharge; ++charge) s.chargesWhenUnknown.push_back(charge);
    // The first error found is kept and the later checks are skipped, so combinedError sees only
    // settings whose enzyme and modifications were accepted.
    std::string error = enzymeError(s, raw_);
    if (error.empty()) error = modificationError(s, raw_);
    if (error.empty()) error = combinedError(s, raw_);
    // Must be set before outputError runs, which compares this file with the other outputs and the
    // inputs.
    command_.parameterFile = writeParamsFile_;
    if (error.empty()) error = outputError(command_, paramsFile_);
    command_.rescore = rescore_ == "on";
    command_.device = device_ == "gpu" ? ScoringDevice::gpu : ScoringDevice::host;
    command_.split = split_ == "index" ? distributed::WorkSplit::index : distributed::WorkSplit::spectra;
    return error;
  }
  SearchCommand& command() { return command_; }

 private:
  // The options write through references to the members below, so an OptionSet must not be copied
  // or moved once built. parseCommandLine holds it by unique_ptr and replaces the whole object for
  // a second parse.
  CLI::App app_;
  SearchCommand command_;
  RawOptions raw_;
  ToleranceOptions precursor_;
  ToleranceOptions fragment_;
  CLI::Option* binWidth_ = nullptr;
  CLI::Option* binOffset_ = nullptr;
  std::string rescore_ = "on";
  std::string device_ = "host";
  std::string split_ = "spectra";
  std::string paramsFile_;
  std::optional<std::string> writeParamsFile_;
};

// What a parameter file cannot set.
const std::set<std::string> withheldFromFiles = {"help", "version", "params", "write-params"};

// CLI11 checks a value before it checks what the other options need, so
// an error of these kinds is a value's own fault.
bool isValueError(const CLI::ParseError& error) {
  // A parameter file's `restrict` tried alone fails because `cleave-at` is absent, not because its
  // value is bad. Such errors are left to the parse that sees all the arguments together.
  return dynamic_cast<const CLI::RequiresError*>(&error) == nullptr &&
         dynamic_cast<const CLI::ExcludesError*>(&error) == nullptr &&
         dynamic_cast<const CLI::RequiredError*>(&error) == nullptr;
}

// Takes its own copy because it reverses the list; parseCommandLine uses the caller's list again
// when it adds the file's arguments.
void parseArguments(OptionSet& options, std::vector<std::string> arguments) {
  std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
  options.app().parse(arguments);
}

// The file's arguments for every key the command line leaves open: a key
// whose option, or one it excludes, the command line gives stays unread.
// Each key's value is checked alone, so that its error names its line.
std::vector<std::string> fileArguments(OptionSet& given, bool withRanks) {
  const std::string& path = given.paramsFile();
  std::vector<std::string> arguments;
  for (const FileSetting& setting : readParameterFile(path, given.app(), withheldFromFiles)) {
    const std::set<CLI::Option*> excluded = setting.option->get_excludes();
    // With fragment-ppm in the file and --fragment-da on the command line, the file's setting has
    // to be dropped here, or the joint parse would refuse the pair.
    const bool overridden =
        setting.option->count() > 0 ||
        std::any_of(excluded.begin(), excluded.end(), [](const CLI::Option* other) { return other->count() > 0; });
    if (overridden) continue;
    const std::string place = path + ":" + std::to_string(setting.line) + ": ";
    // A new set for each setting, so that nothing parsed for an earlier line counts as given for
    // this one.
    OptionSet alone(withRanks);
    try {
      parseArguments(alone, setting.arguments);
    } catch (const CLI::ParseError& error) {
      if (isValueError(error)) throw platform::InputError(place + error.what());
    }
    // What the command makes of the value alone, such as a modification's
    // spec, is the value's fault when the error names its option.
    const std::string error = alone.finish({});
    // Other errors are ignored here because they can come from the setting being alone: bin-width
    // without bin-offset gives "--bin-width and ...", which lacks the colon and so does not match.
    // The finish of the joint parse reports such an error if it still holds.
    if (error.starts_with("--" + setting.key + ":")) throw platform::InputError(place + error + " (see --help)");
    arguments.insert(arguments.end(), setting.arguments.begin(), setting.arguments.end());
  }
  return arguments;
}

}  // namespace

namespace {

// What `score-search index` cannot take: spectra, another index, and the
// outputs of a search.
std::string indexCommandError(const SearchCommand& command) {
  // buildIndexFile relies on these checks: it dereferences the output path and opens the FASTA
  // file without testing either.
  if (command.fastaFile.empty()) return "score-search index: --fasta is required";
  if (!command.outputFile || command.outputFile->empty()) {
    return "score-search index: --out FILE is required, where the index goes";
  }
  if (!command.spectrumFiles.empty() || !command.indexFile.empty()) {
    return "score-search index builds an index from --fasta alone: --spectra and --index are for a search";
  }
  if (command.mzidFile || command.pinFile || command.proteinTableFile) {
    return "score-search index writes the index alone: --mzid, --pin and --proteins are for a search";
  }
  return {};
}

}  // namespace

// After a successful parse of a search just one of the two is set. The reference points into
// `command` and is valid only as long as that is.
const std::string& databaseFile(const SearchCommand& command) {
  return command.indexFile.empty() ? command.fastaFile : command.indexFile;
}

std::optional<std::string> recordPath(const SearchCommand& command) {
  if (!command.outputFile || command.outputFile->empty()) return std::nullopt;
  // A device or a pipe has no place beside it.
  std::error_code error;
  // status follows links, so a link to a device counts as a device: --out /dev/null gets no
  // record. A file that does not exist yet does get one, hits.tsv giving hits.tsv.json.
  const std::filesystem::file_status status = std::filesystem::status(*command.outputFile, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return std::nullopt;
  return *command.outputFile + ".json";
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, bool withRanks) {
  ParsedCommandLine parsed;
  const auto failed = [&parsed](const std::string& message) {
    parsed.exitStatus = exitBadInput;
    parsed.errorMessage = message + " (see --help)";
    return parsed;
  };
  // `score-search index ...` builds and saves an index with the options of a search.
  const bool indexing = argc > 1 && std::string_view(argv[1]) == "index";
  // Skips the program's name and, for `index`, that word too. The min keeps the start from passing
  // the end when argc is 0.
  const std::vector<std::string> given(argv + std::min(argc, indexing ? 2 : 1), argv + argc);
  auto options = std::make_unique<OptionSet>(withRanks);
  try {
    // Help and version requests leave by exception here, before any parameter file is opened.
    // Their handlers must stay above the one for CLI::ParseError, from which both derive.
    parseArguments(*options, given);
    if (!options->paramsFile().empty()) {
      std::vector<std::string> arguments = fileArguments(*options, withRanks);
      // No option gets values from both sources, since fileArguments leaves out every key that the
      // command line gives. A repeatable option such as --fixed-mod is therefore replaced by the
      // command line, not added to.
      arguments.insert(arguments.end(), given.begin(), given.end());
      options = std::make_unique<OptionSet>(withRanks);
      // Errors that need the whole set of arguments, such as --restrict without --cleave-at, come
      // out here for settings from the file.
      parseArguments(*options, arguments);
    }
  } catch (const CLI::CallForHelp&) {
    parsed.standardOutput = options->app().help();
    return parsed;
  } catch (const CLI::CallForVersion& version) {
    parsed.standardOutput = std::string(version.what()) + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    return failed(error.what());
  } catch (const platform::InputError& error) {
    // Does not go through `failed`, which would add the hint about --help to a message that may
    // already carry it from fileArguments.
    parsed.exitStatus = exitBadInput;
    parsed.errorMessage = error.what();
    return parsed;
  }
  // Gets the arguments as they were typed, program name included, not the list merged with the
  // parameter file.
  const std::string error = options->finish(std::vector<std::string>(argv, argv + argc));
  if (!error.empty()) return failed(error);
  SearchCommand& command = options->command();
  // Made while the option set still exists, as it does not outlive this function. finish has
  // succeeded by now, so options that contradict each other are not written out.
  if (command.parameterFile) command.parameterText = parameterFileText(options->app(), withheldFromFiles);
  const bool searchGiven = !command.spectrumFiles.empty() || !command.fastaFile.empty();
  // Comes before the tests for required inputs, so that --write-params works alone. --index does
  // not count as a search here: with it but no --spectra, only the parameter file is passed back.
  if (command.parameterFile && !searchGiven) {
    parsed.parameterFile = command.parameterFile;
    parsed.parameterText = command.parameterText;
    return parsed;
  }
  if (indexing) {
    if (std::string why = indexCommandError(command); !why.empty()) return failed(why);
    // Set only after indexCommandError has passed, so a command marked this way has both its FASTA
    // file and its output path.
    command.buildIndex = true;
    parsed.command = std::move(command);
    return parsed;
  }
  // Tested here and not marked as required in CLI11, because `index`, --write-params alone and the
  // parses of single settings in fileArguments all run without it.
  if (command.spectrumFiles.empty()) return failed("--spectra is required");
  if (command.fastaFile.empty() && command.indexFile.empty()) return failed("--fasta or --index is required");
  if (!command.fastaFile.empty() && !command.indexFile.empty()) {
    return failed("--fasta and --index: a search reads one database or the other");
  }
  parsed.command = std::move(command);
  return parsed;
}

}  // namespace score_search
