#!/usr/bin/env python3
"""How often the fragment-ion index's filter drops the match that scoring
the whole precursor window ranks first. Each run (BSA1 and the casanovo
sample, at 20 ppm and at -500 to +500 Da) is searched once by the window
path and once by the index path at each --prefilter; a spectrum counts as
dropped where the two best matches differ. Also printed: the index path's
wall time against the window path's, and the targets at 5 % FDR of each.
"""
import argparse
import csv
import io
import re
import subprocess
import sys
import time

TARGETS = re.compile(r"target matches at 1% FDR: \d+; at 5% FDR: (\d+)")


def search(tool, inputs, window, path, prefilter):
    arguments = [tool, *inputs, "--precursor-da" if window != "20 ppm" else "--precursor-ppm",
                 window if window != "20 ppm" else "20", "--candidate-path", path]
    if prefilter is not None:
        arguments += ["--prefilter", str(prefilter)]
    start = time.perf_counter()
    result = subprocess.run(arguments, capture_output=True, text=True, check=True)
    wall = time.perf_counter() - start
    best = {row["spectrum"]: (row["peptide"], row["charge"])
            for row in csv.DictReader(io.StringIO(result.stdout), delimiter="\t") if row["rank"] == "1"}
    return best, wall, int(TARGETS.search(result.stderr).group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--bsa", required=True, help="BSA1.mzML.gz")
    parser.add_argument("--benchmark-fasta", required=True)
    parser.add_argument("--casanovo-mgf", required=True)
    parser.add_argument("--casanovo-fasta", required=True)
    parser.add_argument("--prefilters", default="10,30,100,300,1000")
    args = parser.parse_args()
    runs = [("BSA1", ["--spectra", args.bsa, "--fasta", args.benchmark_fasta]),
            ("casanovo", ["--spectra", args.casanovo_mgf, "--fasta", args.casanovo_fasta])]
    prefilters = [int(n) for n in args.prefilters.split(",")]
    print("| run | window | prefilter | best match dropped | wall, index / window | targets at 5 %, index (window) |")
    print("|---|---|---|---|---|---|")
    for name, inputs in runs:
        for window in ["20 ppm", "-500,500"]:
            whole, whole_wall, whole_targets = search(args.tool, inputs, window, "window", None)
            for prefilter in prefilters:
                best, wall, targets = search(args.tool, inputs, window, "index", prefilter)
                dropped = sum(1 for spectrum, match in whole.items() if best.get(spectrum) != match)
                print(f"| {name} | {window.replace(',', ' to +')} Da | {prefilter} | {dropped} of {len(whole)} "
                      f"({100 * dropped / max(len(whole), 1):.1f} %) | {wall / whole_wall:.2f} | {targets} "
                      f"({whole_targets}) |".replace("20 ppm Da", "20 ppm"), flush=True)


if __name__ == "__main__":
    sys.exit(main())
