#!/usr/bin/env python3
"""How well score-search's q-values hold: entrapment searches, real data, and Comet beside it.

Entrapment: BSA1 against databases of synthetic proteins only, in which no
spectrum has its peptide, so every target that passes an FDR threshold is a
false one; and among the best rank-1 matches targets and decoys should come
about equally. Each database is searched with the defaults and with
--fragment-ppm 20. Real data: BSA1 against albumin and 20,000 synthetic
proteins, and the casanovo sample against its mouse FASTA, counting the
targets that pass 1 % and 5 % FDR by the table's own q-values (and again by
the same target-decoy function that counts Comet, from the table's scores).
The casanovo sample's spectra carry the peptide an earlier search annotated
them with (SEQ=); for each engine the table counts how many of the passing
targets name that peptide, I and L alike. Not every annotated peptide is in
the sample's FASTA, so the rest are false matches of a kind no decoy shows.

Comet (Debian's comet-ms), when present or installable, searches the same
spectra and databases: concatenated decoys, its own defaults otherwise,
ion-trap bins for BSA1 and high-resolution bins for the casanovo sample and
for the entrapment runs at 20 ppm. Its targets are counted by xcorr and by
E-value, q = (decoys + 1) / targets made monotone, ties against the target.

Runs are made one at a time, each on all cores. Prints markdown tables and
the commands run; --json writes every figure.
"""
import argparse
import csv
import datetime
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from mzml_to_mgf import convert

RATES = [0.01, 0.05]
TOP = 50
ENTRAPMENT_SETTINGS = [("default", []), ("--fragment-ppm 20", ["--fragment-ppm", "20"])]
COMET = "comet-ms"
COMET_DECOY_PREFIX = "DECOY_"
ION_TRAP_BINS = ("1.0005", "0.4")
HIGH_RESOLUTION_BINS = ("0.02", "0.0")


def rate_key(rate):
    return f"{rate:g}"


def passing_targets(matches, rate):
    """The target matches that pass rate by target-decoy competition over spectra's best matches.

    matches hold "score" (higher is better) and "decoy". At each threshold
    FDR = (decoys at or above + 1) / (targets at or above); q is the lowest FDR
    at or below a score. Equal scores pass together, so a tie counts against
    the target.
    """
    ordered = sorted(matches, key=lambda m: m["score"], reverse=True)
    thresholds = []  # (score, FDR) at each distinct score, best first
    targets = decoys = 0
    for position, match in enumerate(ordered):
        decoys += match["decoy"]
        targets += not match["decoy"]
        if position + 1 == len(ordered) or ordered[position + 1]["score"] != match["score"]:
            thresholds.append((match["score"], min(1.0, (decoys + 1) / targets) if targets else 1.0))
    cutoff = None
    lowest = 1.0
    for score, fdr in reversed(thresholds):
        lowest = min(lowest, fdr)
        if lowest <= rate:
            cutoff = score
            break
    return [m for m in ordered if cutoff is not None and m["score"] >= cutoff and not m["decoy"]]


def top_counts(matches):
    best = sorted(matches, key=lambda m: m["score"], reverse=True)[:TOP]
    decoys = sum(m["decoy"] for m in best)
    return {"targets": len(best) - decoys, "decoys": decoys}


def albumin_accession(path):
    with open(path, encoding="ascii") as fasta:
        header = fasta.readline()
    found = re.match(r">\w+\|([^|]+)\|", header)
    if not found:
        sys.exit(f"fdr_benchmark: {path}: no UniProt accession in its first header")
    return found.group(1)


def names_albumin(proteins, accession):
    """Whether a proteins field (';' or ',' separated; bare accessions or sp|ACC|NAME) names the accession."""
    return any(accession in token.split("|") for token in re.split(r"[;,]", proteins))


def bare(peptide):
    """The residues alone, I read as L: what an annotation can be held against."""
    return re.sub(r"[^A-Z]", "", re.sub(r"\[[^]]*\]", "", peptide)).replace("I", "L")


