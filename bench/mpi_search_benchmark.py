#!/usr/bin/env python3
"""Benchmark of score-search as an MPI job on this machine: 1, 2 and 4 ranks,
each way of splitting the work, ranks x threads = cores, beside the plain
program on all cores.

Two more runs of 2 ranks split by the index are launched as a user would:
with the README's line (--bind-to none --mca pml ob1 and no OMP_NUM_THREADS,
so that each rank takes its share of the cores it may use), and with Open
MPI's default binding, under which each rank may use one core and the
program warns.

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
JOB_THREADS = re.compile(r"job: .*, (\d+) threads? per rank")
SINGLE_CORE_WARNING = "use 1 core of the"
# How a job is launched: ranks x threads = cores set by hand; the README's
# line; Open MPI's default binding.
SET, README, DEFAULT_BINDING = "threads set", "README's line", "default binding"


# The README's line for one machine: every core, and Open MPI's point-to-point
# layer without its probe for a network fabric, which costs 0.2 s of MPI_Init.
README_FLAGS = ["--bind-to", "none", "--mca", "pml", "ob1"]


def mpirun_flags(launch):
    if launch == README:
        flags = README_FLAGS
    else:
        binding = [] if launch == DEFAULT_BINDING else ["--bind-to", "none"]
        flags = ["--oversubscribe", *binding, "--mca", "btl", "self,vader", "--mca", "oob_tcp_if_include", "lo"]
    return flags + (["--allow-run-as-root"] if os.geteuid() == 0 else [])


def run(args, ranks, split, launch, out):
    """Stage times, wall seconds, per-rank (index MiB, peak MiB), table digest, identifications, threads per
    rank and whether the single-core warning came, of one run."""
    threads = max(1, args.cores // max(ranks, 1))
    search = [args.tool, "--spectra", *args.spectra, "--fasta", args.fasta, "--out", out]
    env = {k: v for k, v in os.environ.items() if k != "OMP_NUM_THREADS"}
    if ranks == 0:
        command = search
        env["OMP_NUM_THREADS"] = str(threads)
    else:
        given = ["-x", f"OMP_NUM_THREADS={threads}"] if launch == SET else []
        command = [args.mpirun, *mpirun_flags(launch), *given, "-np", str(ranks), *search, "--split", split]
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               stdin=subprocess.DEVNULL, env=env)
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"mpi_search_benchmark: {' '.join(command)} failed:\n{stderr}")
    stages = dict(zip(STAGES, map(float, TIME_LINE.search(stderr).groups())))
    # The plain program has no rank lines; its own peak is the process's.
    per_rank = [(float(m.group(2)), float(m.group(3))) for m in RANK_LINE.finditer(stderr)] or \
        [(float("nan"), usage.ru_maxrss / 1024)]
    matches = int(re.search(r"target matches at 1% FDR: \d+; at 5% FDR: (\d+)", stderr).group(1))
    with open(out, "rb") as table:
        digest = hashlib.sha256(table.read()).hexdigest()
    job = JOB_THREADS.search(stderr)
    used = int(job.group(1)) if job else threads
    return stages, wall, per_rank, digest, matches, used, stderr.count(SINGLE_CORE_WARNING)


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

    configurations = [(0, "-", SET)] + [(r, s, SET) for r in args.ranks for s in ("spectra", "index")] + \
        [(2, "index", README), (2, "index", DEFAULT_BINDING)]
    stages = {c: {s: [] for s in STAGES} for c in configurations}
    walls = {c: [] for c in configurations}
    memory = {c: [] for c in configurations}
    tables, identified = set(), set()
    threads_used = {c: set() for c in configurations}
    warnings = {c: set() for c in configurations}
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "table.tsv")
        for repetition in range(args.repeat):
            for configuration in configurations:
                times, wall, per_rank, digest, matches, used, warned = run(args, *configuration, out)
                threads_used[configuration].add(used)
                warnings[configuration].add(warned)
                for stage in STAGES:
                    stages[configuration][stage].append(times[stage])
                walls[configuration].append(wall)
                memory[configuration] = [(i, max(p, q)) for (i, p), (_, q) in zip(per_rank, memory[configuration])] \
                    if memory[configuration] else per_rank
                tables.add(digest)
                identified.add(matches)
            print(f"mpi_search_benchmark: repetition {repetition + 1} of {args.repeat} done", file=sys.stderr)

    median = statistics.median
    print("| run | launched | threads per rank | " + " | ".join(f"{s} (s)" for s in STAGES) +
          " | job wall (s) | wall / plain | index per rank (MiB) | peak memory per rank (MiB) | one-core warnings |")
    print("|---|---|---|" + "---|" * (len(STAGES) + 5))
    plain_wall = median(walls[configurations[0]])
    for configuration in configurations:
        ranks, split, launch = configuration
        name = "plain program" if ranks == 0 else f"{ranks} rank{'s' if ranks > 1 else ''}, split by {split}"
        cells = " | ".join(f"{median(stages[configuration][s]):.3f}" for s in STAGES)
        index = ", ".join("-" if i != i else f"{i:.0f}" for i, _ in memory[configuration])
        peaks = ", ".join(f"{p:.0f}" for _, p in memory[configuration])
        threads = "/".join(map(str, sorted(threads_used[configuration])))
        wall = median(walls[configuration])
        warned = "/".join(map(str, sorted(warnings[configuration])))
        print(f"| {name} | {'-' if ranks == 0 else launch} | {threads} | {cells} | {wall:.3f} | "
              f"{wall / plain_wall:.2f} | {index} | {peaks} | {warned} |")
    print()
    print(f"medians of {args.repeat} interleaved runs; memory is each rank's largest over the runs; "
          f"{len(tables)} distinct table{'s' if len(tables) != 1 else ''} over all runs; target matches at 5% FDR: "
          f"{sorted(identified)}")
    if len(tables) != 1:
        sys.exit("mpi_search_benchmark: the tables differ between runs")


if __name__ == "__main__":
    main()
