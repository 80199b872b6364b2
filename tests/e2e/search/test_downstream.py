"""End-to-end tests of what score-search hands on: the Percolator input that
mokapot reads, the protein table, and the scores with rescoring on and off.

mokapot comes from the venv of tests/data/downstream_tools.py; when it cannot
be prepared the tests fail and say why.
"""

import argparse
import csv
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "data"))
import downstream_tools  # noqa: E402

OPTIONS = None
CASANOVO = "casanovo-5.2.1/sample_data"
PYMZML = "pymzml-2.6.1/tests/data"
MOKAPOT_ENVIRONMENT = {**os.environ, "PYTHONHASHSEED": "0"}
MOKAPOT_ATTEMPTS = 12
# Runs mokapot's command line with its fold draws seeded by the first argument.
MOKAPOT_SEEDED = """
import sys
import mokapot.mokapot as cli
seed = int(sys.argv.pop(1))
brew = cli.brew
cli.brew = lambda *args, **options: brew(*args, **{**options, "rng": seed})
sys.argv[0] = "mokapot"
cli.main()
"""
# mokapot stops with this when a draw of folds leaves one without a passing target.
MOKAPOT_UNLUCKY_FOLDS = "Failed to calibrate scores between cross-validation folds"
# mokapot stops with this when no single feature passes its evaluation FDR.
MOKAPOT_NOTHING_TO_TRAIN = "No PSMs found below the 'eval_fdr'."


def run_tool(*args):
    return subprocess.run([OPTIONS.tool, *args], capture_output=True, text=True, timeout=900,
                          stdin=subprocess.DEVNULL)


def data(*parts):
    path = os.path.join(OPTIONS.data, *parts)
    if not os.path.isfile(path):
        raise AssertionError(f"{path} is missing: the fetch_real_data fixture should have made it")
    return path


def rows_of(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file, delimiter="\t"))


def summary_count(stderr, what, rate):
    found = re.search(rf"^score-search: {what} at 1% FDR: (\d+); at 5% FDR: (\d+)$", stderr, re.MULTILINE)
    return int(found.group(1 if rate == "1%" else 2))


def searches():
    return [("casanovo", [data(CASANOVO, "sample_preprocessed_spectra.mgf")], data(CASANOVO, "preprocessed_mouse.fasta")),
            ("BSA1", [data(PYMZML, "BSA1.mzML.gz")], OPTIONS.benchmark_fasta)]


