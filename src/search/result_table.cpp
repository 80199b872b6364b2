/*
 * Turns a search report into tab-separated text: the header line, then one row for each statistics
 * entry of each spectrum. A row joins the spectrum's identity, the match at that rank and the
 * peptide the match names by its position in report.index, so matches and index must belong
 * together. A missing value is printed as NA, which keeps the number of fields the same in every
 * row.
 */
#include "search/result_table.h"

#include <cmath>
#include <filesystem>

#include "chemistry/masses.h"
#include "chemistry/peptide.h"

namespace search {
namespace {

// writeRow prints its values in this order through several calls, 3 + 1 + 14 + 1 + 4 + 3 = 26
// fields, so a column added, moved or dropped here needs the same change there.
constexpr const char* columns[] = {
    "file",
    "spectrum",
    "scan",
    "retention_time",
    "charge",
    "precursor_mz",
    "experimental_mass",
    "calculated_mass",
    "ppm_error",
    "delta_mass",
    "isotope_error",
    "peptide",
    "proteins",
    "rank",
    "label",
    "matched_peaks",
    "xcorr",
    "hyperscore",
    "delta_next",
    "candidates",
    "expect",
    "expect_fitted",
    "score",
    "q_value",
    "peptide_q",
    "protein_q",
};

std::string proteinList(const PeptideIndex& index, std::uint32_t sequence) {
  const bool decoy = index.sequence(sequence).decoy;
  std::string list;
  for (const std::string_view accession : index.accessions(sequence)) {
    if (!list.empty()) list += ';';
    // The prefix goes on each accession, not once on the list: with prefix X_, a generated decoy
    // of a peptide in P1 and P2 gives X_P1;X_P2.
    if (decoy) list += index.decoyAccessionPrefix();
    list += accession;
  }
  return list;
}

// A field of the table: tabs and line breaks in titles would shift columns.
std::string field(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return clean;
}

void writeNumberOrNa(std::FILE* out, double value, const char* format) {
  if (std::isnan(value)) {
    std::fputs("NA", out);
  } else {
    std::fprintf(out, format, value);
  }
}

void writeRow(std::FILE* out, const SearchReport& report, const SearchSettings& settings,
              const SearchedSpectrum& spectrum, std::size_t rank, const std::string& fileName) {
  const scoring::Match& match = spectrum.result.best[rank];
  const IndexedPeptide& peptide = report.index.peptides()[match.peptide];
  const double experimental = neutralMass(spectrum.identity.precursorMz, match.charge);
  // Only the ppm error takes the isotope shift off; delta_mass keeps it. With spacing s and
  // isotopeError 1, an experimental mass of 1000.002 + s against a peptide of 1000 gives 2 ppm and
  // a delta_mass of 0.002 + s.
  const double corrected = experimental - match.isotopeError * chemistry::isotopeSpacing;
  const double ppm = (corrected - peptide.neutralMass) / peptide.neutralMass * 1e6;
  const bool hasNext = rank + 1 < spectrum.result.best.size();
  // The gap to the next kept match: scores 3.0 and 2.5 give 0.5 for the first and NA for the
  // second, which has none after it.
  const double delta = hasNext ? match.crossCorrelation - spectrum.result.best[rank + 1].crossCorrelation : NAN;
  const SpectrumIdentity& identity = spectrum.identity;
  std::fprintf(out, "%s\t%s\t%s\t", field(fileName).c_str(), field(identity.id).c_str(), field(identity.scan).c_str());
  writeNumberOrNa(out, identity.retentionTimeSeconds, "%.3f");
  std::fprintf(out, "\t%d\t%.6f\t%.6f\t%.6f\t%.3f\t%.6f\t%d\t%s\t%s\t%zu\t%s\t%d\t%.6f\t%.6f\t", match.charge,
               identity.precursorMz, experimental, peptide.neutralMass, ppm, experimental - peptide.neutralMass,
               match.isotopeError, report.index.text(peptide, settings.modifications).c_str(),
               proteinList(report.index, peptide.sequence).c_str(), rank + 1,
               report.index.sequence(peptide.sequence).decoy ? "decoy" : "target", match.matchedPeaks,
               match.crossCorrelation, match.hyperscore);
  writeNumberOrNa(out, delta, "%.6f");
  const MatchStatistics& statistics = spectrum.statistics[rank];
  std::fprintf(out, "\t%llu\t%.6g\t%d\t%.6f\t", static_cast<unsigned long long>(spectrum.result.candidatesScored),
               statistics.expect, statistics.expectFitted ? 1 : 0, statistics.score);
  writeNumberOrNa(out, statistics.qValue, "%.6g");
  std::fputc('\t', out);
  writeNumberOrNa(out, statistics.peptideQ, "%.6g");
  std::fputc('\t', out);
  writeNumberOrNa(out, statistics.proteinQ, "%.6g");
  std::fputc('\n', out);
}

}  // namespace

std::string resultTableHeader() {
  std::string header;
  for (const char* column : columns) {
    if (!header.empty()) header += '\t';
    header += column;
  }
  return header;
}

void writeResultTable(std::FILE* out, const SearchReport& report, const SearchSettings& settings) {
  std::fprintf(out, "%s\n", resultTableHeader().c_str());
  std::vector<std::string> fileNames;
  for (const std::string& path : report.files) fileNames.push_back(std::filesystem::path(path).filename().string());
  for (const SearchedSpectrum& spectrum : report.spectra) {
    // The bound is the statistics, not the matches: a spectrum without statistics writes no row,
    // and each entry needs a match at the same rank.
    for (std::size_t rank = 0; rank < spectrum.statistics.size(); ++rank) {
      writeRow(out, report, settings, spectrum, rank, fileNames[spectrum.identity.file]);
    }
  }
}

}  // namespace search
