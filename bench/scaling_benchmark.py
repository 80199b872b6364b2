#!/usr/bin/python3
# The system interpreter, since python3-matplotlib installs for it.
"""How score-search's cost grows: with the database and with the spectra.

Database: BSA1 against albumin and N synthetic proteins for each N of
--proteins (20,000 to 200,000 by default), the databases written by
tests/data/make_synthetic_proteome.py into the data cache when missing.
Spectra: BSA1 given K times (--copies, 1, 10 and 50 by default) against the
20,000-protein database. Each search runs REPEAT times, the runs of one
round interleaved over all configurations, on all cores.

Reports per configuration the median of each stage, the wall time, the
peak resident memory and the cost per scored candidate, as a markdown table;
--plot FILE.png draws the total time and the peak memory against each axis.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

STAGES = ["read", "digest and index", "score", "total"]
TIME_LINE = re.compile(r"time: read ([\d.]+) s, digest and index ([\d.]+) s, score ([\d.]+) s .*, total ([\d.]+) s")
CANDIDATES = re.compile(r"candidates scored: (\d+)")
PEPTIDES = re.compile(r"database: \d+ proteins, (\d+) target and (\d+) decoy peptides")


def database(args, proteins):
    path = os.path.join(args.cache, f"albumin_and_{proteins}_synthetic.fasta")
    if not os.path.exists(path):
        print(f"scaling_benchmark: writing {path}", file=sys.stderr)
        subprocess.run([sys.executable, args.make_proteome, "--out", path, "--proteins", str(proteins)], check=True,
                       stdin=subprocess.DEVNULL)
    return path


def run(args, fasta, copies):
    command = [args.tool, "--spectra", *([args.spectra] * copies), "--fasta", fasta, "--out", os.devnull]
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               stdin=subprocess.DEVNULL)
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"scaling_benchmark: {' '.join(command)} failed:\n{stderr}")
    stages = dict(zip(STAGES, map(float, TIME_LINE.search(stderr).groups())))
    peptides = sum(map(int, PEPTIDES.search(stderr).groups()))
    return stages, wall, usage.ru_maxrss / 1024, int(CANDIDATES.search(stderr).group(1)), peptides


def plot(path, rows):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker as ticker
    fig, axes = plt.subplots(1, 2, figsize=(10, 4), constrained_layout=True)
    for ax, axis, label in ((axes[0], "proteins", "synthetic proteins in the database (BSA1 once)"),
                            (axes[1], "copies", "copies of BSA1's spectra (20,000 proteins)")):
        chosen = [r for r in rows if r["axis"] == axis]
        xs = [r[axis] for r in chosen]
        ax.plot(xs, [r["total"] for r in chosen], marker="o", label="total (s)")
        ax.plot(xs, [r["digest and index"] for r in chosen], marker="s", label="digest and index (s)")
        ax.plot(xs, [r["score"] for r in chosen], marker="^", label="score (s)")
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xticks(xs)
        ax.set_xticklabels([f"{x:,}" for x in xs])
        ax.minorticks_off()
        # Labelled at 1, 2 and 5 of each decade, so that a time can be read off.
        ax.yaxis.set_major_locator(ticker.LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda value, _: f"{value:g}"))
        ax.set_xlabel(label)
        ax.set_ylabel("seconds (median, log scale)")
        ax.grid(True, alpha=0.3)
        memory = ax.twinx()
        memory.plot(xs, [r["peak"] / 1024 for r in chosen], color="0.4", linestyle="--", marker="x",
                    label="peak memory (GiB)")
        # Room above the line for the legend.
        memory.set_ylim(0, 1.4 * max(r["peak"] / 1024 for r in chosen))
        memory.set_ylabel("peak memory (GiB, dashed, from 0)")
        lines = ax.get_legend_handles_labels()[0] + memory.get_legend_handles_labels()[0]
        ax.legend(lines, [line.get_label() for line in lines], fontsize=8, loc="upper left")
    fig.suptitle("score-search: cost against the database and against the spectra")
    fig.savefig(path, dpi=130)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--spectra", required=True, help="BSA1.mzML.gz")
    parser.add_argument("--cache", required=True, help="where the databases are kept")
    parser.add_argument("--make-proteome", default=os.path.join(here, "..", "tests", "data",
                                                                 "make_synthetic_proteome.py"))
    parser.add_argument("--proteins", type=int, nargs="+", default=[20000, 50000, 100000, 200000])
    parser.add_argument("--copies", type=int, nargs="+", default=[1, 10, 50])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--plot", help="a PNG of the figures")
    args = parser.parse_args()

    configurations = [("proteins", n, database(args, n), 1) for n in args.proteins]
    smallest = database(args, args.proteins[0])
    configurations += [("copies", k, smallest, k) for k in args.copies]
    samples = {c[:2]: [] for c in configurations}
    for round_number in range(args.repeat):
        for axis, value, fasta, copies in configurations:
            samples[(axis, value)].append(run(args, fasta, copies))
        print(f"scaling_benchmark: round {round_number + 1} of {args.repeat} done", file=sys.stderr)

    median = statistics.median
    rows = []
    print("| axis | proteins | spectra copies | peptides (target + decoy) | " +
          " | ".join(f"{s} (s)" for s in STAGES) + " | wall (s) | peak memory (MiB) | candidates | "
          "score per candidate (ns, on all cores) |")
    print("|---|---|---|---|" + "---|" * (len(STAGES) + 4))
    for axis, value, fasta, copies in configurations:
        runs = samples[(axis, value)]
        row = {s: median(r[0][s] for r in runs) for s in STAGES}
        row.update(axis=axis, proteins=args.proteins[0] if axis == "copies" else value, copies=copies,
                   wall=median(r[1] for r in runs), peak=max(r[2] for r in runs), candidates=runs[0][3],
                   peptides=runs[0][4])
        rows.append(row)
        per_candidate = row["score"] / row["candidates"] * 1e9 if row["candidates"] else float("nan")
        print(f"| {axis} | {row['proteins']:,} | {copies} | {row['peptides']:,} | " +
              " | ".join(f"{row[s]:.3f}" for s in STAGES) +
              f" | {row['wall']:.3f} | {row['peak']:.0f} | {row['candidates']:,} | {per_candidate:.1f} |")
    print()
    print(f"medians of {args.repeat} interleaved rounds on {os.cpu_count()} cores; peak memory is the largest "
          f"over the rounds")
    if args.plot:
        plot(args.plot, rows)


if __name__ == "__main__":
    main()
