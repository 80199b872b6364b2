/*
 * Builds the JSON record of a search and the SHA-256 digests that go into it. InputDigests starts
 * hashing on another thread when it is constructed; provenanceText later waits for the digests and
 * joins them with the settings, the counts and the timings. Digests are matched to inputs by
 * position alone, so both sides keep one order: the spectrum files as in the command, then the
 * database. sha256Of goes through a per-user cache where one can be had, and sha256OfFile does the
 * hashing itself.
 */
#include "tools/score_search/provenance.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "msdata/error_place.h"
#include "msdata/input_file.h"
#include "statistics/features.h"

namespace score_search {
namespace {

using nlohmann::json;

json inputOf(const char* role, const std::string& path, const platform::FileDigest& sha256) {
  // The error code keeps a failed size lookup from throwing; the size is then null in the record,
  // and the digest is still given.
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  return {{"role", role},
          {"path", path},
          {"bytes", error ? json() : json(bytes)},
          {"sha256", sha256.hex},
          {"sha256_cached", sha256.fromCache}};
}

json toleranceOf(const scoring::Tolerance& tolerance) {
  return {{"value", tolerance.value}, {"unit", tolerance.unit == scoring::Tolerance::Unit::ppm ? "ppm" : "Da"}};
}

std::vector<std::string> specTexts(const std::vector<chemistry::ModificationSpec>& specs) {
  std::vector<std::string> texts;
  texts.reserve(specs.size());
  for (const chemistry::ModificationSpec& spec : specs) texts.push_back(spec.text());
  return texts;
}

// Settings left open are recorded as words, such as "from each spectrum" or "default", so that
// they cannot be taken for a number that was given. A precursor window takes the place of the
// precursor tolerance. The candidate path is what usesFragmentIndex answers for these settings.
json settingsOf(const SearchCommand& command) {
  const search::SearchSettings& s = command.settings;
  json settings = {
      {"precursor_tolerance", s.precursorWindow ? json{{"delta_mass_low", s.precursorWindow->low},
                                                       {"delta_mass_high", s.precursorWindow->high},
                                                       {"unit", "Da"}}
                                                : toleranceOf(s.precursorTolerance)},
      {"fragment_tolerance", s.fragmentTolerance ? toleranceOf(*s.fragmentTolerance) : json("from each spectrum")},
      {"max_isotope_error", s.maxIsotopeError},
      {"candidate_path", search::usesFragmentIndex(s) ? "index" : "window"},
      {"prefilter", s.prefilter},
      {"memory_limit", s.memoryLimit != 0 ? json(s.memoryLimit) : json("default")},
      {"enzyme", s.digestion.enzyme.name},
      {"cleave_at", s.digestion.enzyme.cleaveAt},
      {"restrict", s.digestion.enzyme.restrict},
      {"cleave_before", s.digestion.enzyme.before},
      {"semi_specific", s.digestion.semiSpecific},
      {"clip_n_term_met", s.digestion.clipNTermMet},
      {"missed_cleavages", s.digestion.missedCleavages},
      {"min_length", s.digestion.minLength},
      {"max_length", s.digestion.maxLength},
      {"min_mass", s.minPeptideMass},
      {"max_mass", s.maxPeptideMass},
      {"fixed_mods", specTexts(s.modifications.fixed())},
      {"variable_mods", specTexts(s.modifications.variable())},
      {"max_variable_mods", s.modifications.maxVariablePerPeptide},
      {"max_fragment_charge", s.maxFragmentCharge},
      {"top_peaks", s.topPeaks},
      {"min_peaks", s.minPeaks},
      {"top_k", s.topK},
      {"charges_when_unknown", s.chargesWhenUnknown},
      {"rescore", command.rescore},
      {"device", command.device == ScoringDevice::gpu ? "gpu" : "host"},
      {"split", command.split == distributed::WorkSplit::index ? "index" : "spectra"},
  };
  settings["binning"] = s.binning ? json{{"width", s.binning->width}, {"offset", s.binning->offset}}
                                  : json("follows the fragment tolerance");
  return settings;
}

json levelCounts(const std::vector<std::size_t>& counts) {
  json byRate = json::object();
  for (std::size_t k = 0; k < counts.size(); ++k) {
    char rate[32];
    // counts runs parallel to reportedFalseDiscoveryRates and must not be longer. %g drops
    // trailing zeros: a rate of 0.01 gives the key "1%", and 0.001 gives "0.1%".
    std::snprintf(rate, sizeof rate, "%g%%", statistics::reportedFalseDiscoveryRates[k] * 100.0);
    byRate[rate] = counts[k];
  }
  return byRate;
}

json summaryOf(const search::SearchReport& report, const statistics::Assessment& assessment) {
  // Counts the spectra that kept at least one candidate. expect_fitted is derived from it: 100
  // matched with 3 lacking a fit gives 97, which holds only while spectraWithoutFit counts matched
  // spectra alone.
  std::size_t matched = 0;
  for (const search::SearchedSpectrum& spectrum : report.spectra) matched += spectrum.result.best.empty() ? 0 : 1;
  const search::IndexCounts& counts = report.index.counts();
  return {
      {"spectra_read", report.spectra.size()},
      {"other_levels_skipped", report.otherLevelsSkipped},
      {"too_few_peaks", report.tooFewPeaks},
      {"without_precursor", report.withoutPrecursor},
      {"with_a_candidate", matched},
      {"proteins", counts.proteins},
      {"target_peptides", counts.targetPeptides},
      {"decoy_peptides", counts.decoyPeptides},
      {"candidates_scored", report.candidatesScored},
      {"expect_fitted", matched - assessment.spectraWithoutFit},
      {"rescoring",
       {{"asked", assessment.rescoreAsked},
        {"learned", assessment.rescoring.learned},
        {"training_rate", assessment.rescoring.learned ? json(assessment.rescoring.trainingRate) : json()}}},
      {"targets_at_fdr",
       {{"psms", levelCounts(assessment.counts.psms)},
        {"peptides", levelCounts(assessment.counts.peptides)},
        {"proteins", levelCounts(assessment.counts.proteins)}}},
  };
}

}  // namespace

std::string sha256OfFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw msdata::errorInFile(path, msdata::cannotOpenText(errno));
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot start a SHA-256 digest");
  }
  std::vector<char> block(std::size_t{1} << 20);
  // The last read usually comes up short and ends the loop, but gcount still holds its bytes, so
  // they are hashed before the state is tested again. A file of 2.5 MiB is read as 1, 1 and 0.5
  // MiB; an empty file gives the digest of no bytes.
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (file.gcount() > 0) EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(file.gcount()));
  }
  // A normal end of file also sets the fail state, so bad() is what tells a read error apart.
  if (file.bad()) throw msdata::errorInFile(path, "cannot read it again for its SHA-256");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int k = 0; k < length; ++k) {
    // High half first: the byte 0x3f becomes "3f", and the 32 bytes of a SHA-256 become 64
    // characters.
    text += hex[digest[k] >> 4];
    text += hex[digest[k] & 0xf];
  }
  return text;
}