def annotations(mgf):
    """Each spectrum's SEQ= peptide, in file order, with its TITLE=."""
    found, title, sequence = [], None, None
    with open(mgf, encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            if line == "BEGIN IONS":
                title, sequence = None, None
            elif line.startswith("TITLE="):
                title = line[len("TITLE="):]
            elif line.startswith("SEQ="):
                sequence = bare(line[len("SEQ="):])
            elif line == "END IONS":
                found.append((title, sequence))
    return found


def agreeing(passing, annotated):
    """How many passing matches name the peptide their spectrum is annotated with."""
    return sum(1 for m in passing if m["annotation"] is not None and bare(m["peptide"]) == m["annotation"])


def file_name(name):
    return re.sub(r"[^\w.-]+", "_", name)


def sha256_of(path):
    with open(path, "rb") as stream:
        return hashlib.sha256(stream.read()).hexdigest()


def timed_run(command, commands, env=None, cwd=None):
    """Runs command, records it, and returns (seconds, standard error); exits on failure."""
    prefix = f"cd {shlex.quote(cwd)} && " if cwd else ""
    threads = f"OMP_NUM_THREADS={env['OMP_NUM_THREADS']} " if env and "OMP_NUM_THREADS" in env else ""
    commands.append(prefix + threads + shlex.join(command))
    start = time.perf_counter()
    process = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=env, cwd=cwd)
    seconds = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit(f"fdr_benchmark: {command[0]} failed with status {process.returncode}:\n{process.stderr}"
                 f"{process.stdout[-2000:]}")
    return seconds, process.stderr


# score-search

def read_tool_table(path, annotated=None):
    """Each spectrum's rank-1 match, and the column that ranks them ("score" where the table has one)."""
    by_title = dict(annotated or [])
    with open(path, newline="", encoding="utf-8") as table:
        reader = csv.DictReader(table, delimiter="\t")
        ranking = "score" if "score" in reader.fieldnames else "xcorr"
        best = {}
        for row in reader:
            key = (row["file"], row["spectrum"])
            if row["rank"] == "1" and key not in best:
                best[key] = {"score": float(row[ranking]), "decoy": row["label"] == "decoy",
                             "q_value": float(row["q_value"]), "proteins": row["proteins"],
                             "peptide": row["peptide"], "annotation": by_title.get(row["spectrum"])}
    return list(best.values()), ranking


def summary_counts(stderr):
    found = re.search(r"target matches at 1% FDR: (\d+); at 5% FDR: (\d+)", stderr)
    return {rate_key(r): int(n) for r, n in zip(RATES, found.groups())} if found else None


def tool_run(args, name, spectra, fasta, settings, scratch, commands, accession=None, annotated=None):
    table = os.path.join(scratch, file_name(name) + ".tsv")
    command = [args.tool, "--spectra", spectra, "--fasta", fasta, "--out", table, *settings, *args.extra]
    seconds, stderr = timed_run(command, commands, env={**os.environ, "OMP_NUM_THREADS": str(args.threads)})
    matches, ranking = read_tool_table(table, annotated)
    own = {r: [m for m in matches if not m["decoy"] and m["q_value"] <= r] for r in RATES}
    run = {"name": name, "engine": "score-search", "spectra": spectra, "fasta": fasta, "settings": settings,
           "command": commands[-1], "seconds": round(seconds, 3), "spectra_matched": len(matches),
           "ranking": ranking, "targets": {rate_key(r): len(own[r]) for r in RATES},
           "recounted": {rate_key(r): len(passing_targets(matches, r)) for r in RATES},
           "summary": summary_counts(stderr), "top": top_counts(matches)}
    if accession:
        run["albumin"] = {rate_key(r): sum(names_albumin(m["proteins"], accession) for m in own[r]) for r in RATES}
    if annotated:
        run["agreeing"] = {rate_key(r): agreeing(own[r], annotated) for r in RATES}
    if run["summary"] not in (None, run["targets"]):
        print(f"fdr_benchmark: warning: {name}: the summary counts {run['summary']} targets, the table "
              f"{run['targets']}", file=sys.stderr)
    print(f"fdr_benchmark: score-search {name}: {seconds:.1f} s", file=sys.stderr)
    return run


# Comet

