#!/usr/bin/env python3
"""A TMT-labelled run searched by score-search and by Comet, beside identifications shipped with the data.

The spectra are msstitch 3.20's few_spectra.mzML (Q Exactive HCD, TMT6plex),
searched against human Swiss-Prot with its own decoy_ records. score-search
runs with TMT6plex fixed on K and peptide N-termini, carbamidomethyl C fixed
and oxidised M variable; its targets at 1 % and 5 % FDR are counted by the
table's q-values and again, from the table's scores, by the target-decoy
function that counts Comet.

Comet (Debian's comet-ms) runs on the same spectra, converted to MGF, with
its defaults but high-resolution fragment bins (0.02 / 0.0), TMT on K and
peptide N-termini and no decoys of its own: a match is a decoy when all its
proteins start with decoy_. Its targets are counted by xcorr and by E-value,
q = (decoys + 1) / targets made monotone, ties against the target.

The shipped files are msstitch's fixtures for the same spectra: MS-GF+ with
Percolator's PSM q-values (few_spectra.tsv_fdr.tsv) and Sage with its
spectrum_q (few_spectra.sage.tsv), searched against Ensembl proteins, not
Swiss-Prot. For the spectra that an engine passes at 5 % and a shipped file
passes at a threshold of its own (1 %, 5 %, or any target match), the
benchmark counts how many have the same peptide, modifications stripped and
I equal to L.

Prints plain-text tables and the commands run; --json writes every figure.
"""
import argparse
import csv
import datetime
import json
import os
import re
import shlex
import sys
import tempfile
import time

from fdr_benchmark import (COMET, RATES, comet_available, comet_params, passing_targets, rate_key, sha256_of,
                           share, summary_counts, timed_run)
from mzml_to_mgf import convert

TMT_MODS = "--fixed-mod TMT6plex@K^ --fixed-mod Carbamidomethyl@C --variable-mod Oxidation@M"
# Comet's defaults where score-search's differ, so that both search alike.
COMET_ALIKE = "--max-isotope-error 3 --min-length 5 --max-length 63"
TMT_MASS = "229.162932"
DATABASE_DECOY_PREFIX = "decoy_"
ENGINE_RATE = 0.05
# The shipped files pass nothing at 1 % or 5 %, so agreement is also counted over all their target matches.
SHIPPED_THRESHOLDS = [("1 %", 0.01), ("5 %", 0.05), ("any", None)]
# (engine, file, q-value column, target test, scan columns in the order tried, peptide column)
SHIPPED = [
    ("MS-GF+/Percolator", "few_spectra.tsv_fdr.tsv", "PSM q-value", lambda row: row["TD"] == "target",
     ("SpecID", "ScanNum"), "Peptide"),
    ("Sage", "few_spectra.sage.tsv", "spectrum_q", lambda row: row["label"] == "1", ("scannr",), "peptide"),
]


def plain_peptide(text):
    """The residues alone: bracketed modifications ([TMT6plex], [+229.16293]) and inline masses
    (+229.163) go, and I is written as L, for the engines cannot tell them apart."""
    residues = re.sub(r"[^A-Z]", "", re.sub(r"\[[^\]]*\]|\{[^}]*\}", "", text).upper())
    return residues.replace("I", "L")


def scan_of(text):
    """The scan number of a native id (scan=10029) or a bare number."""
    found = re.search(r"\bscan=(\d+)", text)
    if found:
        return int(found.group(1))
    return int(text) if text.strip().isdigit() else None


def run_recorded(command, commands, env=None, cwd=None):
    """fdr_benchmark's timed_run, its failure told under this script's name."""
    try:
        return timed_run(command, commands, env=env, cwd=cwd)
    except SystemExit as stop:
        sys.exit(str(stop.code).replace("fdr_benchmark:", "tmt_benchmark:", 1))


def pct(rate):
    return f"{rate * 100:g} %"


# score-search

def read_score_table(path):
    """Each spectrum's rank-1 match, keyed by scan, and the column that ranks them."""
    with open(path, newline="", encoding="utf-8") as table:
        reader = csv.DictReader(table, delimiter="\t")
        ranking = "score" if "score" in reader.fieldnames else "xcorr"
        best = {}
        for row in reader:
            scan = scan_of(row["scan"]) if row.get("scan") else scan_of(row["spectrum"])
            if row["rank"] == "1" and scan not in best:
                best[scan] = {"scan": scan, "score": float(row[ranking]), "decoy": row["label"] == "decoy",
                              "q_value": float(row["q_value"]), "peptide": row["peptide"],
                              "plain": {plain_peptide(row["peptide"])}}
    return best, ranking


