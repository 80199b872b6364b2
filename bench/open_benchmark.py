#!/usr/bin/env python3
"""An open search (precursor window -500 to +500 Da) by score-search beside Sage and Comet, in one run.

The spectra are every 10th MS2 spectrum of BSA1 (112 of 1,120; --every sets
the step), written once as MGF and read by all three engines, against albumin and 20,000 synthetic
proteins. Each round runs every configuration once, on all cores, in an order
that rotates from round to round; the table gives medians over the rounds.

- score-search: --precursor-da -500,500 plus --extra-args, once per
  --variant NAME='ARGS' (default: one variant, "score-search"); ratios are to
  the first variant.
- Sage 0.4.6 (sagepy, in a cached venv): trypsin, lengths 7-50, b/y, and the
  rest as the peers were run; timed as its own process, which builds its
  index, reads the spectra and scores them. Its wide-window mode scores each
  spectrum over every charge within the isolation window (about +-2.4 m/z
  where the file gives none) and ignores the precursor tolerance, so the
  +-500 Da search is its standard mode; --sage-mode wide or both adds the
  wide-window run for reference, its largest |delta mass| showing its reach.
- Comet 2019.01 (Debian's comet-ms): the peers' parameters with +-500 Da on
  the peptide mass and isotope_error 0.

Targets at 5 % FDR are counted alike for every engine: each spectrum's best
match by the engine's primary score (score-search's score, Sage's
hyperscore, the better of Comet's xcorr and E-value), q = (decoys + 1) /
targets made monotone, ties against the target. score-search's own q-values
are shown beside. --narrow adds the same engines at 20 ppm, interleaved with
the open runs.

Prints a markdown table, the versions, settings and commands; --json writes
every figure.
"""
import argparse
import csv
import datetime
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from fdr_benchmark import (COMET, ION_TRAP_BINS, albumin_accession, comet_available, comet_changes, comet_params,
                           file_name, names_albumin, passing_targets, read_comet_table, read_tool_table, sha256_of,
                           summary_counts)
from mzml_to_mgf import convert

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "data"))
from downstream_tools import Unavailable, sage_python  # noqa: E402

RATE = 0.05
OPEN_DA = 500.0
NARROW_PPM = 20.0
CANDIDATES = re.compile(r"candidates scored: (\d+)")

# The peers' Sage settings; the precursor window, isotope errors and mode are set per run.
SAGE_SETTINGS = {
    "enzyme": {"missed_cleavages": 2, "min_len": 7, "max_len": 50, "cleave_at": "KR", "restrict": "P",
               "c_terminal": True},
    "database": {"peptide_min_mass": 500.0, "peptide_max_mass": 5000.0, "bucket_size": 8192,
                 "max_variable_mods": 2, "decoy_tag": "rev_", "generate_decoys": True},
    "ion_kinds": ["b", "y"],
    "static_mods": {"C": "[UNIMOD:4]"},
    "variable_mods": {"M": ["[UNIMOD:35]"]},
    "spectra": {"take_top_n": 150, "deisotope": False},
    "fragment_da": [-0.5, 0.5],
    # Sage's own hyperscore, the one its program ranks by (sagepy's default is OpenMS's).
    "score_type": "hyperscore",
    "scorer": {"min_matched_peaks": 6, "min_precursor_charge": 2, "max_precursor_charge": 4,
               "max_fragment_charge": 3, "report_psms": 1, "chimera": False, "annotate_matches": False},
}


def ordinal(number):
    suffix = "th" if 10 <= number % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(number % 10, "th")
    return f"{number}{suffix}"


# Runs

def measured(command, commands, env=None, cwd=None):
    """Runs command; returns (wall seconds, peak RSS in MiB, standard error). Exits on failure."""
    prefix = f"cd {shlex.quote(cwd)} && " if cwd else ""
    threads = f"OMP_NUM_THREADS={env['OMP_NUM_THREADS']} " if env and "OMP_NUM_THREADS" in env else ""
    text = prefix + threads + shlex.join(command)
    if text not in commands:
        commands.append(text)
    # Both streams go to files: os.wait4 must be the one to reap the process, for its peak RSS.
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env, cwd=cwd)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    if process.returncode != 0:
        sys.exit(f"open_benchmark: {command[0]} failed with status {process.returncode}:\n{stderr[-4000:]}"
                 f"{stdout[-2000:]}")
    return wall, usage.ru_maxrss / 1024, stderr


