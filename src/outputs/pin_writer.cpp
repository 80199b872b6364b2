/*
 * Writes a header line, then one line per row of the feature table. The table's rows, places and
 * decoy flags run in parallel under one index, and a row's place leads back to its spectrum, the
 * ranked match and the indexed peptide. The meaning of ScanNr is settled once, before the first
 * row.
 */
#include "outputs/pin_writer.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "chemistry/peptide.h"
#include "search/result_table.h"
#include "statistics/features.h"

namespace outputs {
namespace {

// A single empty or non-numeric scan, such as "12a", switches the whole report to positions, so
// that the two numberings never mix in one column.
bool scansNameSpectra(const search::SearchReport& report) {
  if (report.files.size() != 1) return false;
  return std::all_of(report.spectra.begin(), report.spectra.end(), [](const search::SearchedSpectrum& spectrum) {
    const std::string& scan = spectrum.identity.scan;
    return !scan.empty() && scan.find_first_not_of("0123456789") == std::string::npos;
  });
}

// No tab or line break may reach a field of a tab-separated file.
std::string field(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return clean;
}

}  // namespace

void writePin(std::FILE* out, const search::SearchReport& report, const search::SearchSettings& settings) {
  std::fputs("SpecId\tLabel\tScanNr", out);
  // A string_view need not end in a null byte, so the precision passes its length.
  for (const std::string_view name : statistics::featureNames)
    std::fprintf(out, "\t%.*s", static_cast<int>(name.size()), name.data());
  std::fputs("\tPeptide\tProteins\n", out);
  const bool byScan = scansNameSpectra(report);
  const statistics::FeatureTable table = statistics::featureTable(report, settings);
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const statistics::MatchPlace& place = table.places[r];
    const search::SearchedSpectrum& spectrum = report.spectra[place.spectrum];
    const scoring::Match& match = spectrum.result.best[place.rank];
    const search::IndexedPeptide& peptide = report.index.peptides()[match.peptide];
    const std::string stem = std::filesystem::path(report.files[spectrum.identity.file]).filename().string();
    const std::string scan = byScan ? spectrum.identity.scan : std::to_string(place.spectrum + 1);
    // Place 4, charge 2 and rank 0 in run.mzML give "run.mzML.5.2.1". The place counts across all
    // files, so the id stays unique even where two files share a name.
    std::fprintf(out, "%s.%zu.%d.%zu\t%d\t%s", field(stem).c_str(), place.spectrum + 1, match.charge, place.rank + 1,
                 table.decoy[r] ? -1 : 1, scan.c_str());
    for (const double value : table.rows[r]) std::fprintf(out, "\t%.10g", value);
    const search::PeptideSequence& sequence = report.index.sequence(peptide.sequence);
    std::fprintf(out, "\t%c.%s.%c", sequence.before, report.index.text(peptide, settings.modifications).c_str(),
                 sequence.after);
    const bool decoy = sequence.decoy;
    // The number of proteins varies by row, so these columns come last.
    for (const std::string_view accession : report.index.accessions(peptide.sequence)) {
      const std::string_view prefix = decoy ? report.index.decoyAccessionPrefix() : std::string_view();
      std::fprintf(out, "\t%.*s%s", static_cast<int>(prefix.size()), prefix.data(), field(accession).c_str());
    }
    std::fputc('\n', out);
  }
}

}  // namespace outputs