def score_search_run(args, scratch, commands):
    table = os.path.join(scratch, "few_spectra.score-search.tsv")
    command = [args.tool, "--spectra", args.spectra, "--fasta", args.fasta, *args.mods, "--out", table,
               *args.extra]
    seconds, stderr = run_recorded(command, commands, env={**os.environ, "OMP_NUM_THREADS": str(args.threads)})
    best, ranking = read_score_table(table)
    matches = list(best.values())
    own = {r: [m for m in matches if not m["decoy"] and m["q_value"] <= r] for r in RATES}
    run = {"engine": "score-search", "command": commands[-1], "seconds": round(seconds, 3),
           "spectra_matched": len(matches), "ranking": ranking,
           "targets": {rate_key(r): len(own[r]) for r in RATES},
           "recounted": {rate_key(r): len(passing_targets(matches, r)) for r in RATES},
           "summary": summary_counts(stderr)}
    if run["summary"] not in (None, run["targets"]):
        print(f"tmt_benchmark: warning: the summary counts {run['summary']} targets, the table {run['targets']}",
              file=sys.stderr)
    passing = {m["scan"]: m for m in own[ENGINE_RATE]}
    print(f"tmt_benchmark: score-search: {seconds:.1f} s", file=sys.stderr)
    return run, passing


# Comet

def comet_changes(fasta):
    """The lines changed in the parameters `comet-ms -p` writes; the rest stay Comet's defaults."""
    return {"database_name": fasta, "decoy_search": "0", "output_txtfile": "1", "output_pepxmlfile": "0",
            "fragment_bin_tol": "0.02", "fragment_bin_offset": "0.0",
            "add_Nterm_peptide": TMT_MASS, "add_K_lysine": TMT_MASS}


def read_comet_table(path):
    """Each scan's rank-1 match from Comet's text output, and the Comet version it names."""
    with open(path, encoding="utf-8") as table:
        version = table.readline().split("\t")[0].removeprefix("CometVersion ").strip()
        best = {}
        for row in csv.DictReader(table, delimiter="\t"):
            if row["num"] != "1":
                continue
            decoy = all(p.startswith(DATABASE_DECOY_PREFIX) for p in row["protein"].split(","))
            scan = int(row["scan"])
            match = best.setdefault(scan, {"scan": scan, "xcorr": float(row["xcorr"]),
                                           "e-value": float(row["e-value"]), "decoy": False, "plain": set()})
            # Comet lists tied first places all as rank 1; a decoy among them counts against the target.
            match["decoy"] = match["decoy"] or decoy
            if not decoy:
                match["plain"].add(plain_peptide(row["plain_peptide"]))
    return best, version


def comet_run(args, scratch, commands):
    directory = os.path.join(scratch, "comet")
    os.makedirs(directory)
    run_recorded([COMET, "-p"], commands, cwd=directory)
    with open(os.path.join(directory, "comet.params.new"), encoding="utf-8") as new:
        template = new.read()
    changes = comet_changes(os.path.abspath(args.fasta))
    with open(os.path.join(directory, "comet.params"), "w", encoding="utf-8") as params:
        params.write(comet_params(template, changes))
    # Comet writes its table beside its input, so the MGF is written into the run's own folder.
    mgf = os.path.join(directory, "few_spectra.mgf")
    commands.append(f"python3 bench/mzml_to_mgf.py {shlex.quote(args.spectra)} {shlex.quote(mgf)}")
    convert(args.spectra, mgf)
    seconds, _ = run_recorded([COMET, "-Pcomet.params", "few_spectra.mgf"], commands, cwd=directory)
    best, version = read_comet_table(os.path.join(directory, "few_spectra.txt"))
    matches = list(best.values())
    by, passing_by = {}, {}
    for ranking, sign in (("xcorr", 1), ("e-value", -1)):
        ranked = [{**m, "score": sign * m[ranking]} for m in matches]
        passing = {r: passing_targets(ranked, r) for r in RATES}
        by[ranking] = {rate_key(r): len(passing[r]) for r in RATES}
        passing_by[ranking] = {m["scan"]: m for m in passing[ENGINE_RATE]}
    # The ranking that passes more at the agreement's rate; xcorr where they pass as many.
    chosen = max(by, key=lambda k: by[k][rate_key(ENGINE_RATE)])
    print(f"tmt_benchmark: Comet: {seconds:.1f} s", file=sys.stderr)
    run = {"engine": "comet", "version": version, "params_changed": changes, "command": commands[-1],
           "seconds": round(seconds, 3), "spectra_matched": len(matches), "targets_by": by,
           "best": {rate_key(r): max(by[k][rate_key(r)] for k in by) for r in RATES}, "agreement_ranking": chosen}
    return run, passing_by[chosen]


