/*
 * Prints the header, then one line per protein in the order the report holds them; nothing is
 * sorted or filtered here, so decoys appear too, marked by their label.
 */
#include "outputs/protein_table.h"

namespace outputs {

std::string proteinTableHeader() { return "protein\tlabel\tpeptides\tspectra\tscore\tq_value"; }

void writeProteinTable(std::FILE* out, const search::SearchReport& report) {
  std::fprintf(out, "%s\n", proteinTableHeader().c_str());
  for (const search::ProteinResult& protein : report.proteins) {
    std::fprintf(out, "%s\t%s\t%zu\t%zu\t%.6f\t%.6g\n", protein.accession.c_str(), protein.decoy ? "decoy" : "target",
                 protein.peptides, protein.spectra, protein.score, protein.qValue);
  }
}

}  // namespace outputs
