#pragma once
// The report as Percolator's tab-separated input (PIN), which Percolator and
// mokapot read: one row per reported match with the features the built-in
// rescoring learns from, so that either can be run on the same evidence.

#include <cstdio>

#include "search/search_run.h"
#include "search/search_settings.h"

namespace outputs {

// SpecId, Label (1 target, -1 decoy), ScanNr, the features, Peptide with its
// flanking residues, then one Proteins column per protein. ScanNr is the
// spectrum's scan number where every spectrum has one and there is one file,
// else its place in the report from 1, so that it names one spectrum. Write
// errors are the caller's to detect on the stream.
void writePin(std::FILE* out, const search::SearchReport& report, const search::SearchSettings& settings);

}  // namespace outputs