def largest_shift(values):
    return max((abs(v) for v in values), default=0.0)


def tool_window(window):
    return ["--precursor-da", f"{-OPEN_DA:g},{OPEN_DA:g}"] if window == "open" else \
        ["--precursor-ppm", f"{NARROW_PPM:g}"]


def tool_run(args, config, scratch, commands):
    table = os.path.join(scratch, file_name(config["key"]) + ".tsv")
    command = [args.tool, "--spectra", args.subset, "--fasta", args.fasta, "--out", table,
               *tool_window(config["window"]), *args.extra, *config["args"]]
    wall, rss, stderr = measured(command, commands, env={**os.environ, "OMP_NUM_THREADS": str(args.threads)})
    matches, ranking = read_tool_table(table)
    with open(table, newline="", encoding="utf-8") as stream:
        shifts = [float(row["delta_mass"]) for row in csv.DictReader(stream, delimiter="\t") if row["rank"] == "1"]
    passing = passing_targets(matches, RATE)
    candidates = CANDIDATES.search(stderr)
    summary = summary_counts(stderr)
    return {"seconds": wall, "rss_mib": rss, "spectra_matched": len(matches), "ranking": ranking,
            "targets": len(passing), "albumin": sum(names_albumin(m["proteins"], args.accession) for m in passing),
            "own_q_targets": sum(1 for m in matches if not m["decoy"] and m["q_value"] <= RATE),
            "summary_targets": summary[f"{RATE:g}"] if summary else None,
            "candidates": int(candidates.group(1)) if candidates else None, "largest_shift": largest_shift(shifts)}


def sage_job(args, config, out):
    precursor = {"da": [-OPEN_DA, OPEN_DA]} if config["window"] == "open" else {"ppm": [-NARROW_PPM, NARROW_PPM]}
    # Isotope errors are off for the window, as in score-search; at 20 ppm, Sage's defaults (-1 to 3).
    isotope = [0, 0] if config["window"] == "open" else [-1, 3]
    return {"mgf": args.subset, "fasta": args.fasta, "out": out, "threads": args.threads, "precursor": precursor,
            "isotope_errors": isotope, "wide_window": config["mode"] == "wide", "settings": SAGE_SETTINGS}


def sage_run(args, config, scratch, commands):
    stem = os.path.join(scratch, file_name(config["key"]))
    with open(stem + ".job.json", "w", encoding="utf-8") as job:
        json.dump(sage_job(args, config, stem + ".hits.json"), job, indent=1)
    wall, rss, _ = measured([args.sage_python, os.path.abspath(__file__), "--sage-worker", stem + ".job.json"],
                            commands)
    with open(stem + ".hits.json", encoding="utf-8") as stream:
        found = json.load(stream)
    matches = [{"score": hit["hyperscore"], "decoy": hit["decoy"],
                "albumin": not hit["decoy"] and any(names_albumin(p, args.accession) for p in hit["proteins"])}
               for hit in found["hits"]]
    passing = passing_targets(matches, RATE)
    return {"seconds": wall, "rss_mib": rss, "spectra_matched": len(matches), "ranking": "hyperscore",
            "targets": len(passing), "albumin": sum(m["albumin"] for m in passing),
            "largest_shift": largest_shift(hit["expmass"] - hit["calcmass"] for hit in found["hits"]),
            "inside": found["seconds"], "version": found["version"]}


def comet_settings(args, window):
    changes = comet_changes(args.fasta, ION_TRAP_BINS)
    changes["num_threads"] = str(args.threads)
    if window == "open":
        # On the peptide's mass (MH+), not on m/z, so that it is the same +-500 Da at every charge.
        changes.update({"peptide_mass_tolerance": f"{OPEN_DA:g}", "peptide_mass_units": "0",
                        "precursor_tolerance_type": "0", "isotope_error": "0"})
    return changes


