#include "tools/score_search/search_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "chemistry/digestion.h"
#include "chemistry/masses.h"
#include "scoring/pair_scores.h"
#include "tools/score_search/exit_status.h"

namespace score_search {
namespace {

// Precursor charges beyond this are not tried for a spectrum without one.
constexpr int maxPrecursorCharge = 10;

// The usage line as people write the command, in place of CLI11's "[OPTIONS]".
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override {
    return "Usage: score-search --spectra FILE [FILE...] --fasta FILE [options] [--out FILE]\n";
  }
};

// The shortest text that reads back as `value`, so that help texts show the
// constants as written: 1.0005079, 57.021464, 0.02.
std::string shortestText(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

struct ToleranceOptions {
  CLI::Option* ppm = nullptr;
  CLI::Option* dalton = nullptr;
};

// A tolerance in either unit, never both.
ToleranceOptions addTolerance(CLI::App& app, const std::string& name, double& ppm, double& dalton,
                              const std::string& what, const std::string& defaultText) {
  ToleranceOptions options;
  options.ppm = app.add_option("--" + name + "-ppm", ppm, what + " in ppm" + defaultText)
                    ->check(CLI::PositiveNumber)
                    ->type_name("PPM");
  options.dalton =
      app.add_option("--" + name + "-da", dalton, what + " in Da")->check(CLI::PositiveNumber)->type_name("DA");
  options.ppm->excludes(options.dalton);
  return options;
}

struct RawOptions {
  double precursorPpm = search::defaultPrecursorTolerance.value;
  double precursorDalton = 0.0;
  double fragmentPpm = 0.0;
  double fragmentDalton = 0.0;
  double binWidth = 0.0;
  double binOffset = 0.0;
  bool noCarbamidomethyl = false;
  bool noOxidation = false;
  bool deamidation = false;
  int minCharge = 2;
  int maxCharge = 4;
  std::string enzyme = "trypsin";
  std::string cleaveAt;
  std::string restrict;
  bool cleaveBefore = false;
  bool generateDecoys = false;
  bool noDecoys = false;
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
  app.add_flag("--no-decoys", raw.noDecoys, "Targets only: no decoys, and so no q-values")->excludes(generate);
}

// The enzyme options: a named enzyme, or a rule of one's own.
void addEnzymeOptions(CLI::App& app, SearchCommand& command, RawOptions& raw) {
  CLI::Option* named = app.add_option("--enzyme", raw.enzyme, "The enzyme that cuts the proteins")
                           ->check(CLI::IsMember([] {
                             std::vector<std::string> names;
                             for (const chemistry::CleavageRule& rule : chemistry::namedEnzymes()) {
                               names.push_back(rule.name);
                             }
                             return names;
                           }()))
                           ->capture_default_str();
  CLI::Option* cleaveAt =
      app.add_option("--cleave-at", raw.cleaveAt, "A rule of one's own: cleave beside these residues (e.g. KR)")
          ->excludes(named)
          ->type_name("RESIDUES");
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
  const bool letters =
      !residues.empty() && std::all_of(residues.begin(), residues.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  return letters ? std::string() : std::string(option) + ": \"" + residues + "\" is not a list of residue letters";
}

void addSearchOptions(CLI::App& app, SearchCommand& command, RawOptions& raw, ToleranceOptions& precursor,
                      ToleranceOptions& fragment, CLI::Option*& binWidth, CLI::Option*& binOffset) {
  search::SearchSettings& s = command.settings;
  precursor = addTolerance(app, "precursor", raw.precursorPpm, raw.precursorDalton, "Precursor tolerance",
                           " (default " + search::defaultPrecursorTolerance.text() + ")");
  fragment =
      addTolerance(app, "fragment", raw.fragmentPpm, raw.fragmentDalton, "Fragment tolerance",
                   " (default: " + search::fourierTransformFragmentTolerance.text() +
                       " for Orbitrap and other FT spectra, else " + search::ionTrapFragmentTolerance.text() + ")");
  app.add_option("--max-isotope-error", s.maxIsotopeError,
                 "Isotope errors 0 to N are tried (0-" + std::to_string(search::maxIsotopeErrorLimit) + ")")
      ->check(CLI::Range(0, search::maxIsotopeErrorLimit))
      ->capture_default_str();
  app.add_option("--missed-cleavages", s.digestion.missedCleavages, "Missed cleavages of the enzyme")
      ->check(CLI::Range(0, 10))
      ->capture_default_str();
  app.add_option("--min-length", s.digestion.minLength, "Shortest peptide")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  app.add_option("--max-length", s.digestion.maxLength, "Longest peptide")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  app.add_option("--min-mass", s.minPeptideMass, "Lightest peptide in Da")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--max-mass", s.maxPeptideMass, "Heaviest peptide in Da")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_flag("--no-carbamidomethyl", raw.noCarbamidomethyl,
               "No fixed carbamidomethyl C (+" + shortestText(chemistry::carbamidomethylDelta) + ")");
  app.add_flag("--no-oxidation", raw.noOxidation,
               "No variable oxidised M (+" + shortestText(chemistry::oxidationDelta) + ")");
  app.add_flag("--deamidation", raw.deamidation,
               "Variable deamidated N and Q (+" + shortestText(chemistry::deamidationDelta) + ")");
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
  const std::string lowWidth = shortestText(search::lowResolutionBinning.width);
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
  app.add_option("--device-memory", command.deviceMemoryBytes,
                 "Device memory the gpu path may use, in bytes or with a unit (512MiB, 2GB) (default: half the free "
                 "device memory)")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Validator(
          [](const std::string& bytes) {
            return bytes == "0" ? std::string("must be at least 1 byte") : std::string();
          },
          "", "at least 1 byte"))
      ->type_name("SIZE");
}

void addOutputOptions(CLI::App& app, SearchCommand& command, std::string& rescore) {
  app.add_option("--mzid", command.mzidFile, "Identifications as mzIdentML 1.1, written whole or not at all")
      ->type_name("FILE");
  app.add_option("--pin", command.pinFile, "Percolator input, one row per reported match, written whole or not at all")
      ->type_name("FILE");
  app.add_option("--proteins", command.proteinTableFile, "Protein table, written whole or not at all")
      ->type_name("FILE");
  app.add_option("--rescore", rescore, "Semi-supervised rescoring of the matches before their q-values")
      ->check(CLI::IsMember({"on", "off"}))
      ->type_name("on|off")
      ->capture_default_str();
}

// Where a path leads, so that two spellings of one file compare equal.
std::filesystem::path placeOf(const std::string& path) {
  std::error_code error;
  std::filesystem::path place = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::path(path).lexically_normal() : place;
}

// Two outputs in one file would leave only whichever was written last.
std::string sharedOutputError(const SearchCommand& command) {
  const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
      {"--out", &command.outputFile},
      {"--mzid", &command.mzidFile},
      {"--pin", &command.pinFile},
      {"--proteins", &command.proteinTableFile}};
  std::vector<std::pair<const char*, std::filesystem::path>> seen;
  for (const auto& [option, file] : outputs) {
    if (!*file) continue;
    const std::filesystem::path place = placeOf(**file);
    for (const auto& [earlier, earlierPlace] : seen) {
      if (earlierPlace == place) return std::string(earlier) + " and " + option + " name the same file: " + **file;
    }
    seen.emplace_back(option, place);
  }
  return {};
}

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
  s.digestion.enzyme = {"custom", raw.cleaveAt, raw.restrict, raw.cleaveBefore,
                        chemistry::CleavageRule::Kind::specific};
  return error;
}