class Searched(unittest.TestCase):
    """Each real search once, with every output, in a directory of its own."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def search(self, spectra, fasta, *options):
        out = {name: os.path.join(self.directory.name, name) for name in ("table.tsv", "psms.pin", "proteins.tsv")}
        result = run_tool("--spectra", *spectra, "--fasta", fasta, "--out", out["table.tsv"], "--pin",
                          out["psms.pin"], "--proteins", out["proteins.tsv"], *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stderr, out


class Pin(Searched):
    def test_one_row_per_match_with_the_tables_label_peptide_and_proteins(self):
        for name, spectra, fasta in searches():
            with self.subTest(name):
                _, out = self.search(spectra, fasta)
                table = rows_of(out["table.tsv"])
                with open(out["psms.pin"]) as file:
                    lines = file.read().splitlines()
                header = lines[0].split("\t")
                self.assertEqual(header[:3], ["SpecId", "Label", "ScanNr"])
                self.assertEqual(header[-2:], ["Peptide", "Proteins"])
                pin = [line.split("\t") for line in lines[1:]]
                self.assertEqual(len(pin), len(table))
                self.assertEqual(len({fields[0] for fields in pin}), len(pin), "SpecId names one match")
                features = len(header) - 5
                for row, fields in zip(table, pin):
                    self.assertEqual(fields[1], "1" if row["label"] == "target" else "-1")
                    flanked = re.fullmatch(r"([A-Z-])\.(.+)\.([A-Z-])", fields[3 + features])
                    self.assertIsNotNone(flanked, fields[3 + features])
                    self.assertEqual(flanked.group(2), row["peptide"])
                    self.assertEqual(fields[4 + features:], row["proteins"].split(";"))
                    self.assertAlmostEqual(float(fields[3]), float(row["xcorr"]), delta=1e-6)
                    self.assertRegex(fields[2], r"^\d+$")
                # ScanNr is the scan where every spectrum has a number, else the place in the file.
                if all(row["scan"].isdigit() for row in table):
                    self.assertEqual([f[2] for f in pin], [row["scan"] for row in table])
                # Tryptic peptides follow K or R, or start a protein.
                before = [re.match(r"([A-Z-])\.", f[3 + features]).group(1) for f in pin if f[1] == "1"]
                self.assertGreater(sum(b in "KR-" for b in before), 0.95 * len(before))


class Mokapot(Searched):
    """mokapot 0.10.0 on the PIN finds about as many targets at 5 % as the built-in rescoring."""

    def mokapot(self, pin):
        try:
            python = downstream_tools.tools_python(OPTIONS.data)
        except downstream_tools.Unavailable as error:
            raise AssertionError(f"cannot run mokapot: {error}") from None
        # mokapot 0.10.0's command line draws its folds from fresh entropy
        # whatever --seed says, so its count moved between runs. This driver
        # hands brew the attempt's seed, which makes every attempt repeatable.
        # On sets this small some seeds leave a fold with no target to
        # calibrate on, or none that any one feature passes, which mokapot
        # reports and stops. Such a draw says nothing of the PIN, so the test
        # takes the next seed, a bounded number of times; a PIN on which no
        # seed trains and some find nothing to train on passes nothing.
        nothing_to_train = 0
        for attempt in range(MOKAPOT_ATTEMPTS):
            destination = os.path.join(self.directory.name, f"mokapot{attempt}")
            result = subprocess.run([python, "-c", MOKAPOT_SEEDED, str(attempt + 1), pin, "--seed",
                                     str(attempt + 1), "--train_fdr", "0.05", "--test_fdr", "0.05",
                                     "--dest_dir", destination], capture_output=True,
                                    text=True, timeout=900, stdin=subprocess.DEVNULL, env=MOKAPOT_ENVIRONMENT)
            if result.returncode == 0:
                rows = rows_of(os.path.join(destination, "mokapot.psms.txt"))
                return sum(1 for row in rows if row["Label"] == "True" and float(row["mokapot q-value"]) <= 0.05)
            if MOKAPOT_NOTHING_TO_TRAIN in result.stderr:
                nothing_to_train += 1
                continue
            self.assertIn(MOKAPOT_UNLUCKY_FOLDS, result.stderr)
        if nothing_to_train > 0:
            return 0
        raise AssertionError(f"mokapot trained on none of {MOKAPOT_ATTEMPTS} draws of its folds")

    def test_within_a_tenth_of_the_built_in_rescoring(self):
        for name, spectra, fasta in searches():
            with self.subTest(name):
                stderr, out = self.search(spectra, fasta)
                ours = summary_count(stderr, "target matches", "5%")
                theirs = self.mokapot(out["psms.pin"])
                print(f"{name}: targets at 5% FDR: built-in rescoring {ours}, mokapot {theirs}", file=sys.stderr)
                self.assertLessEqual(abs(theirs - ours), 0.1 * max(ours, theirs))


class Levels(Searched):
    """The protein table and the PSM table's three levels of q-values agree."""

    def test_proteins_picked_best_first_and_named_by_the_psms(self):
        stderr, out = self.search([data(CASANOVO, "sample_preprocessed_spectra.mgf")],
                                  data(CASANOVO, "preprocessed_mouse.fasta"))
        proteins = rows_of(out["proteins.tsv"])
        self.assertEqual(list(proteins[0].keys()), ["protein", "label", "peptides", "spectra", "score", "q_value"])
        scores = [float(p["score"]) for p in proteins]
        self.assertEqual(scores, sorted(scores, reverse=True))
        picked = {p["protein"] for p in proteins}
        # Of a target and its decoy only one is kept.
        self.assertFalse({p for p in picked if "rev_" + p in picked})
        q_of = {p["protein"]: float(p["q_value"]) for p in proteins}
        table = [r for r in rows_of(out["table.tsv"]) if r["rank"] == "1"]
        for row in table:
            if row["protein_q"] != "NA":
                candidates = [q_of[a] for a in row["proteins"].split(";") if a in q_of]
                self.assertIn(float(row["protein_q"]), candidates, row["peptide"])
            self.assertNotEqual(row["peptide_q"], "NA")
            self.assertGreaterEqual(float(row["peptide_q"]), 0.0)
        passing = [p for p in proteins if p["label"] == "target" and float(p["q_value"]) <= 0.05]
        self.assertEqual(len(passing), summary_count(stderr, r"target proteins \(picked\)", "5%"))


class Rescore(Searched):
    def test_off_ranks_by_e_value_and_on_keeps_the_raw_scores(self):
        spectra, fasta = [data(CASANOVO, "sample_preprocessed_spectra.mgf")], data(CASANOVO, "preprocessed_mouse.fasta")
        off_stderr, off = self.search(spectra, fasta, "--rescore", "off")
        self.assertIn("score-search: rescoring: off; matches ranked by E-value\n", off_stderr)
        off_rows = rows_of(off["table.tsv"])
        for row in off_rows:
            self.assertAlmostEqual(float(row["score"]), -math.log10(float(row["expect"])), delta=1e-5)
        on_stderr, on = self.search(spectra, fasta)
        self.assertRegex(on_stderr, r"score-search: rescoring: a linear model over 17 features in 3 folds")
        on_rows = rows_of(on["table.tsv"])
        raw = ["spectrum", "peptide", "xcorr", "hyperscore", "matched_peaks", "expect", "label"]
        self.assertEqual([[r[c] for c in raw] for r in on_rows], [[r[c] for c in raw] for r in off_rows])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the score-search executable")
    parser.add_argument("--data", required=True, help="the fetch script's cache, which also holds the tools")
    parser.add_argument("--benchmark-fasta", required=True, help="albumin and the 20,000 synthetic proteins")
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
