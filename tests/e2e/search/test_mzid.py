"""End-to-end tests of `score-search --mzid`: the real executable on real data.

The file must validate against the mzIdentML 1.1.0 schema (xmllint) and read
back with pyteomics as the same matches the table of the same run holds. The
schema and a venv with pyteomics come from tests/data/downstream_tools.py;
when they cannot be prepared the tests fail and say why.
"""

import argparse
import csv
import json
import os
import resource
import signal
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
ALBUMIN = os.path.join(HERE, "..", "..", "data", "ALBU_BOVIN.fasta")
PROTON = 1.007276466621
MGF = "BEGIN IONS\nTITLE=one\nPEPMASS=500.25\nCHARGE=2+\n100.1 10\n200.2 20\nEND IONS\n"
FASTA = ">sp|P1|ONE_TEST a protein\nMKPEPTIDEKSAMPLERLVNELTEFAK\n"


def run_tool(*args, **options):
    return subprocess.run([OPTIONS.tool, *args], capture_output=True, text=True, timeout=900,
                          stdin=subprocess.DEVNULL, **options)


def data(*parts):
    path = os.path.join(OPTIONS.data, *parts)
    if not os.path.isfile(path):
        raise AssertionError(f"{path} is missing: the fetch_real_data fixture should have made it")
    return path


def prepared(tool):
    try:
        return tool(OPTIONS.data)
    except downstream_tools.Unavailable as error:
        raise AssertionError(f"cannot test the mzIdentML without {tool.__name__}: {error}") from None


def modified_peptide(item):
    """The table's notation: each modification's Unimod name in brackets after its residue."""
    text = list(item["sequence"])
    for location, name, _ in sorted(item["modifications"], reverse=True):
        text.insert(location, f"[{name}]")
    return "".join(text)


def mgf_titles(path):
    with open(path) as file:
        return [line.strip()[len("TITLE="):] for line in file if line.startswith("TITLE=")]


class FileCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def write(self, name, content):
        with open(self.path(name), "w") as file:
            file.write(content)
        return self.path(name)

    def assert_directory_holds(self, *names):
        self.assertEqual(sorted(os.listdir(self.directory.name)), sorted(names))


class Mzid(FileCase):
    """An MGF and an mzML.gz file in one run, two matches each: the file against the table, match for match."""

    def run_search(self):
        mgf = data(CASANOVO, "sample_preprocessed_spectra.mgf")
        mzml = data(PYMZML, "BSA1.mzML.gz")
        with open(data(CASANOVO, "preprocessed_mouse.fasta")) as mouse, open(ALBUMIN) as albumin:
            fasta = self.write("mouse_and_albumin.fasta", mouse.read() + albumin.read())
        table, identifications = self.path("out.tsv"), self.path("out.mzid")
        result = run_tool("--spectra", mgf, mzml, "--fasta", fasta, "--top-k", "2", "--out", table,
                          "--mzid", identifications)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(table) as file:
            rows = list(csv.DictReader(file, delimiter="\t"))
        return mgf, rows, identifications

    def read_back(self, identifications):
        python = prepared(downstream_tools.tools_python)
        read = subprocess.run([python, os.path.join(HERE, "mzid_psms.py"), identifications], capture_output=True,
                              text=True, timeout=900)
        self.assertEqual(read.returncode, 0, read.stderr)
        return json.loads(read.stdout)

    def test_valid_and_the_same_matches_as_the_table(self):
        schema = prepared(downstream_tools.mzidentml_schema)
        mgf, rows, identifications = self.run_search()
        valid = subprocess.run(["xmllint", "--noout", "--schema", schema, identifications], capture_output=True,
                               text=True, timeout=900)
        self.assertEqual((valid.returncode, valid.stderr), (0, f"{identifications} validates\n"))
        read = self.read_back(identifications)
        self.assertEqual(sorted((f["name"], f["format"], f["id_format"]) for f in read["files"].values()), [
            ("BSA1.mzML.gz", "mzML format", "mzML unique identifier"),
            ("sample_preprocessed_spectra.mgf", "Mascot MGF format", "multiple peak list nativeID format")])
        self.assertGreater(len(rows), 1000)
        self.assertEqual(len(read["items"]), len(rows))
        self.assert_same_matches(mgf, rows, read)

    def assert_same_matches(self, mgf, rows, read):
        place_of_title = {title: k for k, title in enumerate(mgf_titles(mgf))}
        by_key = {}
        for item in read["items"]:
            file = read["files"][item["file"]]
            mgf_file = file["format"] == "Mascot MGF format"
            spectrum = item["title"] if mgf_file else item["spectrumID"]
            if mgf_file:
                self.assertEqual(item["spectrumID"], f"index={place_of_title[spectrum]}")
            by_key[(file["name"], spectrum, item["rank"])] = item
        for row in rows:
            key = (row["file"], row["spectrum"], int(row["rank"]))
            with self.subTest(key=key):
                self.assertIn(key, by_key)
                self.assert_same_match(row, by_key[key])

    def assert_same_match(self, row, item):
        charge = item["charge"]
        self.assertEqual(int(row["charge"]), charge)
        self.assertEqual(row["peptide"], modified_peptide(item))
        self.assertEqual(sorted(row["proteins"].split(";")), sorted(item["accessions"]))
        self.assertEqual(row["label"] == "decoy", all(item["decoys"]))
        self.assertEqual(len(set(item["decoys"])), 1)
        self.assertEqual(float(row["q_value"]), float(f"{item['q_value']:.6g}"))
        self.assertEqual(item["pass"], item["q_value"] <= 0.01)
        self.assertEqual(row["precursor_mz"], f"{item['experimental_mz']:.6f}")
        self.assertAlmostEqual(float(row["calculated_mass"]), (item["calculated_mz"] - PROTON) * charge, delta=1e-6)
        self.assertEqual(int(row["matched_peaks"]), item["matched_peaks"])
        self.assertEqual(row["xcorr"], f"{item['xcorr']:.6f}")
        self.assertEqual(row["hyperscore"], f"{item['hyperscore']:.6f}")
        rt = item["retention_time"]
        self.assertEqual(row["retention_time"], "NA" if rt is None else f"{rt:.3f}")
        deltas = {"Carbamidomethyl": 57.021464, "Oxidation": 15.994915, "Deamidated": 0.984016}
        for _, name, delta in item["modifications"]:
            self.assertEqual(delta, deltas[name])


