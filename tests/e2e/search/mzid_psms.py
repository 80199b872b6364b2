"""Reads an mzIdentML file with pyteomics and prints what test_mzid.py holds
against the table, as one JSON object: the spectrum files and every
SpectrumIdentificationItem with its spectrum, peptide, proteins and scores.

Runs in the downstream-tools venv (tests/data/downstream_tools.py). The
references are joined here: pyteomics' own retrieval searches the file anew
for every one.
"""
import json
import sys

from pyteomics import mzid


def elements(path, name):
    with mzid.MzIdentML(path, retrieve_refs=False, use_index=False) as reader:
        return {element["id"]: element for element in reader.iterfind(name)}


def main(path):
    peptides = elements(path, "Peptide")
    evidence = elements(path, "PeptideEvidence")
    proteins = elements(path, "DBSequence")
    files = elements(path, "SpectraData")
    items = []
    with mzid.MzIdentML(path, retrieve_refs=False, use_index=False) as reader:
        for result in reader:
            for item in result["SpectrumIdentificationItem"]:
                peptide = peptides[item["peptide_ref"]]
                named = [evidence[ref["peptideEvidence_ref"]] for ref in item["PeptideEvidenceRef"]]
                items.append({
                    "file": result["spectraData_ref"],
                    "spectrumID": result["spectrumID"],
                    "title": result.get("spectrum title"),
                    "retention_time": result.get("scan start time"),
                    "charge": item["chargeState"],
                    "rank": item["rank"],
                    "pass": item["passThreshold"],
                    "experimental_mz": item["experimentalMassToCharge"],
                    "calculated_mz": item["calculatedMassToCharge"],
                    "sequence": peptide["PeptideSequence"],
                    "modifications": [[m["location"], m["name"], m["monoisotopicMassDelta"]]
                                      for m in peptide.get("Modification", [])],
                    "accessions": [proteins[e["dBSequence_ref"]]["accession"] for e in named],
                    "decoys": [e["isDecoy"] for e in named],
                    "q_value": item.get("PSM-level q-value"),
                    "expect": item.get("PSM-level e-value"),
                    "peptide_q": item.get("distinct peptide-level q-value"),
                    "protein_q": item.get("protein-level q-value"),
                    "matched_peaks": item["number of matched peaks"],
                    "xcorr": item["score-search:xcorr"],
                    "hyperscore": item["score-search:hyperscore"],
                })
    spectra_files = {key: {"name": value["name"], "format": value["FileFormat"],
                           "id_format": value["SpectrumIDFormat"]} for key, value in files.items()}
    json.dump({"files": spectra_files, "items": items}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