def comet_prepare(args, config, scratch, template):
    directory = os.path.join(scratch, file_name(config["key"]))
    os.makedirs(directory)
    config["params"] = comet_settings(args, config["window"])
    with open(os.path.join(directory, "comet.params"), "w", encoding="utf-8") as params:
        params.write(comet_params(template, config["params"]))
    # Comet writes its table beside its input.
    os.symlink(os.path.abspath(args.subset), os.path.join(directory, "spectra.mgf"))
    config["directory"] = directory


def comet_run(args, config, scratch, commands):
    directory = config["directory"]
    table = os.path.join(directory, "spectra.txt")
    if os.path.exists(table):
        os.remove(table)
    wall, rss, _ = measured([COMET, "-Pcomet.params", "spectra.mgf"], commands, cwd=directory)
    matches, version = read_comet_table(table, args.accession)
    shifts = []
    with open(table, encoding="utf-8") as stream:
        stream.readline()
        for row in csv.DictReader(stream, delimiter="\t"):
            if row["num"] == "1":
                shifts.append(float(row["exp_neutral_mass"]) - float(row["calc_neutral_mass"]))
    by = {}
    for ranking, sign in (("xcorr", 1), ("e-value", -1)):
        by[ranking] = passing_targets([{**m, "score": sign * m[ranking]} for m in matches], RATE)
    best = max(by, key=lambda r: len(by[r]))
    return {"seconds": wall, "rss_mib": rss, "spectra_matched": len(matches),
            "ranking": best if len(by["xcorr"]) != len(by["e-value"]) else "xcorr = e-value",
            "targets": len(by[best]), "albumin": sum(m["albumin"] for m in by[best]),
            "by": {r: len(p) for r, p in by.items()}, "largest_shift": largest_shift(shifts), "version": version}


# Sage, inside the venv

def sage_worker(job_path):
    """Runs one Sage search from a job file and writes each spectrum's best hit; imported only in Sage's venv."""
    started = time.perf_counter()
    import importlib.metadata

    from sagepy.core import (EnzymeBuilder, IonType, SageSearchConfiguration, Scorer, SpectrumProcessor, Tolerance,
                             read_spectra)
    from sagepy.core.scoring import ScoreType
    with open(job_path, encoding="utf-8") as stream:
        job = json.load(stream)
    settings = job["settings"]
    with open(job["fasta"], encoding="utf-8") as stream:
        fasta = stream.read()
    configuration = SageSearchConfiguration(
        fasta=fasta, enzyme_builder=EnzymeBuilder(**settings["enzyme"]),
        ion_kinds=[IonType(kind) for kind in settings["ion_kinds"]], static_mods=settings["static_mods"],
        variable_mods=settings["variable_mods"], **settings["database"])
    database = configuration.generate_indexed_database()
    indexed = time.perf_counter()
    processor = SpectrumProcessor(**settings["spectra"])
    spectra = [processor.process(raw) for raw in read_spectra(job["mgf"], ms_level=2)]
    (unit, bounds), = job["precursor"].items()
    scorer = Scorer(precursor_tolerance=Tolerance(**{unit: tuple(bounds)}),
                    fragment_tolerance=Tolerance(da=tuple(settings["fragment_da"])),
                    min_isotope_err=job["isotope_errors"][0], max_isotope_err=job["isotope_errors"][1],
                    wide_window=job["wide_window"], score_type=ScoreType(settings["score_type"]),
                    static_mods=settings["static_mods"], variable_mods=settings["variable_mods"], **settings["scorer"])
    read = time.perf_counter()
    results = scorer.score_collection_top_n(database, spectra, num_threads=job["threads"])
    scored = time.perf_counter()
    hits = []
    for features in results:
        if features:
            best = max(features, key=lambda f: f.hyperscore)
            peptide = database[best.peptide_idx]
            hits.append({"spectrum": best.spec_id, "hyperscore": best.hyperscore, "decoy": best.label == -1,
                         "expmass": best.expmass, "calcmass": best.calcmass, "charge": best.charge,
                         "peptide": peptide.sequence, "proteins": list(peptide.proteins)})
    with open(job["out"], "w", encoding="utf-8") as stream:
        json.dump({"version": importlib.metadata.version("sagepy"), "spectra": len(spectra), "hits": hits,
                   "peptides": database.num_peptides,
                   "seconds": {"index": round(indexed - started, 3), "read": round(read - indexed, 3),
                               "score": round(scored - read, 3)}}, stream)