class MzidOutput(FileCase):
    """Where the file cannot go: the run fails before the search, or leaves no half file, or is a usage error."""

    def inputs(self):
        return ["--spectra", self.write("s.mgf", MGF), "--fasta", self.write("p.fasta", FASTA)]

    def test_an_unwritable_place_fails_before_the_search(self):
        # The spectra are missing too: a run that searched first would fail on them, with status 2.
        out = self.path("no/such/dir/out.mzid")
        result = run_tool("--spectra", self.path("missing.mgf"), "--fasta", self.write("p.fasta", FASTA),
                          "--out", self.path("out.tsv"), "--mzid", out)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr, f"score-search: cannot write {out}: No such file or directory\n")
        self.assert_directory_holds("p.fasta")

    def test_a_write_that_fails_midway_leaves_no_file(self):
        # Large enough for nothing of the mzIdentML but its first lines; the table goes to a pipe.
        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        out = self.path("out.mzid")
        result = run_tool(*self.inputs(), "--mzid", out, preexec_fn=limit_file_size)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"score-search: cannot write {out}: File too large\n")
        self.assertTrue(result.stdout.startswith("file\tspectrum\t"), result.stdout)
        self.assert_directory_holds("s.mgf", "p.fasta")
        # The table and the PIN fit, but they are committed only with the rest.
        others = ["--out", self.path("out.tsv"), "--pin", self.path("out.pin"), "--proteins", self.path("p.tsv")]
        result = run_tool(*self.inputs(), "--mzid", out, *others, preexec_fn=limit_file_size)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr, f"score-search: cannot write {out}: File too large\n")
        self.assert_directory_holds("s.mgf", "p.fasta")

    def test_one_file_for_two_outputs_is_a_usage_error(self):
        table = self.path("same.tsv")
        os.mkdir(self.path("sub"))
        for options, message in [
                (["--out", table, "--mzid", table], f"--out and --mzid name the same file: {table}"),
                (["--out", table, "--mzid", self.path("sub/../same.tsv")],
                 f"--out and --mzid name the same file: {self.path('sub/../same.tsv')}"),
                (["--mzid", table, "--pin", table], f"--mzid and --pin name the same file: {table}"),
                (["--pin", table, "--proteins", table], f"--pin and --proteins name the same file: {table}")]:
            with self.subTest(options=options):
                result = run_tool(*self.inputs(), *options)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, f"score-search: {message} (see --help)\n")
                self.assert_directory_holds("s.mgf", "p.fasta", "sub")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the score-search executable")
    parser.add_argument("--data", required=True, help="the fetch script's cache, which also holds the tools")
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