# The shipped identifications

def read_shipped(directory):
    """Per shipped file: its target matches by scan, each with its q-value and plain peptide."""
    shipped = []
    for name, file, q_column, is_target, scan_columns, peptide_column in SHIPPED:
        path = os.path.join(directory, file)
        with open(path, newline="", encoding="utf-8") as table:
            reader = csv.DictReader(table, delimiter="\t")
            missing = [c for c in (q_column, peptide_column) if c not in reader.fieldnames]
            if missing:
                sys.exit(f"tmt_benchmark: {path}: no column {', '.join(missing)}")
            rows = list(reader)
        targets = {}
        for row in rows:
            scan = next((s for s in (scan_of(row.get(c) or "") for c in scan_columns) if s is not None), None)
            if scan is None:
                sys.exit(f"tmt_benchmark: {path}: a row without a scan number in {', '.join(scan_columns)}")
            if not is_target(row):
                continue
            q = float(row[q_column])
            # A file with several rows for a scan is judged by its best.
            if scan not in targets or q < targets[scan]["q"]:
                targets[scan] = {"q": q, "plain": plain_peptide(row[peptide_column]), "peptide": row[peptide_column]}
        passing = {label: {s: m for s, m in targets.items() if rate is None or m["q"] <= rate}
                   for label, rate in SHIPPED_THRESHOLDS}
        shipped.append({"name": name, "file": file, "q_column": q_column, "rows": len(rows),
                        "targets": len(targets), "lowest_q": min((m["q"] for m in targets.values()), default=None),
                        "passing": passing})
    return shipped


def agreement(engine_passing, reference):
    """Spectra both identify, and how many of them with the same plain peptide."""
    both = [scan for scan in engine_passing if scan in reference]
    same = sum(reference[scan]["plain"] in engine_passing[scan]["plain"] for scan in both)
    return {"both": len(both), "same": same}


def engine_reference(passing):
    """An engine's passing matches in the shape of a shipped file's, to compare two engines."""
    return {scan: {"plain": min(m["plain"]) if m["plain"] else ""} for scan, m in passing.items()}


# Report

