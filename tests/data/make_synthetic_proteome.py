#!/usr/bin/env python3
"""Writes the benchmark database: albumin, then N synthetic proteins.

With --no-albumin only the synthetic proteins are written, an entrapment
database in which no real spectrum has its peptide, so every target match
found there is false.

The synthetic sequences are drawn with a fixed seed from the amino-acid
composition of UniProtKB/Swiss-Prot (release statistics, percent), with
log-normal lengths around Swiss-Prot's typical protein length, so the same
arguments always give the same file. The file is written beside its name and
renamed, so an interrupted run leaves nothing behind.
"""
import argparse
import os
import random

# UniProtKB/Swiss-Prot amino-acid composition, percent of all residues.
COMPOSITION = {
    "A": 8.25, "R": 5.53, "N": 4.06, "D": 5.45, "C": 1.37, "Q": 3.93, "E": 6.75, "G": 7.07, "H": 2.27,
    "I": 5.96, "L": 9.66, "K": 5.84, "M": 2.42, "F": 3.86, "P": 4.70, "S": 6.56, "T": 5.34, "W": 1.08,
    "Y": 2.92, "V": 6.87,
}
LOG_LENGTH_MEAN = 5.8   # exp(5.8) ~ 330 residues, the median length
LOG_LENGTH_SIGMA = 0.5
MIN_LENGTH = 50
MAX_LENGTH = 2000
LINE_WIDTH = 60


def synthetic_protein(rng, residues, weights):
    length = int(rng.lognormvariate(LOG_LENGTH_MEAN, LOG_LENGTH_SIGMA))
    length = max(MIN_LENGTH, min(MAX_LENGTH, length))
    return "M" + "".join(rng.choices(residues, weights, k=length - 1))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--proteins", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--albumin", default=os.path.join(here, "ALBU_BOVIN.fasta"))
    parser.add_argument("--no-albumin", action="store_true", help="only the synthetic proteins")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    residues = list(COMPOSITION)
    weights = [COMPOSITION[r] for r in residues]
    # A device or pipe is written in place: renaming a file over it would replace it.
    in_place = os.path.exists(args.out) and not os.path.isfile(args.out)
    partial = args.out if in_place else args.out + ".partial"
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(partial, "w", encoding="ascii") as out:
        if not args.no_albumin:
            with open(args.albumin, encoding="ascii") as albumin:
                out.write(albumin.read())
        for number in range(1, args.proteins + 1):
            accession = f"SYN{number:05d}"
            out.write(f">sp|{accession}|{accession}_SYNTH Synthetic protein {number} (seed {args.seed})\n")
            sequence = synthetic_protein(rng, residues, weights)
            for start in range(0, len(sequence), LINE_WIDTH):
                out.write(sequence[start:start + LINE_WIDTH] + "\n")
    if not in_place:
        os.replace(partial, args.out)


if __name__ == "__main__":
    main()