# Report

def configurations(args):
    windows = args.windows.split(",") if args.windows else ["open", "narrow"] if args.narrow else ["open"]
    sage_modes = {"standard": ["standard"], "wide": ["wide"], "both": ["standard", "wide"]}[args.sage_mode]
    found = []
    for window in windows:
        for name, extra in args.variants:
            label = "score-search" if name == "score-search" else f"score-search ({name})"
            found.append({"key": f"{window}/{name}", "window": window, "engine": "score-search", "name": label,
                          "args": extra})
        if args.sage_python:
            # The wide-window mode ignores the precursor tolerance, so at 20 ppm it would be the same run as open.
            for mode in (sage_modes if window == "open" else ["standard"]):
                found.append({"key": f"{window}/sage-{mode}", "window": window, "engine": "sage",
                              "name": "Sage" + (", wide window" if mode == "wide" else ""), "mode": mode})
        if args.comet:
            found.append({"key": f"{window}/comet", "window": window, "engine": "comet", "name": "Comet"})
    return found


def settings_text(args, config):
    if config["engine"] == "score-search":
        return " ".join(shlex.quote(a) for a in [*tool_window(config["window"]), *args.extra, *config["args"]])
    if config["engine"] == "sage":
        job = sage_job(args, config, "")
        (unit, bounds), = job["precursor"].items()
        return (f"precursor {bounds[0]:g},{bounds[1]:g} {unit}, isotope errors {job['isotope_errors'][0]} to "
                f"{job['isotope_errors'][1]}" + (", wide_window" if job["wide_window"] else ""))
    changed = {k: v for k, v in config["params"].items() if k in ("peptide_mass_tolerance", "peptide_mass_units",
                                                                  "precursor_tolerance_type", "isotope_error")}
    return ", ".join(f"{k} {v}" for k, v in changed.items()) or "peers' parameters (20 ppm, isotope_error 3)"


def summarise(config, runs):
    walls = [r["seconds"] for r in runs]
    counted = {(r["targets"], r["spectra_matched"]) for r in runs}
    if len(counted) > 1:
        print(f"open_benchmark: warning: {config['key']}: the rounds counted differently: {sorted(counted)}",
              file=sys.stderr)
    return {**runs[0], "walls": walls, "median": statistics.median(walls), "rss_mib": max(r["rss_mib"] for r in runs)}