def comet_available():
    if shutil.which(COMET):
        return True
    if os.geteuid() != 0:
        print(f"fdr_benchmark: {COMET} is not installed and this is no root shell; Comet is skipped "
              f"(apt-get install -y comet-ms)", file=sys.stderr)
        return False
    print(f"fdr_benchmark: installing {COMET}", file=sys.stderr)
    installed = subprocess.run(["apt-get", "install", "-y", "comet-ms"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if installed.returncode != 0 or not shutil.which(COMET):
        print(f"fdr_benchmark: apt-get install -y comet-ms failed; Comet is skipped:\n{installed.stderr}",
              file=sys.stderr)
        return False
    return True


def comet_changes(fasta, bins):
    """The lines changed in the parameters `comet-ms -p` writes; the rest stay Comet's defaults."""
    return {"database_name": fasta, "decoy_search": "1", "output_txtfile": "1", "output_pepxmlfile": "0",
            "fragment_bin_tol": bins[0], "fragment_bin_offset": bins[1]}


def comet_params(template, changes):
    text = template
    for key, value in changes.items():
        text, replaced = re.subn(rf"^{key}\s*=.*$", f"{key} = {value}", text, count=1, flags=re.MULTILINE)
        if not replaced:
            sys.exit(f"fdr_benchmark: {COMET} -p wrote no {key} line")
    return text


def read_comet_table(path, accession, annotated=None):
    """Each scan's rank-1 match from Comet's text output, and the Comet version it names."""
    with open(path, encoding="utf-8") as table:
        version = table.readline().split("\t")[0].removeprefix("CometVersion ").strip()
        best = {}
        for row in csv.DictReader(table, delimiter="\t"):
            if row["num"] != "1":
                continue
            proteins = row["protein"].split(",")
            decoy = all(p.startswith(COMET_DECOY_PREFIX) for p in proteins)
            # Comet numbers an MGF's spectra from 1 in file order.
            annotation = annotated[int(row["scan"]) - 1][1] if annotated else None
            match = best.setdefault(row["scan"], {"xcorr": float(row["xcorr"]), "e-value": float(row["e-value"]),
                                                  "decoy": False, "albumin": False, "peptide": row["plain_peptide"],
                                                  "annotation": annotation})
            # Comet lists tied first places all as rank 1; a decoy among them counts against the target.
            match["decoy"] = match["decoy"] or decoy
            match["albumin"] = match["albumin"] or (not decoy and names_albumin(row["protein"], accession or ""))
    return list(best.values()), version


def comet_run(name, mgf, fasta, bins, template, scratch, commands, accession=None, annotated=None):
    directory = os.path.join(scratch, "comet", file_name(name))
    os.makedirs(directory)
    changes = comet_changes(fasta, bins)
    with open(os.path.join(directory, "comet.params"), "w", encoding="utf-8") as params:
        params.write(comet_params(template, changes))
    # Comet writes its table beside its input, so the input is linked into the run's own folder.
    base = file_name(name)
    os.symlink(os.path.abspath(mgf), os.path.join(directory, base + ".mgf"))
    seconds, _ = timed_run([COMET, "-Pcomet.params", base + ".mgf"], commands, cwd=directory)
    matches, version = read_comet_table(os.path.join(directory, base + ".txt"), accession, annotated)
    by = {}
    for ranking, sign in (("xcorr", 1), ("e-value", -1)):
        ranked = [{**m, "score": sign * m[ranking]} for m in matches]
        passing = {r: passing_targets(ranked, r) for r in RATES}
        by[ranking] = {"targets": {rate_key(r): len(passing[r]) for r in RATES}}
        if accession:
            by[ranking]["albumin"] = {rate_key(r): sum(m["albumin"] for m in passing[r]) for r in RATES}
        if annotated:
            by[ranking]["agreeing"] = {rate_key(r): agreeing(passing[r], annotated) for r in RATES}
    best = {}
    for rate in map(rate_key, RATES):
        ranking = max(by, key=lambda k: by[k]["targets"][rate])
        best[rate] = {"ranking": ranking, "targets": by[ranking]["targets"][rate],
                      **({"albumin": by[ranking]["albumin"][rate]} if accession else {}),
                      **({"agreeing": by[ranking]["agreeing"][rate]} if annotated else {})}
    print(f"fdr_benchmark: Comet {name}: {seconds:.1f} s", file=sys.stderr)
    return {"name": name, "engine": "comet", "version": version, "spectra": mgf, "fasta": fasta,
            "fragment_bins": list(bins), "params_changed": changes, "command": commands[-1],
            "seconds": round(seconds, 3), "spectra_matched": len(matches), "by": by, "best": best,
            "top": top_counts([{**m, "score": m["xcorr"]} for m in matches])}


# Report

def share(part, whole):
    return f"{part}/{whole} ({100 * part / whole:.0f} %)" if whole else "-"


def print_entrapment(runs, totals, comet_runs):
    print("## Entrapment: BSA1 against synthetic proteins only (every target is false)")
    print()
    print("| database | settings | spectra matched | false targets at 1 % | at 5 % | "
          f"best {TOP} rank-1: targets / decoys | time (s) |")
    print("|---|---|---|---|---|---|---|")
    for run in runs:
        print(f"| {run['name'].split('/')[0]} | {' '.join(run['settings']) or 'default'} | {run['spectra_matched']} | "
              f"{run['targets']['0.01']} | {run['targets']['0.05']} | "
              f"{run['top']['targets']} / {run['top']['decoys']} | {run['seconds']:.2f} |")
    print(f"| all {len(runs)} runs | | | {totals['targets']['0.01']} | {totals['targets']['0.05']} | "
          f"{totals['top']['targets']} / {totals['top']['decoys']} | |")
    print()
    print(f"score-search ranked by its `{runs[0]['ranking']}` column; recounted from each table's scores with "
          "Comet's counting: " + ", ".join(f"{r['recounted']['0.01']}/{r['recounted']['0.05']}" for r in runs)
          + " (1 %/5 %)")
    if not comet_runs:
        return
    print()
    print("Comet on the same databases (ion-trap bins for the defaults, high-resolution bins for 20 ppm):")
    print()
    print(f"| database | bins | false targets at 1 % (xcorr / E-value) | at 5 % (xcorr / E-value) | "
          f"best {TOP} by xcorr: targets / decoys | time (s) |")
    print("|---|---|---|---|---|---|")
    for run in comet_runs:
        x, e = run["by"]["xcorr"]["targets"], run["by"]["e-value"]["targets"]
        print(f"| {run['name'].split('/')[0]} | {' / '.join(run['fragment_bins'])} | {x['0.01']} / {e['0.01']} | "
              f"{x['0.05']} / {e['0.05']} | {run['top']['targets']} / {run['top']['decoys']} | {run['seconds']:.2f} |")


def comet_ranking_text(run, rate):
    """The ranking that passed more targets at rate, or "both" when they passed as many."""
    counts = {ranking: figures["targets"][rate] for ranking, figures in run["by"].items()}
    return "both" if len(set(counts.values())) == 1 else run["best"][rate]["ranking"]


def print_real(runs):
    print("## Real data: targets that pass, by each engine's q-values")
    print()
    print("| data | engine | spectra matched | targets at 1 % | at 5 % | albumin among them (1 % / 5 %) | "
          f"the annotated peptide among them (1 % / 5 %) | best {TOP} rank-1: targets / decoys | time (s) |")
    print("|---|---|---|---|---|---|---|---|---|")
    for run in runs:
        if run["engine"] == "score-search":
            counts = run["targets"]
            albumin = run.get("albumin")
            agree = run.get("agreeing")
            engine = f"score-search (recounted: {run['recounted']['0.01']} / {run['recounted']['0.05']})"
        else:
            counts = {r: b["targets"] for r, b in run["best"].items()}
            albumin = {r: b["albumin"] for r, b in run["best"].items()} if "albumin" in run["best"]["0.01"] else None
            agree = {r: b["agreeing"] for r, b in run["best"].items()} if "agreeing" in run["best"]["0.01"] else None
            engine = "Comet (" + ", ".join(f"{float(r) * 100:g} %: {comet_ranking_text(run, r)}" for r in counts) + ")"
        albumin_text = " / ".join(share(albumin[r], counts[r]) for r in counts) if albumin else "-"
        agree_text = " / ".join(share(agree[r], counts[r]) for r in counts) if agree else "-"
        print(f"| {run['name']} | {engine} | {run['spectra_matched']} | {counts['0.01']} | {counts['0.05']} | "
              f"{albumin_text} | {agree_text} | {run['top']['targets']} / {run['top']['decoys']} | "
              f"{run['seconds']:.2f} |")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="score-search")
    parser.add_argument("--bsa", required=True, help="BSA1.mzML.gz")
    parser.add_argument("--benchmark-fasta", required=True, help="albumin and the synthetic proteins")
    parser.add_argument("--entrapment", nargs="+", required=True, help="synthetic proteins only, one per seed")
    parser.add_argument("--casanovo-mgf", required=True)
    parser.add_argument("--casanovo-fasta", required=True)
    parser.add_argument("--albumin", default=os.path.join(here, "..", "tests", "data", "ALBU_BOVIN.fasta"))
    parser.add_argument("--extra-args", default="", help="options added to every score-search run")
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--no-peer", action="store_true", help="leave Comet out")
    parser.add_argument("--json", help="write every figure and command here")
    args = parser.parse_args()
    args.extra = shlex.split(args.extra_args)

    accession = albumin_accession(args.albumin)
    # The sample's spectra carry the peptide an earlier search gave them.
    annotated = annotations(args.casanovo_mgf)
    tool_sha = sha256_of(args.tool)
    use_comet = not args.no_peer and comet_available()
    commands = []
    started = time.perf_counter()
    with tempfile.TemporaryDirectory(prefix="fdr_benchmark.") as scratch:
        entrapment, comet_entrapment = [], []
        for fasta in args.entrapment:
            database = os.path.splitext(os.path.basename(fasta))[0]
            for label, settings in ENTRAPMENT_SETTINGS:
                entrapment.append(tool_run(args, f"{database}/{label}", args.bsa, fasta, settings,
                                           scratch, commands))
        real = [tool_run(args, "BSA1", args.bsa, args.benchmark_fasta, [], scratch, commands, accession),
                tool_run(args, "casanovo", args.casanovo_mgf, args.casanovo_fasta, [], scratch, commands,
                         annotated=annotated)]
        if use_comet:
            template_dir = os.path.join(scratch, "comet")
            os.makedirs(template_dir)
            timed_run([COMET, "-p"], commands, cwd=template_dir)
            with open(os.path.join(template_dir, "comet.params.new"), encoding="utf-8") as new:
                template = new.read()
            bsa_mgf = os.path.join(scratch, "BSA1.mgf")
            commands.append(f"python3 bench/mzml_to_mgf.py {shlex.quote(args.bsa)} {shlex.quote(bsa_mgf)}")
            convert(args.bsa, bsa_mgf)
            for fasta in args.entrapment:
                database = os.path.splitext(os.path.basename(fasta))[0]
                for label, bins in (("ion-trap", ION_TRAP_BINS), ("high-resolution", HIGH_RESOLUTION_BINS)):
                    comet_entrapment.append(comet_run(f"{database}/{label}", bsa_mgf, fasta, bins, template,
                                                      scratch, commands))
            real.insert(1, comet_run("BSA1", bsa_mgf, args.benchmark_fasta, ION_TRAP_BINS, template, scratch,
                                     commands, accession))
            real.append(comet_run("casanovo", args.casanovo_mgf, args.casanovo_fasta, HIGH_RESOLUTION_BINS, template,
                                  scratch, commands, annotated=annotated))
    elapsed = time.perf_counter() - started
    totals = {"targets": {rate_key(r): sum(run["targets"][rate_key(r)] for run in entrapment) for r in RATES},
              "top": {k: sum(run["top"][k] for run in entrapment) for k in ("targets", "decoys")}}

    print_entrapment(entrapment, totals, comet_entrapment)
    print()
    print_real(real)
    print()
    comet_version = next((run["version"] for run in real if run["engine"] == "comet"), None)
    print(f"{len(commands)} commands, {elapsed:.0f} s in all, score-search on {args.threads} threads"
          + (f", extra options `{args.extra_args}`" if args.extra else "")
          + (f"; Comet {comet_version}" if comet_version else "; Comet not run") + f"; {datetime.date.today()}")
    print()
    print("```")
    print("\n".join(commands))
    print("```")
    if sha256_of(args.tool) != tool_sha:
        print("fdr_benchmark: warning: the score-search binary changed during the runs", file=sys.stderr)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"date": str(datetime.date.today()), "tool": args.tool, "tool_sha256": tool_sha,
                       "extra_args": args.extra, "threads": args.threads, "rates": RATES, "top": TOP,
                       "albumin_accession": accession, "seconds": round(elapsed, 3), "comet_version": comet_version,
                       "entrapment": entrapment, "entrapment_totals": totals, "comet_entrapment": comet_entrapment,
                       "real": real, "commands": commands}, out, indent=2)
            out.write("\n")


if __name__ == "__main__":
    main()
