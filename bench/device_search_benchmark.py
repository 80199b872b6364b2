#!/usr/bin/env python3
"""Benchmark of score-search's device path against its host path, all cores.

Runs `--device host` and `--device gpu` REPEAT times each, interleaved, so
that the machine's drifting load falls on both alike. Reports the median of
every stage for both, the ratio of the device path's time to the host
path's, how the device path's score stage splits (upload, kernels,
download, the host's share), peak memory, and whether the two tables are
the same bytes (they must be).
"""
import argparse
import filecmp
import os
import re
import statistics
import sys
import tempfile

from search_benchmark import STAGES, search

DEVICE_PARTS = ["upload", "kernels", "download", "host work of the score stage"]


def device_parts(stderr):
    line = re.search(r"^score-search: device: (.*)$", stderr, re.MULTILINE).group(1)
    return {part: float(re.search(re.escape(part) + r" ([\d.]+) s", line).group(1)) for part in DEVICE_PARTS}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="score-search")
    parser.add_argument("--spectra", nargs="+", required=True)
    parser.add_argument("--fasta", required=True)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--device-memory", help="a budget for the gpu path, as score-search takes it")
    args = parser.parse_args()

    devices = ["host", "gpu"]
    stages = {d: {s: [] for s in STAGES} for d in devices}
    parts = {p: [] for p in DEVICE_PARTS}
    memory = {d: 0 for d in devices}
    identified = {d: set() for d in devices}
    budget = ["--device-memory", args.device_memory] if args.device_memory else []
    os.environ["OMP_NUM_THREADS"] = str(args.threads)
    with tempfile.TemporaryDirectory() as directory:
        tables = {d: os.path.join(directory, f"{d}.tsv") for d in devices}
        for repetition in range(args.repeat):
            for device in devices:
                extra = ["--device", device, *(budget if device == "gpu" else [])]
                times, matches, peak, stderr = search(args, args.threads, extra, tables[device])
                for stage in STAGES:
                    stages[device][stage].append(times[stage])
                if device == "gpu":
                    for part, seconds in device_parts(stderr).items():
                        parts[part].append(seconds)
                identified[device].add(matches)
                memory[device] = max(memory[device], peak)
            print(f"device_search_benchmark: repetition {repetition + 1} of {args.repeat} done", file=sys.stderr)
        same = filecmp.cmp(tables["host"], tables["gpu"], shallow=False)

    median = statistics.median
    print(f"| stage | --device host (s) | --device gpu (s) | gpu / host |")
    print("|---|---|---|---|")
    for stage in STAGES:
        a, b = median(stages["host"][stage]), median(stages["gpu"][stage])
        print(f"| {stage} | {a:.3f} | {b:.3f} | {b / a if a > 0 else float('nan'):.2f} |")
    print()
    print("gpu score stage: " + ", ".join(f"{p} {median(parts[p]):.3f} s" for p in DEVICE_PARTS))
    print(f"medians of {args.repeat} interleaved runs on {args.threads} threads; peak resident memory "
          f"{memory['host'] / 1024:.0f} MiB (host), {memory['gpu'] / 1024:.0f} MiB (gpu); target matches at 1% FDR: "
          f"{sorted(identified['host'])} (host), {sorted(identified['gpu'])} (gpu); tables "
          f"{'identical' if same else 'DIFFERENT'}")
    if not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