def print_table(args, configs, figures):
    for window in dict.fromkeys(c["window"] for c in configs):
        chosen = [c for c in configs if c["window"] == window]
        ours = next(figures[c["key"]]["median"] for c in chosen if c["engine"] == "score-search")
        title = f"-{OPEN_DA:g} to +{OPEN_DA:g} Da" if window == "open" else f"+-{NARROW_PPM:g} ppm"
        print(f"## {title}: {args.spectra_count} spectra (every {ordinal(args.every) + ' ' if args.every > 1 else ''}MS2 spectrum of BSA1), "
              f"{os.path.basename(args.fasta)}")
        print()
        print("| engine | settings | median wall (s) | ratio to ours | targets at 5 % (ranked by) | albumin among them "
              "| spectra matched | largest abs. delta mass (Da) | peak RSS (MiB) | walls (s) |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for config in chosen:
            f = figures[config["key"]]
            name = config["name"]
            ranked = f["ranking"]
            if config["engine"] == "score-search":
                ranked += f"; own q: {f['own_q_targets']}"
            if config["engine"] == "comet":
                ranked += f"; xcorr {f['by']['xcorr']}, E-value {f['by']['e-value']}"
            print(f"| {name} | `{settings_text(args, config)}` | {f['median']:.2f} | {f['median'] / ours:.2f} | "
                  f"{f['targets']} ({ranked}) | {f['albumin']} | {f['spectra_matched']} | {f['largest_shift']:.1f} | "
                  f"{f['rss_mib']:.0f} | {', '.join(f'{w:.2f}' for w in f['walls'])} |")
        print()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--sage-worker":
        sage_worker(sys.argv[2])
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="score-search")
    parser.add_argument("--spectra", required=True, help="BSA1.mzML.gz")
    parser.add_argument("--fasta", required=True, help="albumin and 20,000 synthetic proteins")
    parser.add_argument("--cache", required=True, help="the data cache, where Sage's venv is kept")
    parser.add_argument("--albumin", default=os.path.join(HERE, "..", "tests", "data", "ALBU_BOVIN.fasta"))
    parser.add_argument("--every", type=int, default=10, help="take every N-th MS2 spectrum, from the first")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--extra-args", default="", help="options added to every score-search run")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=ARGS",
                        help="a labelled score-search setting, its options shell-split; repeat to time several")
    parser.add_argument("--narrow", action="store_true", help="also the same engines at 20 ppm")
    parser.add_argument("--windows", choices=["open", "narrow", "open,narrow"],
                        help="the windows searched, in place of --narrow")
    parser.add_argument("--sage-mode", choices=["standard", "wide", "both"], default="both",
                        help="standard searches the window; wide is the wide-window mode, for reference")
    parser.add_argument("--no-sage", action="store_true")
    parser.add_argument("--no-comet", action="store_true")
    parser.add_argument("--json", help="write every figure here")
    args = parser.parse_args()
    args.extra = shlex.split(args.extra_args)
    # Comet runs in a folder of its own.
    args.fasta = os.path.abspath(args.fasta)
    args.tool = os.path.abspath(args.tool)
    args.variants = []
    for text in args.variant:
        name, sep, options = text.partition("=")
        if not sep or not name:
            parser.error(f"--variant {text!r}: expected NAME=ARGS")
        args.variants.append((name, shlex.split(options)))
    args.variants = args.variants or [("score-search", [])]
    if len({name for name, _ in args.variants}) != len(args.variants):
        parser.error("--variant names must differ")
    args.accession = albumin_accession(args.albumin)

    args.sage_python = None
    if not args.no_sage:
        try:
            args.sage_python = sage_python(args.cache)
        except Unavailable as error:
            print(f"open_benchmark: Sage is skipped: {error}", file=sys.stderr)
    args.comet = not args.no_comet and comet_available()

    commands = []
    figures = {}
    started = time.perf_counter()
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix="open_benchmark.") as scratch:
        # A copy, so that a rebuild during the rounds cannot mix two binaries in one table.
        built = args.tool
        args.tool = os.path.join(scratch, os.path.basename(built))
        shutil.copy2(built, args.tool)
        tool_sha = sha256_of(args.tool)
        answered = subprocess.run([args.tool, "--version"], capture_output=True, text=True)
        if answered.returncode != 0:
            sys.exit(f"open_benchmark: {built} --version failed (a build in progress?):\n{answered.stderr}")
        version = answered.stdout.strip()
        args.subset = os.path.join(scratch, f"BSA1_every{args.every}.mgf")
        args.spectra_count = convert(args.spectra, args.subset, args.every)
        configs = configurations(args)
        if args.comet:
            template_dir = os.path.join(scratch, "comet-template")
            os.makedirs(template_dir)
            measured([COMET, "-p"], commands, cwd=template_dir)
            with open(os.path.join(template_dir, "comet.params.new"), encoding="utf-8") as new:
                template = new.read()
            for config in configs:
                if config["engine"] == "comet":
                    comet_prepare(args, config, scratch, template)
        runners = {"score-search": tool_run, "sage": sage_run, "comet": comet_run}
        samples = {c["key"]: [] for c in configs}
        for round_number in range(args.repeat):
            # Rotated, so that no configuration always follows the same one.
            shift = round_number % len(configs)
            for config in configs[shift:] + configs[:shift]:
                run = runners[config["engine"]](args, config, scratch, commands)
                samples[config["key"]].append(run)
                print(f"open_benchmark: round {round_number + 1}: {config['key']}: {run['seconds']:.2f} s, "
                      f"{run['targets']} targets at 5 %", file=sys.stderr)
        figures = {c["key"]: summarise(c, samples[c["key"]]) for c in configs}
    elapsed = time.perf_counter() - started
    load_after = os.getloadavg()

    print_table(args, configs, figures)
    sage_version = next((f["version"] for c, f in zip(configs, figures.values()) if c["engine"] == "sage"), None)
    comet_version = next((f["version"] for c, f in zip(configs, figures.values()) if c["engine"] == "comet"), None)
    print(f"{version}; Sage (sagepy) {sage_version or 'not run'}; Comet {comet_version or 'not run'}; "
          f"{args.threads} threads each; medians of {args.repeat} interleaved rounds; peak RSS is the largest over the "
          f"rounds; {elapsed:.0f} s in all; {datetime.date.today()}")
    print()
    print(f"{built} (SHA-256 {tool_sha[:12]}, copied before the first round); load average "
          f"{load_before[0]:.1f} before and {load_after[0]:.1f} after, on {os.cpu_count()} cores")
    print()
    print("Ratio: the engine's median wall time over the first score-search row's. Targets are each spectrum's best "
          "match by the engine's primary score, q = (decoys + 1) / targets made monotone, ties against the target; "
          "\"own q\" counts score-search's q_value column.")
    for config in configs:
        f = figures[config["key"]]
        if config["engine"] == "score-search" and f["summary_targets"] not in (None, f["own_q_targets"]):
            print(f"open_benchmark: warning: {config['key']}: the summary counts {f['summary_targets']} targets at "
                  f"5 %, the table {f['own_q_targets']}", file=sys.stderr)
        if config["engine"] == "sage":
            inside = f["inside"]
            print(f"- {config['key']}: inside Sage's process, import and index {inside['index']:.2f} s, reading "
                  f"{inside['read']:.2f} s, scoring {inside['score']:.2f} s (first round)")
        if config["engine"] == "score-search" and f["candidates"] is not None:
            print(f"- {config['key']}: {f['candidates']:,} candidates scored")
    if args.sage_python:
        print()
        print("Sage settings (sagepy's SageSearchConfiguration, SpectrumProcessor and Scorer; the precursor window "
              "as in the table):")
        print()
        for key, value in SAGE_SETTINGS.items():
            print(f"- {key}: `{json.dumps(value)}`")
    if args.comet:
        print()
        print(f"Comet: `{COMET} -p`'s parameters with these changed:")
        print()
        for window in dict.fromkeys(c["window"] for c in configs):
            config = next(c for c in configs if c["engine"] == "comet" and c["window"] == window)
            print(f"- {window}: " + ", ".join(f"`{k} = {v}`" for k, v in config["params"].items()))
    print()
    print("```")
    print("\n".join(commands))
    print("```")
    if sha256_of(built) != tool_sha:
        print(f"open_benchmark: note: {built} was rebuilt during the rounds; the table is of the copy taken "
              "before them", file=sys.stderr)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"date": str(datetime.date.today()), "tool": built, "tool_sha256": tool_sha,
                       "load_average": [load_before[0], load_after[0]],
                       "version": version, "threads": args.threads, "repeat": args.repeat, "rate": RATE,
                       "every": args.every, "spectra": args.spectra_count, "sage_settings": SAGE_SETTINGS,
                       "configurations": [{k: v for k, v in c.items() if k != "directory"} for c in configs],
                       "figures": figures, "commands": commands, "seconds": round(elapsed, 3)}, out, indent=2)
            out.write("\n")


if __name__ == "__main__":
    main()