def print_table(header, rows):
    widths = [max(len(str(cell)) for cell in column) for column in zip(header, *rows)]
    for line in [header, ["-" * w for w in widths], *rows]:
        print("  ".join(str(cell).ljust(w) for cell, w in zip(line, widths)).rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="score-search")
    parser.add_argument("--spectra", required=True, help="few_spectra.mzML")
    parser.add_argument("--fasta", required=True, help="human_sp_td.fasta, with its own decoy_ records")
    parser.add_argument("--shipped-dir", required=True,
                        help="the folder of few_spectra.tsv_fdr.tsv and few_spectra.sage.tsv")
    parser.add_argument("--mods", default=TMT_MODS,
                        help=f"score-search's modification options (default: {TMT_MODS}); '' for its defaults")
    parser.add_argument("--extra-args", default=COMET_ALIKE,
                        help=f"further options of the score-search run (default: {COMET_ALIKE}, Comet's settings "
                             "where score-search's defaults differ); '' for score-search's defaults")
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--no-peer", action="store_true", help="leave Comet out")
    parser.add_argument("--json", help="write every figure and command here")
    args = parser.parse_args()
    args.mods = shlex.split(args.mods)
    args.extra = shlex.split(args.extra_args)

    shipped = read_shipped(args.shipped_dir)
    tool_sha = sha256_of(args.tool)
    use_comet = not args.no_peer and comet_available()
    commands = []
    started = time.perf_counter()
    with tempfile.TemporaryDirectory(prefix="tmt_benchmark.") as scratch:
        tool, tool_passing = score_search_run(args, scratch, commands)
        comet, comet_passing = comet_run(args, scratch, commands) if use_comet else (None, None)
    elapsed = time.perf_counter() - started

    engines = [("score-search", tool_passing)] + ([("Comet", comet_passing)] if comet else [])
    agreements = []
    for engine, passing in engines:
        for reference in shipped:
            for label, _ in SHIPPED_THRESHOLDS:
                agreements.append({"engine": engine, "reference": reference["name"], "reference_threshold": label,
                                   "engine_passing": len(passing), "reference_passing":
                                   len(reference["passing"][label]),
                                   **agreement(passing, reference["passing"][label])})
    if comet:
        agreements.append({"engine": "score-search", "reference": "Comet", "reference_threshold": pct(ENGINE_RATE),
                           "engine_passing": len(tool_passing), "reference_passing": len(comet_passing),
                           **agreement(tool_passing, engine_reference(comet_passing))})

    print("Targets that pass, by each engine's q-values")
    print()
    rows = [["score-search", f"table q_value ({tool['ranking']} ranks)", tool["spectra_matched"],
             tool["targets"]["0.01"], tool["targets"]["0.05"]],
            ["score-search", f"recounted from {tool['ranking']}", tool["spectra_matched"],
             tool["recounted"]["0.01"], tool["recounted"]["0.05"]]]
    if comet:
        for ranking, counts in comet["targets_by"].items():
            rows.append([f"Comet {comet['version']}", f"(d+1)/t by {ranking}", comet["spectra_matched"],
                         counts["0.01"], counts["0.05"]])
    print_table(["engine", "counted by", "spectra matched", "targets at 1 %", "at 5 %"], rows)
    print()
    print("Shipped identifications (target matches; passing by the file's own q-value)")
    print()
    print_table(["file", "engine", "q-value column", "rows", "target spectra", "lowest target q", "at 1 %", "at 5 %"],
                [[r["file"], r["name"], r["q_column"], r["rows"], r["targets"], "-" if r["lowest_q"] is None else f"{r['lowest_q']:.4g}",
                  len(r["passing"]["1 %"]),
                  len(r["passing"]["5 %"])] for r in shipped])
    print()
    chosen = f" (Comet by {comet['agreement_ranking']})" if comet else ""
    print(f"Agreement: spectra an engine passes at {pct(ENGINE_RATE)}{chosen} that the reference also "
          "identifies at its threshold, and how many with the same peptide (modifications stripped, I = L)")
    print()
    print_table(["engine", "reference", "reference threshold", "engine passing", "reference passing",
                 "both", "same peptide"],
                [[a["engine"], a["reference"], a["reference_threshold"], a["engine_passing"], a["reference_passing"],
                  a["both"], share(a["same"], a["both"])] for a in agreements])
    print()
    print(f"{len(commands)} commands, {elapsed:.0f} s in all, score-search on {args.threads} threads"
          + (f", options `{shlex.join(args.mods + args.extra)}`" if args.mods or args.extra else "")
          + (f"; Comet {comet['version']}" if comet else "; Comet not run") + f"; {datetime.date.today()}")
    print()
    print("\n".join(commands))
    if tool["summary"] is None:
        print("tmt_benchmark: warning: score-search printed no FDR summary", file=sys.stderr)
    if sha256_of(args.tool) != tool_sha:
        print("tmt_benchmark: warning: the score-search binary changed during the runs", file=sys.stderr)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"date": str(datetime.date.today()), "tool": args.tool, "tool_sha256": tool_sha,
                       "spectra": args.spectra, "fasta": args.fasta, "mods": args.mods, "extra_args": args.extra,
                       "threads": args.threads, "rates": RATES, "engine_rate": ENGINE_RATE,
                       "seconds": round(elapsed, 3), "score_search": tool, "comet": comet,
                       "shipped": [{k: v for k, v in r.items() if k != "passing"}
                                   | {"passing": {label: len(p) for label, p in r["passing"].items()}}
                                   for r in shipped],
                       "agreement": agreements, "commands": commands}, out, indent=2)
            out.write("\n")


if __name__ == "__main__":
    main()
