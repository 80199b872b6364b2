#!/usr/bin/env python3
"""Benchmark of score-search as an MPI job on this machine: 1, 2 and 4 ranks,
each way of splitting the work, ranks x threads = cores, beside the plain
program on all cores.

Every configuration runs REPEAT times, interleaved (plain, 1 rank spectra,
1 rank index, 2 ranks spectra, ...), so that the machine's drifting load falls
on all alike. Reports the median time of every stage as rank 0 saw it, the
job's wall time (MPI's start-up included), the index and peak resident memory
of each rank, and checks that every table is the plain program's, byte for
byte.
"""
import argparse
import hashlib
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

STAGES = ["read", "digest and index", "score", "write", "total"]
TIME_LINE = re.compile(r"time: read ([\d.]+) s, digest and index ([\d.]+) s, score ([\d.]+) s .*, write ([\d.]+) s, "
                       r"total ([\d.]+) s")
RANK_LINE = re.compile(r"rank (\d+): .*; index ([\d.]+) MiB, peak memory ([\d.]+) MiB")


def mpirun_flags(args):
    flags = ["--oversubscribe", "--bind-to", "none", "--mca", "btl", "self,vader", "--mca", "oob_tcp_if_include", "lo"]
    return flags + (["--allow-run-as-root"] if os.geteuid() == 0 else [])


def run(args, ranks, split, out):
    """Stage times, wall seconds, per-rank (index MiB, peak MiB), table digest and identifications of one run."""
    threads = max(1, args.cores // max(ranks, 1))
    search = [args.tool, "--spectra", *args.spectra, "--fasta", args.fasta, "--out", out]
    if ranks == 0:
        command = search
    else:
        command = [args.mpirun, *mpirun_flags(args), "-x", f"OMP_NUM_THREADS={threads}", "-np", str(ranks), *search,
                   "--split", split]
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               stdin=subprocess.DEVNULL, env={**os.environ, "OMP_NUM_THREADS": str(threads)})
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"mpi_search_benchmark: {' '.join(command)} failed:\n{stderr}")
    stages = dict(zip(STAGES, map(float, TIME_LINE.search(stderr).groups())))
    # The plain program has no rank lines; its own peak is the process's.
    per_rank = [(float(m.group(2)), float(m.group(3))) for m in RANK_LINE.finditer(stderr)] or \
        [(float("nan"), usage.ru_maxrss / 1024)]
    matches = int(re.search(r"target matches at 1% FDR: (\d+)", stderr).group(1))
    with open(out, "rb") as table:
        digest = hashlib.sha256(table.read()).hexdigest()
    return stages, wall, per_rank, digest, matches


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="score-search, built with MPI")
    parser.add_argument("--mpirun", default="mpirun")
    parser.add_argument("--spectra", nargs="+", required=True)
    parser.add_argument("--fasta", required=True)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--ranks", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--cores", type=int, default=os.cpu_count(), help="ranks x threads")
    args = parser.parse_args()

    configurations = [(0, "-")] + [(r, s) for r in args.ranks for s in ("spectra", "index")]
    stages = {c: {s: [] for s in STAGES} for c in configurations}
    walls = {c: [] for c in configurations}
    memory = {c: [] for c in configurations}
    tables, identified = set(), set()
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "table.tsv")
        for repetition in range(args.repeat):
            for configuration in configurations:
                times, wall, per_rank, digest, matches = run(args, *configuration, out)
                for stage in STAGES:
                    stages[configuration][stage].append(times[stage])
                walls[configuration].append(wall)
                memory[configuration] = [(i, max(p, q)) for (i, p), (_, q) in zip(per_rank, memory[configuration])] \
                    if memory[configuration] else per_rank
                tables.add(digest)
                identified.add(matches)
            print(f"mpi_search_benchmark: repetition {repetition + 1} of {args.repeat} done", file=sys.stderr)

    median = statistics.median
    print("| run | threads per rank | " + " | ".join(f"{s} (s)" for s in STAGES) +
          " | job wall (s) | index per rank (MiB) | peak memory per rank (MiB) |")
    print("|---|---|" + "---|" * (len(STAGES) + 3))
    for configuration in configurations:
        ranks, split = configuration
        name = "plain program" if ranks == 0 else f"{ranks} rank{'s' if ranks > 1 else ''}, split by {split}"
        cells = " | ".join(f"{median(stages[configuration][s]):.3f}" for s in STAGES)
        index = ", ".join("-" if i != i else f"{i:.0f}" for i, _ in memory[configuration])
        peaks = ", ".join(f"{p:.0f}" for _, p in memory[configuration])
        threads = max(1, args.cores // max(ranks, 1))
        print(f"| {name} | {threads} | {cells} | {median(walls[configuration]):.3f} | {index} | {peaks} |")
    print()
    print(f"medians of {args.repeat} interleaved runs; memory is each rank's largest over the runs; "
          f"{len(tables)} distinct table{'s' if len(tables) != 1 else ''} over all runs; target matches at 1% FDR: "
          f"{sorted(identified)}")
    if len(tables) != 1:
        sys.exit("mpi_search_benchmark: the tables differ between runs")


if __name__ == "__main__":
    main()
