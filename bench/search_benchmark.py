#!/usr/bin/env python3
"""Benchmark of score-search on real data: one thread against all cores.

Runs the search REPEAT times at each thread count, interleaved (1, N, 1, N,
...) so that the machine's drifting load falls on both alike, and beside each
search the independent-work loop that gives the machine's own scaling ceiling
in that same moment. Reports the median time of every stage, the speed-up of
each from one thread to N, the ceiling's speed-up, peak memory, and the
identifications (which must not change with the thread count).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

STAGES = ["read", "digest and index", "score", "write", "total"]


def search(args, threads, extra=(), out=os.devnull):
    """The stage times, identifications, peak RSS in KiB and standard error of one search."""
    command = [args.tool, "--spectra", *args.spectra, "--fasta", args.fasta, "--out", out, *extra]
    env = {**os.environ, "OMP_NUM_THREADS": str(threads)}
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env,
                               stdin=subprocess.DEVNULL)
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"search_benchmark: score-search failed:\n{stderr}")
    times = re.search(r"time: read ([\d.]+) s, digest and index ([\d.]+) s, score ([\d.]+) s .*, write ([\d.]+) s, "
                      r"total ([\d.]+) s", stderr)
    matches = re.search(r"target matches at 1% FDR: (\d+)", stderr)
    return dict(zip(STAGES, map(float, times.groups()))), int(matches.group(1)), usage.ru_maxrss, stderr


def ceiling(args, threads):
    output = subprocess.run([args.ceiling, str(args.ceiling_tasks)], capture_output=True, text=True, check=True,
                            env={**os.environ, "OMP_NUM_THREADS": str(threads)}).stdout
    return float(output.split()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="score-search")
    parser.add_argument("--ceiling", required=True, help="score_parallel_ceiling")
    parser.add_argument("--spectra", nargs="+", required=True)
    parser.add_argument("--fasta", required=True)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, default=os.cpu_count(), help="the many-thread count (all cores)")
    parser.add_argument("--ceiling-tasks", type=int, default=512)
    args = parser.parse_args()

    counts = [1, args.threads]
    stages = {n: {s: [] for s in STAGES} for n in counts}
    ceilings = {n: [] for n in counts}
    memory = {n: 0 for n in counts}
    identified = {n: set() for n in counts}
    for repetition in range(args.repeat):
        for threads in counts:
            times, matches, peak, _ = search(args, threads)
            for stage in STAGES:
                stages[threads][stage].append(times[stage])
            identified[threads].add(matches)
            memory[threads] = max(memory[threads], peak)
            ceilings[threads].append(ceiling(args, threads))
        print(f"search_benchmark: repetition {repetition + 1} of {args.repeat} done", file=sys.stderr)

    one, many = counts
    median = statistics.median
    print(f"| stage | 1 thread (s) | {many} threads (s) | speed-up |")
    print("|---|---|---|---|")
    for stage in STAGES:
        a, b = median(stages[one][stage]), median(stages[many][stage])
        print(f"| {stage} | {a:.3f} | {b:.3f} | {a / b if b > 0 else float('nan'):.1f}x |")
    a, b = median(ceilings[one]), median(ceilings[many])
    print(f"| independent-work ceiling | {a:.3f} | {b:.3f} | {a / b:.1f}x |")
    print()
    print(f"medians of {args.repeat} interleaved runs; peak resident memory {memory[one] / 1024:.0f} MiB (1 thread), "
          f"{memory[many] / 1024:.0f} MiB ({many} threads); target matches at 1% FDR: "
          f"{sorted(identified[one])} (1 thread), {sorted(identified[many])} ({many} threads)")


if __name__ == "__main__":
    main()
