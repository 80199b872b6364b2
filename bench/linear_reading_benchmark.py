#!/usr/bin/env python3
"""Benchmark of reading mzML whose markup is hostile: a 16 MB attribute
(refused at the reader's limit on one piece of markup), an attribute just
under that limit (read), and 16 MB of ordinary spectra, each searched against
a one-protein database. The runs are interleaved REPEAT times, so that the
machine's drifting load falls on all alike; it prints the median wall time
of each and its ratio to the ordinary spectra's.
"""
import argparse
import base64
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

FASTA = ">sp|P1|ONE_TEST a protein\nMKPEPTIDEKSAMPLERLVNELTEFAK\n"
HEAD = ('<?xml version="1.0" encoding="utf-8"?>\n<mzML xmlns="http://psi.hupo.org/ms/mzml" version="1.1.0">\n'
        '<run id="{run}"><spectrumList count="1">\n')
TAIL = "</spectrumList></run></mzML>\n"
MARKUP_LIMIT = 1 << 20  # msdata::maxMarkupBytes


def spectrum(index, peaks):
    mz = [100.0 + 0.5 * k for k in range(peaks)]
    arrays = ""
    for kind, values in (("MS:1000514", mz), ("MS:1000515", [10.0 + k for k in range(peaks)])):
        text = base64.b64encode(struct.pack(f"<{peaks}d", *values)).decode("ascii")
        arrays += ('<binaryDataArray><cvParam cvRef="MS" accession="MS:1000523" name="64-bit float"/>'
                   '<cvParam cvRef="MS" accession="MS:1000576" name="no compression"/>'
                   f'<cvParam cvRef="MS" accession="{kind}" name="array"/><binary>{text}</binary></binaryDataArray>')
    return (f'<spectrum id="scan={index}" index="{index}" defaultArrayLength="{peaks}">'
            '<cvParam cvRef="MS" accession="MS:1000511" name="ms level" value="2"/>'
            '<precursorList><precursor><selectedIonList><selectedIon>'
            '<cvParam cvRef="MS" accession="MS:1000744" name="selected ion m/z" value="500.25"/>'
            '<cvParam cvRef="MS" accession="MS:1000041" name="charge state" value="2"/>'
            f'</selectedIon></selectedIonList></precursor></precursorList><binaryDataArrayList>{arrays}'
            '</binaryDataArrayList></spectrum>\n')


def write_inputs(directory, size):
    one = spectrum(0, 200)
    ordinary = HEAD.format(run="r") + "".join(spectrum(k, 200) for k in range(size // len(one))) + TAIL
    files = {
        "ordinary spectra": ordinary,
        "attribute of 16 MB": HEAD.format(run="r" * size) + one + TAIL,
        "attribute under the limit": HEAD.format(run="r" * (MARKUP_LIMIT - 64)) + one + TAIL,
    }
    paths = {}
    for name, text in files.items():
        paths[name] = os.path.join(directory, name.replace(" ", "_") + ".mzML")
        with open(paths[name], "w") as file:
            file.write(text)
    fasta = os.path.join(directory, "p.fasta")
    with open(fasta, "w") as file:
        file.write(FASTA)
    return paths, fasta


def run(tool, spectra, fasta):
    start = time.perf_counter()
    result = subprocess.run([tool, "--spectra", spectra, "--fasta", fasta, "--out", os.devnull],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=600,
                            env={**os.environ, "OMP_NUM_THREADS": "1"})
    return time.perf_counter() - start, result.returncode, result.stderr.splitlines()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the score-search executable")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--megabytes", type=int, default=16)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        paths, fasta = write_inputs(directory, args.megabytes * 1000 * 1000)
        seconds = {name: [] for name in paths}
        outcome = {}
        for _ in range(args.repeat):
            for name, path in paths.items():
                elapsed, status, first_line = run(args.tool, path, fasta)
                seconds[name].append(elapsed)
                outcome[name] = (status, first_line, os.path.getsize(path))
    base = statistics.median(seconds["ordinary spectra"])
    print(f"{'input':28} {'bytes':>10} {'median s':>9} {'ratio':>6}  status, first line of standard error")
    for name, times in seconds.items():
        status, line, size = outcome[name]
        median = statistics.median(times)
        print(f"{name:28} {size:>10} {median:>9.3f} {median / base:>6.2f}  {status}, {line[:100]}")
    worst = max(statistics.median(times) for times in seconds.values()) / base
    sys.exit(0 if worst <= 2.0 else f"linear_reading_benchmark: {worst:.2f} times the ordinary spectra's time")


if __name__ == "__main__":
    main()