// Values that pass each option's own check but not together.
std::string combinedError(const search::SearchSettings& s, const RawOptions& raw) {
  if (raw.minCharge > raw.maxCharge) return "--min-charge is above --max-charge";
  if (s.digestion.minLength > s.digestion.maxLength) return "--min-length is above --max-length";
  if (s.minPeptideMass > s.maxPeptideMass) return "--min-mass is above --max-mass";
  return {};
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, bool withRanks) {
  CLI::App app{
      "Identifies MS/MS spectra against a protein database: tryptic peptides and reversed decoys, "
      "scored by cross-correlation, hyperscore and shared peaks; q-values by target-decoy competition.",
      "score-search"};
  SearchCommand command;
  RawOptions raw;
  ToleranceOptions precursor;
  ToleranceOptions fragment;
  CLI::Option* binWidth = nullptr;
  CLI::Option* binOffset = nullptr;
  app.formatter(std::make_shared<UsageFormatter>());
  app.set_version_flag("--version", std::string("score-search ") + SCORE_VERSION + " (revision " + SCORE_REVISION + ")",
                       "Print the version and the revision it was built from, and exit");
  app.add_option("--spectra", command.spectrumFiles,
                 "Spectrum files: .mgf, .mzML, or either gzipped (.mgf.gz, .mzML.gz)")
      ->required()
      ->expected(1, -1)
      ->type_name("FILE");
  app.add_option("--fasta", command.fastaFile, "Protein database (FASTA, plain or gzipped)")
      ->required()
      ->type_name("FILE");
  app.add_option("--out", command.outputFile, "Result table, written whole or not at all (default: standard output)")
      ->type_name("FILE");
  std::string rescore = "on";
  addOutputOptions(app, command, rescore);
  addSearchOptions(app, command, raw, precursor, fragment, binWidth, binOffset);
  addEnzymeOptions(app, command, raw);
  addDecoyOptions(app, command, raw);
  std::string device = "host";
  addDeviceOptions(app, device, command);
  std::string split = "spectra";
  if (withRanks) {
    app.add_option("--split", split,
                   "How the ranks of an MPI job share the work: spectra (each rank scores its share of the spectra "
                   "against the whole index) or index (each rank holds a slice of the index and scores every "
                   "spectrum); a plain run is one rank")
        ->check(CLI::IsMember({"spectra", "index"}))
        ->type_name("spectra|index")
        ->capture_default_str();
  }

  ParsedCommandLine parsed;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    parsed.standardOutput = app.help();
    return parsed;
  } catch (const CLI::CallForVersion& version) {
    parsed.standardOutput = std::string(version.what()) + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    parsed.exitStatus = exitBadInput;
    parsed.errorMessage = std::string(error.what()) + " (see --help)";
    return parsed;
  }
  command.commandLine.assign(argv, argv + argc);
  search::SearchSettings& s = command.settings;
  s.precursorTolerance = chosen(precursor, raw.precursorPpm, raw.precursorDalton);
  if (fragment.ppm->count() + fragment.dalton->count() > 0)
    s.fragmentTolerance = chosen(fragment, raw.fragmentPpm, raw.fragmentDalton);
  if (binWidth->count() + binOffset->count() > 0) {
    if (binWidth->count() == 0 || binOffset->count() == 0) {
      parsed.exitStatus = exitBadInput;
      parsed.errorMessage = "--bin-width and --bin-offset go together (see --help)";
      return parsed;
    }
    s.binning = scoring::Binning{raw.binWidth, raw.binOffset};
  }
  s.modifications.carbamidomethylCysteine = !raw.noCarbamidomethyl;
  s.modifications.oxidisedMethionine = !raw.noOxidation;
  s.modifications.deamidatedAsparagineGlutamine = raw.deamidation;
  if (raw.generateDecoys) s.decoySource = search::DecoySource::generate;
  if (raw.noDecoys) s.decoySource = search::DecoySource::none;
  s.chargesWhenUnknown.clear();
  for (int charge = raw.minCharge; charge <= raw.maxCharge; ++charge) s.chargesWhenUnknown.push_back(charge);
  std::string error = enzymeError(s, raw);
  if (error.empty()) error = combinedError(s, raw);
  if (error.empty()) error = sharedOutputError(command);
  if (!error.empty()) {
    parsed.exitStatus = exitBadInput;
    parsed.errorMessage = error + " (see --help)";
    return parsed;
  }
  command.rescore = rescore == "on";
  command.device = device == "gpu" ? ScoringDevice::gpu : ScoringDevice::host;
  command.split = split == "index" ? distributed::WorkSplit::index : distributed::WorkSplit::spectra;
  parsed.command = std::move(command);
  return parsed;
}

}  // namespace score_search