platform::FileDigest sha256Of(const std::string& path) {
  // Set up at the first call and kept for the process; C++ runs the initialiser once even when
  // threads arrive together.
  static const std::optional<platform::DigestCache> cache = platform::DigestCache::forUser("sha256");
  if (!cache) return {sha256OfFile(path), false};
  return cache->digestOf(path, sha256OfFile);
}

InputDigests::InputDigests(const SearchCommand& command) {
  std::vector<std::string> paths = command.spectrumFiles;
  paths.push_back(databaseFile(command));
  // The thread owns its list of paths, so it does not depend on the command staying alive. An
  // exception while hashing is kept in the future and comes out of take(); destroying an object
  // whose digests were not taken waits for the thread.
  digests_ = std::async(std::launch::async, [paths = std::move(paths)] {
    std::vector<platform::FileDigest> digests;
    for (const std::string& path : paths) digests.push_back(sha256Of(path));
    return digests;
  });
}

std::string provenanceText(const SearchCommand& command, const search::SearchReport& report,
                           const statistics::Assessment& assessment, double writeSeconds, InputDigests& digests) {
  // take() empties the future, so one InputDigests serves one record.
  const std::vector<platform::FileDigest> sha256 = digests.take();
  json inputs = json::array();
  for (std::size_t k = 0; k < command.spectrumFiles.size(); ++k) {
    inputs.push_back(inputOf("spectra", command.spectrumFiles[k], sha256[k]));
  }
  // The database went in last, so its digest is the last: with two spectrum files, 0 and 1 are
  // theirs and 2 is the database's.
  inputs.push_back(inputOf(command.indexFile.empty() ? "fasta" : "index", databaseFile(command), sha256.back()));
  const search::StageSeconds& s = report.seconds;
  const json record = {
      {"program", "score-search"},
      {"version", SCORE_VERSION},
      {"revision", SCORE_REVISION},
      {"command_line", command.commandLine},
      {"settings", settingsOf(command)},
      {"inputs", inputs},
      {"summary", summaryOf(report, assessment)},
      {"seconds",
       {{"read", s.read},
        {"index", s.index},
        {"score", s.score},
        {"statistics", s.statistics},
        {"write", writeSeconds}}},
  };
  return record.dump(2) + "\n";
}

}  // namespace score_search
