"""End-to-end tests of `score-search`: the real executable on small files
made here and on the real data the fetch script caches.

Bad input and failed writes are held against their whole standard error and
exit status; the real-data groups check identifications against the truth
the files carry (the annotated peptides of the casanovo sample, albumin for
the BSA run) and that the table does not depend on the thread count.
"""

import argparse
import csv
import gzip
import hashlib
import io
import json
import os
import pty
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

OPTIONS = None
CASANOVO = "casanovo-5.2.1/sample_data"
MSSTITCH = "msstitch-3.20/tests/base_fixtures"
MOKAPOT = "mokapot-0.10.0/data"
PYMZML = "pymzml-2.6.1/tests/data"

MGF = """BEGIN IONS
TITLE=one
PEPMASS=500.25
CHARGE=2+
100.1 10
200.2 20
END IONS
"""
FASTA = ">sp|P1|ONE_TEST a protein\nMKPEPTIDEKSAMPLERLVNELTEFAK\n"
MZML_HEAD = """<?xml version="1.0" encoding="utf-8"?>
<mzML xmlns="http://psi.hupo.org/ms/mzml" version="1.1.0">
<run id="r"><spectrumList count="1">
"""
PROFILE_SPECTRUM = """<spectrum id="scan=7" index="0" defaultArrayLength="0">
<cvParam cvRef="MS" accession="MS:1000511" name="ms level" value="2"/>
<cvParam cvRef="MS" accession="MS:1000128" name="profile spectrum"/>
</spectrum>
"""


def run_tool(*args, env=None, stdout=subprocess.PIPE):
    return subprocess.run([OPTIONS.tool, *args], stdout=stdout, stderr=subprocess.PIPE, text=True,
                          timeout=900, env=env, stdin=subprocess.DEVNULL)


def data(*parts):
    path = os.path.join(OPTIONS.data, *parts)
    if not os.path.isfile(path):
        raise AssertionError(f"{path} is missing: the fetch_real_data fixture should have made it")
    return path


RESIDUE_MASSES = {"G": 57.02146372, "A": 71.03711379, "S": 87.03202841, "P": 97.05276385, "T": 101.04767847,
                  "L": 113.08406398, "I": 113.08406398, "D": 115.02694303, "K": 128.09496302, "E": 129.04259309,
                  "R": 156.10111102}
PROTON_MASS = 1.007276466621
WATER_MASS = 18.0105646837


def theoretical_mgf(peptides):
    """One doubly charged spectrum per peptide: its singly charged b and y ions."""
    blocks = []
    for peptide in peptides:
        masses = [RESIDUE_MASSES[r] for r in peptide]
        b = [sum(masses[:k]) + PROTON_MASS for k in range(1, len(masses))]
        y = [sum(masses[k:]) + WATER_MASS + PROTON_MASS for k in range(1, len(masses))]
        precursor = (sum(masses) + WATER_MASS + 2 * PROTON_MASS) / 2
        peaks = "".join(f"{mz:.5f} 100\n" for mz in sorted(b + y))
        blocks.append(f"BEGIN IONS\nTITLE={peptide}\nPEPMASS={precursor:.6f}\nCHARGE=2+\n{peaks}END IONS\n")
    return "".join(blocks)


def table(text):
    return list(csv.DictReader(io.StringIO(text), delimiter="\t"))


def same_peptide(a, b):
    """Peptides with their modifications, I and L taken as equal."""
    return a.replace("I", "L") == b.replace("I", "L")


class FileCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def write(self, name, content, mode="w"):
        with open(self.path(name), mode) as file:
            file.write(content)
        return self.path(name)

    def write_bytes(self, name, content):
        with open(self.path(name), "wb") as file:
            file.write(content)
        return self.path(name)

    def assert_directory_holds(self, *names):
        self.assertEqual(sorted(os.listdir(self.directory.name)), sorted(names))


class BadInput(FileCase):
    """Each kind of bad input: one line naming the file and place, status 2, no table."""

    def cases(self):
        good_mgf = self.write("good.mgf", MGF)
        good_fasta = self.write("good.fasta", FASTA)
        empty = self.write("empty.mgf", "")
        bad_peak = self.write("bad_peak.mgf", MGF.replace("200.2 20", "200.2.5 20"))
        no_record = self.write("no_record.fasta", "\n\n")
        profile = self.write("profile.mzML", MZML_HEAD + PROFILE_SPECTRUM + "</spectrumList></run></mzML>\n")
        truncated = self.write("truncated.mzML", MZML_HEAD + PROFILE_SPECTRUM[:60])
        missing = self.path("missing.mgf")
        all_decoys = self.write("decoys.fasta", ">decoy_sp|P1|ONE\nMKPEPTIDEK\n>XXX_2\nSAMPLERK\n")
        cut_gzip = self.path("cut.mgf.gz")
        with open(cut_gzip, "wb") as file:
            file.write(gzip.compress((MGF * 50).encode())[:-20])
        both = ["--spectra", good_mgf, "--fasta", good_fasta]
        params = {name: self.write(name, text) for name, text in [
            ("unknown_key.toml", "min-charge = 2\nbogus = 1\n"),
            ("bad_value.toml", "\n\nmin-charge = \"two\"\n"),
            ("out_of_range.toml", "max-isotope-error = 7\n"),
            ("bad_flag.toml", "semi-specific = 3\n"),
            ("not_a_list.toml", "enzyme = [\"trypsin\", \"lys-c\"]\n"),
            ("bad_syntax.toml", "enzyme = trypsin\n"),
            ("bad_mod.toml", "fixed-mod = [\"Carbamidomethyl@C\"]\nvariable-mod = [\"Oxidation@m\"]\n"),
            ("withheld.toml", "params = \"other.toml\"\n")]}
        return [
            ("missing file", ["--spectra", missing, "--fasta", good_fasta],
             re.escape(f"score-search: {missing}: cannot open: No such file or directory")),
            ("empty spectrum file", ["--spectra", empty, "--fasta", good_fasta],
             re.escape(f"score-search: {empty}: ") + r".+"),
            ("bad number in a peak line", ["--spectra", bad_peak, "--fasta", good_fasta],
             re.escape(f"score-search: {bad_peak}: line 6: ") + r".*200\.2\.5.*"),
            ("FASTA with no record", ["--spectra", good_mgf, "--fasta", no_record],
             re.escape(f"score-search: {no_record}: ") + r".*no .*record.*"),
            ("profile spectrum", ["--spectra", profile, "--fasta", good_fasta],
             re.escape(f'score-search: {profile}: spectrum "scan=7": ') + r".*profile.*"),
            ("truncated mzML", ["--spectra", truncated, "--fasta", good_fasta],
             re.escape(f"score-search: {truncated}: ") + r".+"),
            ("unknown option", [*both, "--bogus"],
             re.escape("score-search: The following argument was not expected: --bogus (see --help)")),
            ("conflicting tolerance units", [*both, "--fragment-ppm", "10", "--fragment-da", "0.5"],
             re.escape("score-search: --fragment-ppm excludes --fragment-da (see --help)")),
            ("no database", ["--spectra", good_mgf],
             re.escape("score-search: --fasta or --index is required (see --help)")),
            ("bin width alone", [*both, "--bin-width", "0.5"],
             re.escape("score-search: --bin-width and --bin-offset go together (see --help)")),
            ("lengths crossed", [*both, "--min-length", "9", "--max-length", "8"],
             re.escape("score-search: --min-length is above --max-length (see --help)")),
            ("a tolerance below 0", [*both, "--precursor-ppm", "-5"],
             re.escape("score-search: --precursor-ppm: -5 is not a number above 0 (see --help)")),
            ("a window upside down", [*both, "--precursor-da", "500,-150"],
             re.escape("score-search: --precursor-da: 500,-150 is not a window LOW,HIGH of two numbers with LOW "
                       "below HIGH (see --help)")),
            ("a window of words", [*both, "--precursor-da", "low,500"],
             re.escape("score-search: --precursor-da: low,500 is not a window LOW,HIGH of two numbers with LOW "
                       "below HIGH (see --help)")),
            ("a window and isotope errors", [*both, "--precursor-da", "-150,500", "--max-isotope-error", "1"],
             re.escape("score-search: --max-isotope-error goes with a precursor tolerance, not with a window "
                       "LOW,HIGH, which holds the isotope peaks already (see --help)")),
            ("a window and ppm", [*both, "--precursor-da", "-150,500", "--precursor-ppm", "10"],
             re.escape("score-search: --precursor-ppm excludes --precursor-da (see --help)")),
            ("a mass below 0", [*both, "--min-mass", "-5"],
             re.escape("score-search: --min-mass: -5 is not a number of 0 or more (see --help)")),
            ("isotope error out of range", [*both, "--max-isotope-error", "4"],
             re.escape("score-search: --max-isotope-error: ") + r".*4.*"),
            ("no candidate through the fragment index", [*both, "--prefilter", "0"],
             re.escape("score-search: --prefilter: Value 0 not in range 1 to 1000000 (see --help)")),
            ("unknown candidate path", [*both, "--candidate-path", "fast"],
             re.escape("score-search: --candidate-path: fast not in {automatic,index,window} (see --help)")),
            ("unknown device", [*both, "--device", "tpu"],
             re.escape("score-search: --device: tpu not in {host,gpu} (see --help)")),
            ("no device memory", [*both, "--device", "gpu", "--device-memory", "0MiB"],
             re.escape("score-search: --device-memory: must be at least 1 byte (see --help)")),
            ("negative device memory", [*both, "--device", "gpu", "--device-memory", "-5"],
             re.escape("score-search: --device-memory: must be at least 1 byte (see --help)")),
            ("device memory without a number", [*both, "--device-memory", "lots"],
             re.escape("score-search: --device-memory: ") + r".+"),
            ("no memory limit", [*both, "--memory-limit", "0"],
             re.escape("score-search: --memory-limit: must be at least 1 byte (see --help)")),
            ("a negative memory limit", [*both, "--memory-limit", "-1GiB"],
             re.escape("score-search: --memory-limit: must be at least 1 byte (see --help)")),
            ("a directory as spectra", ["--spectra", self.directory.name, "--fasta", good_fasta],
             re.escape(f"score-search: {self.directory.name}: is a directory, not a spectrum file")),
            ("truncated gzip MGF", ["--spectra", cut_gzip, "--fasta", good_fasta],
             re.escape(f"score-search: {cut_gzip}: truncated gzip data")),
            ("charges crossed", [*both, "--min-charge", "4", "--max-charge", "3"],
             re.escape("score-search: --min-charge is above --max-charge (see --help)")),
            ("unknown enzyme", [*both, "--enzyme", "pepsin"],
             re.escape("score-search: --enzyme: pepsin not in {") + r"trypsin,.*unspecific" + re.escape("} (see --help)")),
            ("a rule of no residues", [*both, "--cleave-at", "K1"],
             re.escape('score-search: --cleave-at: "K1" is not a list of residue letters (see --help)')),
            ("a restriction without a rule", [*both, "--restrict", "P"],
             re.escape("score-search: --restrict requires --cleave-at (see --help)")),
            ("a database of decoys only", ["--spectra", good_mgf, "--fasta", all_decoys],
             re.escape(f"score-search: {all_decoys}: every record of the database is a decoy by its accession's "
                       "prefix: no target to search")),
            ("decoys both made and not", [*both, "--generate-decoys", "--no-decoys"],
             re.escape("score-search: --generate-decoys excludes --no-decoys (see --help)")),
            ("a decoy prefix that every record has", [*both, "--decoy-prefix", "P"],
             re.escape(f"score-search: {good_fasta}: every record of the database is a decoy by its accession's "
                       "prefix: no target to search")),
            ("an unknown modification", [*both, "--fixed-mod", "Oxidised@M"],
             re.escape('score-search: --fixed-mod: "Oxidised@M": no modification named "Oxidised" (known: Acetyl, ')
             + r".*TMTpro" + re.escape("; or give a mass, +15.9949) (see --help)")),
            ("a mass that is no number", [*both, "--variable-mod", "+79.9x@S"],
             re.escape('score-search: --variable-mod: "+79.9x@S": "+79.9x" is not a mass in Da (see --help)')),
            ("sites in lower case", [*both, "--variable-mod", "Phospho@sty"],
             re.escape('score-search: --variable-mod: "Phospho@sty": bad sites "sty": \'s\' is neither one of the 20 '
                       "residues (upper case) nor ^ $ [ ] (see --help)")),
            ("no sites", [*both, "--variable-mod", "Phospho@"],
             re.escape('score-search: --variable-mod: "Phospho@": bad sites "": none given (residue letters, ^ $ [ ]) '
                       "(see --help)")),
            ("no @", [*both, "--fixed-mod", "TMT6plex"],
             re.escape('score-search: --fixed-mod: "TMT6plex" is not NAME@SITES or +MASS@SITES (see --help)')),
            ("two fixed modifications on one site", [*both, "--fixed-mod", "Carbamidomethyl@C", "--fixed-mod",
                                                     "Propionamide@C"],
             re.escape('score-search: two fixed modifications on one site: "Carbamidomethyl@C" and "Propionamide@C" '
                       "both modify C (see --help)")),
            ("two fixed modifications on one terminus", [*both, "--fixed-mod", "TMT6plex@^", "--fixed-mod",
                                                         "Acetyl@["],
             re.escape('score-search: two fixed modifications on one site: "TMT6plex@^" and "Acetyl@[" both modify A '
                       "at a terminus (see --help)")),
            ("an unknown key in the parameter file", [*both, "--params", params["unknown_key.toml"]],
             re.escape(f'score-search: {params["unknown_key.toml"]}:2: unknown key "bogus" (see --help)')),
            ("a value of no number", [*both, "--params", params["bad_value.toml"]],
             re.escape(f'score-search: {params["bad_value.toml"]}:3: --min-charge: ') + r".*two.*"),
            ("a value out of range", [*both, "--params", params["out_of_range.toml"]],
             re.escape(f'score-search: {params["out_of_range.toml"]}:1: --max-isotope-error: ') + r".*7.*"),
            ("a flag that is no boolean", [*both, "--params", params["bad_flag.toml"]],
             re.escape(f'score-search: {params["bad_flag.toml"]}:1: semi-specific: expected true or false')),
            ("a list for one value", [*both, "--params", params["not_a_list.toml"]],
             re.escape(f'score-search: {params["not_a_list.toml"]}:1: enzyme: takes one value, not a list')),
            ("a file that is no TOML", [*both, "--params", params["bad_syntax.toml"]],
             re.escape(f'score-search: {params["bad_syntax.toml"]}:1: ') + r".+"),
            ("a bad modification in the file", [*both, "--params", params["bad_mod.toml"]],
             re.escape(f'score-search: {params["bad_mod.toml"]}:2: --variable-mod: "Oxidation@m": bad sites "m": ')
             + r".+"),
            ("a key the file cannot set", [*both, "--params", params["withheld.toml"]],
             re.escape(f'score-search: {params["withheld.toml"]}:1: unknown key "params" (see --help)')),
            ("a parameter file that is missing", [*both, "--params", self.path("missing.toml")],
             re.escape(f'score-search: {self.path("missing.toml")}: ') + r".+"),
        ]

    def test_each_case_fails_with_one_line_and_status_2(self):
        for name, args, message in self.cases():
            with self.subTest(name):
                out = self.path("out.tsv")
                result = run_tool(*args, "--out", out)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertRegex(result.stderr, r"\A" + message + r"\n\Z")
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(out), "a failed run left a table")
                self.assertEqual([f for f in os.listdir(self.directory.name) if "out.tsv" in f], [])


class Output(FileCase):
    def inputs(self):
        return ["--spectra", self.write("s.mgf", MGF), "--fasta", self.write("p.fasta", FASTA)]

    def test_table_written_whole_with_its_header(self):
        out = self.path("out.tsv")
        result = run_tool(*self.inputs(), "--out", out)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        with open(out) as file:
            header = file.readline().rstrip("\n").split("\t")
        self.assertEqual(header, [
            "file", "spectrum", "scan", "retention_time", "charge", "precursor_mz", "experimental_mass",
            "calculated_mass", "ppm_error", "delta_mass", "isotope_error", "peptide", "proteins", "rank", "label", "matched_peaks",
            "xcorr", "hyperscore", "delta_next", "candidates", "expect", "expect_fitted", "score", "q_value",
            "peptide_q", "protein_q"])
        self.assert_directory_holds("s.mgf", "p.fasta", "out.tsv", "out.tsv.json")
        self.assertRegex(result.stderr, r"score-search: spectra: 1 read from 1 file \(0 of other MS levels skipped\), "
                                        r"0 searched, 1 with fewer than 10 peaks, 0 without a precursor\n")

    def test_the_runs_record_beside_the_table(self):
        out = self.path("out.tsv")
        args = [*self.inputs(), "--out", out, "--top-k", "2"]
        result = run_tool(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out + ".json") as file:
            record = json.load(file)
        version = run_tool("--version").stdout
        self.assertEqual(f"score-search {record['version']} (revision {record['revision']})\n", version)
        self.assertEqual(record["command_line"], [OPTIONS.tool, *args])
        self.assertEqual(record["settings"]["top_k"], 2)
        for entry, path in zip(record["inputs"], [self.path("s.mgf"), self.path("p.fasta")]):
            with open(path, "rb") as file:
                content = file.read()
            # Files this small are hashed each run, never taken from the digest cache.
            self.assertEqual((entry["path"], entry["bytes"], entry["sha256"], entry["sha256_cached"]),
                             (path, len(content), hashlib.sha256(content).hexdigest(), False))
        self.assertEqual((record["summary"]["spectra_read"], record["summary"]["too_few_peaks"]), (1, 1))
        self.assertEqual(set(record["seconds"]), {"read", "index", "score", "statistics", "write"})
        # Beside a device there is no place for it.
        result = run_tool(*self.inputs(), "--out", "/dev/null")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_unwritable_places_fail_before_the_search_with_status_1(self):
        out = self.path("no/such/dir/out.tsv")
        result = run_tool(*self.inputs(), "--out", out)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"score-search: cannot write {out}: No such file or directory\n")

    def test_a_full_disk_is_an_error_not_a_success(self):
        with open("/dev/full", "w") as full:
            result = run_tool(*self.inputs(), stdout=full)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "score-search: cannot write the table to standard output\n")

    def test_a_write_that_fails_midway_leaves_no_file(self):
        # A file-size limit makes the table's writes fail as a full disk would (EFBIG with SIGXFSZ ignored).
        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        out = self.path("out.tsv")
        result = subprocess.run([OPTIONS.tool, *self.inputs(), "--out", out], capture_output=True, text=True,
                                timeout=120, preexec_fn=limit_file_size, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"score-search: cannot write {out}: File too large\n")
        self.assert_directory_holds("s.mgf", "p.fasta")

    def test_progress_on_a_terminal_only(self):
        parent, child = pty.openpty()
        self.addCleanup(os.close, parent)
        process = subprocess.Popen([OPTIONS.tool, *self.inputs(), "--out", self.path("out.tsv")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=child)
        os.close(child)
        seen = b""
        while True:
            try:
                chunk = os.read(parent, 4096)
            except OSError:  # the terminal closes with the process
                break
            if not chunk:
                break
            seen += chunk
        self.assertEqual(process.wait(timeout=120), 0)
        # Each stage rewrites the one line: the database, then the spectra, then the outputs.
        self.assertIn(b"\r\x1b[Kscore-search: reading the database\r\x1b[Kscore-search: digest and index: collecting "
                      b"the peptide sequences\r\x1b[Kscore-search: digest and index: making the modified forms\r\x1b[K"
                      b"score-search: digest and index: sorting the forms by mass\r\x1b[Kscore-search: 1 spectrum "
                      b"searched, 100 % of the spectrum files read\r\nscore-search: writing the outputs\r\x1b[K",
                      seen)
        piped = run_tool(*self.inputs(), "--out", self.path("out2.tsv"))
        self.assertNotIn("spectrum searched", piped.stderr)
        self.assertNotIn("reading the database", piped.stderr)
        self.assertNotIn("\x1b[K", piped.stderr)

    def test_quiet_says_nothing_but_errors(self):
        out = self.path("out.tsv")
        quiet = run_tool(*self.inputs(), "--out", out, "--quiet")
        self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (0, "", ""))
        self.assertTrue(os.path.exists(out))
        failed = run_tool("--spectra", self.path("missing.mgf"), "--fasta", self.path("p.fasta"), "--quiet")
        self.assertEqual(failed.returncode, 2)
        self.assertEqual(failed.stderr, f"score-search: {self.path('missing.mgf')}: cannot open: No such file or "
                                        "directory\n")

    @unittest.skipUnless(os.geteuid() == 0, "making a device node needs root (CI runs as root)")
    def test_a_device_is_written_through_not_replaced(self):
        # A null device of our own, so that a fault here cannot replace the machine's /dev/null.
        device = self.path("null")
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        result = run_tool(*self.inputs(), "--out", device)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode), "the device was replaced by a file")
        self.assert_directory_holds("s.mgf", "p.fasta", "null")

    def test_pipes_and_links_are_written_through_not_replaced(self):
        pipe = self.path("pipe")
        os.mkfifo(pipe)
        received = []
        reader = threading.Thread(target=lambda: received.append(open(pipe).read()))
        reader.start()
        result = run_tool(*self.inputs(), "--out", pipe)
        reader.join(timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(received and received[0].startswith("file\tspectrum\t"), received)
        self.assertTrue(stat.S_ISFIFO(os.stat(pipe).st_mode))

        real = self.write("real.tsv", "old\n")
        link = self.path("link.tsv")
        os.symlink(real, link)
        result = run_tool(*self.inputs(), "--out", link)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(link))
        with open(real) as file:
            self.assertTrue(file.read().startswith("file\tspectrum\t"))

    def test_a_failed_run_keeps_an_existing_table(self):
        out = self.write("out.tsv", "earlier results\n")
        result = run_tool("--spectra", self.write("bad.mgf", "BEGIN IONS\n"), "--fasta", self.write("p.fasta", FASTA),
                          "--out", out)
        self.assertEqual(result.returncode, 2)
        with open(out) as file:
            self.assertEqual(file.read(), "earlier results\n")
        self.assert_directory_holds("bad.mgf", "p.fasta", "out.tsv")

    def test_the_databases_own_decoys_or_none(self):
        # Two spectra of peptides only the target and only the decoy record hold.
        fasta = self.write("td.fasta", ">sp|P1|ONE\nGEPTIDEKSAGTLLR\n>decoy_sp|P1|ONE\nLTGASRKEDITPEG\n")
        spectra = self.write("s.mgf", theoretical_mgf(["GEPTIDEK", "LTGASR"]))
        cases = [([], "decoys: the database's own, 1 record of the database with the prefix decoy_; none generated",
                  {"GEPTIDEK": ("target", "P1"), "LTGASR": ("decoy", "decoy_P1")}),
                 (["--generate-decoys"], "decoys: reversed targets, accessions prefixed rev_; 1 record of the "
                  "database with the prefix decoy_ left out", None),
                 (["--no-decoys"], "decoys: none; 1 record of the database with the prefix decoy_ left out", None)]
        for options, said, matches in cases:
            with self.subTest(options=options):
                result = run_tool("--spectra", spectra, "--fasta", fasta, "--min-length", "5", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"score-search: {said}\n", result.stderr)
                rows = table(result.stdout)
                self.assertTrue(rows)
                self.assertFalse([r for r in rows if "rev_decoy" in r["proteins"] or "LTGASR" == r["peptide"]
                                  and r["label"] == "target"])
                if matches is not None:
                    self.assertEqual({r["peptide"]: (r["label"], r["proteins"]) for r in rows}, matches)
                if "--no-decoys" in options:
                    self.assertIn("score-search: no decoys searched: no q-values\n", result.stderr)
                    self.assertEqual({(r["label"], r["q_value"]) for r in rows}, {("target", "NA")})

    def test_version_names_the_revision(self):
        result = run_tool("--version")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertRegex(result.stdout, r"^score-search \d+\.\d+ \(revision ([0-9a-f]{7,}|unknown)\)\n$")

    def test_help_lists_every_option_and_its_default(self):
        result = run_tool("--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("Usage: score-search --spectra FILE [FILE...] --fasta FILE [options] [--out FILE]", result.stdout)
        # An option's entry: its line and the indented lines that carry on its text.
        entries, lines = {}, result.stdout.splitlines()
        for k, line in enumerate(lines):
            if line.startswith("  --"):
                name = line.split()[0]
                text = line
                for more in lines[k + 1:]:
                    if not more.startswith("      "):
                        break
                    text += " " + more.strip()
                entries[name] = text
        for option, default in [
                ("--spectra", None), ("--fasta", None), ("--out", None), ("--precursor-ppm", "20 ppm"),
                ("--precursor-da", None), ("--fragment-ppm", "0.5 Da"), ("--fragment-da", None),
                ("--max-isotope-error", "0"), ("--missed-cleavages", "2"), ("--min-length", "7"),
                ("--max-length", "50"), ("--min-mass", "500"), ("--max-mass", "5000"), ("--no-carbamidomethyl", None),
                ("--no-oxidation", None), ("--deamidation", None), ("--max-variable-mods", "2"),
                ("--max-fragment-charge", "3"), ("--top-peaks", "150"), ("--min-peaks", "10"), ("--top-k", "1"),
                ("--bin-width", "1.0005079"), ("--bin-offset", "0.4"), ("--min-charge", "2"), ("--max-charge", "4"),
                ("--enzyme", "trypsin"), ("--cleave-at", None), ("--semi-specific", None), ("--clip-n-term-met", None),
                ("--version", None), ("--fixed-mod", "Carbamidomethyl@C"), ("--variable-mod", "Oxidation@M"),
                ("--params", None), ("--write-params", None), ("--candidate-path", "automatic"),
                ("--prefilter", "1000"), ("--index", None), ("--memory-limit", "at most 1 GiB")]:
            with self.subTest(option):
                self.assertIn(option, entries, f"{option} missing from --help")
                if default is not None:
                    self.assertIn(default, entries[option])


class ParameterFile(FileCase):
    """--write-params writes what --params reads back to the same search; the command line overrides the file."""

    def record(self, table_path):
        with open(table_path + ".json") as file:
            return json.load(file)

    def test_written_parameters_read_back_to_the_same_search(self):
        spectra = self.write("s.mgf", theoretical_mgf(["GEPTIDEK", "SAGTLLR", "LTGASR"]))
        fasta = self.write("p.fasta", ">sp|P1|ONE\nMKGEPTIDEKSAGTLLRLTGASRK\n")
        params, first, second = self.path("run.toml"), self.path("first.tsv"), self.path("second.tsv")
        options = ["--fixed-mod", "Carbamidomethyl@C", "--fixed-mod", "+1.5@W]", "--variable-mod", "Oxidation@M",
                   "--variable-mod", "Phospho@STY", "--enzyme", "trypsin/p", "--min-length", "5", "--fragment-ppm",
                   "20", "--semi-specific", "--decoy-prefix", "XX_", "--rescore", "off", "--max-charge", "3"]
        written = run_tool("--spectra", spectra, "--fasta", fasta, *options, "--write-params", params, "--out", first)
        self.assertEqual(written.returncode, 0, written.stderr)
        with open(params) as file:
            text = file.read()
        self.assertIn('fixed-mod = ["Carbamidomethyl@C", "+1.5@W]"]\n', text)
        self.assertIn("semi-specific = true\n", text)
        self.assertIn("# Peptides need the enzyme's cleavage at one end only\nsemi-specific = true\n", text)
        read = run_tool("--params", params, "--out", second)
        self.assertEqual(read.returncode, 0, read.stderr)
        self.assertEqual(self.record(first)["settings"], self.record(second)["settings"])
        with open(first) as a, open(second) as b:
            written_table = a.read()
            self.assertTrue(table(written_table), "the search matched nothing, so the tables show nothing")
            self.assertEqual(written_table, b.read())
        self.assertEqual(self.record(first)["settings"]["fixed_mods"], ["Carbamidomethyl@C", "+1.5@W]"])

    def test_the_command_line_overrides_the_file(self):
        spectra = self.write("s.mgf", theoretical_mgf(["GEPTIDEK"]))
        fasta = self.write("p.fasta", ">sp|P1|ONE\nMKGEPTIDEKSAMPLER\n")
        params = self.write("run.toml", f'spectra = ["{spectra}"]\nfasta = "{fasta}"\nmin-length = 5\n'
                                        'fragment-ppm = 20\nvariable-mod = ["Phospho@STY", "Oxidation@M"]\n')
        out = self.path("out.tsv")
        result = run_tool("--params", params, "--min-length", "6", "--fragment-da", "0.05", "--variable-mod", "none",
                          "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        settings = self.record(out)["settings"]
        self.assertEqual(settings["min_length"], 6)
        self.assertEqual(settings["fragment_tolerance"], {"value": 0.05, "unit": "Da"})
        self.assertEqual(settings["variable_mods"], [])
        self.assertEqual(settings["fixed_mods"], ["Carbamidomethyl@C"])

    def test_writing_parameters_alone_runs_no_search(self):
        params = self.path("defaults.toml")
        result = run_tool("--write-params", params, "--precursor-ppm", "10")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        with open(params) as file:
            text = file.read()
        self.assertIn("precursor-ppm = 10\n", text)
        self.assertIn('variable-mod = ["Oxidation@M"]\n', text)
        self.assertIn("# spectra =\n", text)


class OutputPlaces(FileCase):
    """Outputs that would overwrite an input or each other, or that could not be written whole, are refused before
    the search; a replaced table keeps its mode, and links their places."""

    def name_limit(self):
        return os.pathconf(self.directory.name, "PC_NAME_MAX")

    def text(self, name):
        with open(self.path(name)) as file:
            return file.read()

    def contents(self):
        found = {}
        for name in os.listdir(self.directory.name):
            path = self.path(name)
            if os.path.islink(path) or os.path.isdir(path):
                found[name] = os.path.islink(path) and os.readlink(path)
            else:
                with open(path, "rb") as file:
                    found[name] = file.read()
        return found

    def test_refused_before_the_search_with_status_2(self):
        spectra, fasta = self.write("s.mgf", MGF), self.write("p.fasta", FASTA)
        params = self.write("run.toml", "min-charge = 2\n")
        link = self.path("spectra-link.mgf")
        os.symlink("s.mgf", link)
        linked = self.write("linked.tsv", "old\n")
        os.link(linked, self.path("other-name.tsv"))
        os.mkdir(self.path("sub"))
        out, limit = self.path("out.tsv"), self.name_limit()
        too_long, record_too_long = self.path("n" * (limit + 1)), self.path("r" * (limit - 4))
        inputs = ["--spectra", spectra, "--fasta", fasta]
        cases = [
            ("an input by its path", ["--out", spectra], f"--spectra and --out name the same file: {spectra}"),
            ("an input by a link", ["--pin", link], f"--spectra and --pin name the same file: {link}"),
            ("the database", ["--mzid", fasta], f"--fasta and --mzid name the same file: {fasta}"),
            ("the parameter file", ["--params", params, "--write-params", params],
             f"--params and --write-params name the same file: {params}"),
            ("two outputs by two spellings", ["--out", out, "--proteins", self.path("./out.tsv")],
             f"--out and --proteins name the same file: {self.path('./out.tsv')}"),
            ("a file of several hard links", ["--out", linked, "--pin", self.path("other-name.tsv")],
             f"--out {linked}: has 2 hard links, which replacing it would part: name another file or remove the "
             "other links"),
            ("an output over the run's record", ["--out", out, "--pin", out + ".json"],
             f"--out's record and --pin name the same file: {out}.json"),
            ("an empty name", ["--out", ""], "--out: no file name"),
            ("a directory", ["--mzid", self.path("sub")], f"--mzid {self.path('sub')}: is a directory"),
            ("a name too long", ["--out", too_long],
             f"--out {too_long}: a file name of {limit + 1} bytes, longer than the {limit} the file system holds"),
            ("a record's name too long", ["--out", record_too_long],
             f"--out's record {record_too_long}.json: a file name of {limit + 1} bytes, longer than the {limit} the "
             "file system holds"),
        ]
        before = self.contents()
        for name, options, message in cases:
            with self.subTest(name):
                result = run_tool(*inputs, *options)
                self.assertEqual((result.returncode, result.stderr, result.stdout),
                                 (2, f"score-search: {message} (see --help)\n", ""))
                self.assertEqual(self.contents(), before)

    @unittest.skipIf(os.geteuid() == 0, "root may write any directory")
    def test_a_directory_the_user_may_not_write(self):
        inputs = ["--spectra", self.write("s.mgf", MGF), "--fasta", self.write("p.fasta", FASTA)]
        locked = self.path("locked")
        os.mkdir(locked, 0o555)
        self.addCleanup(os.chmod, locked, 0o755)
        result = run_tool(*inputs, "--out", os.path.join(locked, "out.tsv"))
        self.assertEqual((result.returncode, result.stderr),
                         (2, f"score-search: --out {locked}/out.tsv: cannot write in {locked}: Permission denied "
                             "(see --help)\n"))
        self.assertEqual(os.listdir(locked), [])

    def test_replaced_files_keep_their_mode_and_links_their_places(self):
        inputs = ["--spectra", self.write("s.mgf", MGF), "--fasta", self.write("p.fasta", FASTA)]
        private = self.write("private.tsv", "old\n")
        os.chmod(private, 0o600)
        os.symlink("made.tsv", self.path("dangling.tsv"))
        longest = "p" * min(254, self.name_limit())
        cases = [
            ("a private table", ["--out", private], lambda: self.assertEqual(stat.S_IMODE(os.stat(private).st_mode),
                                                                             0o600)),
            ("a link to no file yet", ["--pin", self.path("dangling.tsv")], lambda: (
                self.assertEqual(os.readlink(self.path("dangling.tsv")), "made.tsv"),
                self.assertTrue(self.text("made.tsv").startswith("SpecId\t")))),
            (f"a name of {len(longest)} characters", ["--pin", self.path(longest)],
             lambda: self.assertTrue(self.text(longest).startswith("SpecId\t"))),
        ]
        for name, options, check in cases:
            with self.subTest(name):
                result = run_tool(*inputs, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                check()
                self.assertEqual([f for f in os.listdir(self.directory.name) if ".partial-" in f], [])


class Interruption(FileCase):
    """SIGINT, SIGTERM and SIGHUP at any moment of a search remove every output it began and keep the old ones."""

    OUTPUTS = [("--out", "out.tsv"), ("--pin", "out.pin"), ("--mzid", "out.mzid"), ("--proteins", "proteins.tsv"),
               ("--write-params", "run.toml")]

    def start(self):
        command = [OPTIONS.tool, "--spectra", data(PYMZML, "BSA1.mzML.gz"), "--fasta", OPTIONS.benchmark_fasta]
        for option, name in self.OUTPUTS:
            command += [option, self.path(name)]
        # One thread, so that the search lasts some seconds past the latest signal.
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env={**os.environ, "OMP_NUM_THREADS": "1"})

    def wait_for_temporaries(self, process):
        """Until the run has made every output's temporary file, so that the signal has something to remove."""
        for _ in range(6000):
            if len([f for f in os.listdir(self.directory.name) if ".partial-" in f]) == len(self.OUTPUTS) + 1:
                return
            self.assertIsNone(process.poll(), "the run ended before its outputs were made")
            threading.Event().wait(0.01)
        self.fail("the run made no temporary files in 60 s")

    def test_a_signal_leaves_the_old_table_and_nothing_else(self):
        for signal_number, name in [(signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "SIGHUP")]:
            for delay in [0.0, 0.3, 0.6, 0.9]:
                with self.subTest(name, delay=delay):
                    old = self.write_bytes("out.tsv", b"earlier results\n")
                    process = self.start()
                    self.wait_for_temporaries(process)
                    threading.Event().wait(delay)
                    self.assertIsNone(process.poll(), "the search ended before the signal")
                    process.send_signal(signal_number)
                    stdout, stderr = process.communicate(timeout=120)
                    self.assertEqual((process.returncode, stderr, stdout),
                                     (128 + signal_number, f"score-search: interrupted ({name}); no output written\n",
                                      ""))
                    with open(old, "rb") as file:
                        self.assertEqual(file.read(), b"earlier results\n")
                    self.assert_directory_holds("out.tsv")


class Tmt(FileCase):
    """A TMT-labelled run against human Swiss-Prot with its own decoys, labels as data."""

    def test_labelled_peptides_identified_with_the_databases_decoys(self):
        out = self.path("tmt.tsv")
        result = run_tool("--spectra", data(MSSTITCH, "few_spectra.mzML"), "--fasta", data(MOKAPOT, "human_sp_td.fasta"),
                          "--fixed-mod", "TMT6plex@K^", "--fixed-mod", "Carbamidomethyl@C", "--variable-mod",
                          "Oxidation@M", "--max-isotope-error", "3", "--min-length", "5", "--max-length", "63",
                          "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("score-search: decoys: the database's own, 20416 records of the database with the prefix "
                      "decoy_; none generated\n", result.stderr)
        with open(out) as file:
            rows = table(file.read())
        passing = [r for r in rows if r["rank"] == "1" and r["label"] == "target" and float(r["q_value"]) <= 0.05]
        print(f"TMT run: {len(passing)} target matches at 5% FDR", file=sys.stderr)
        # Comet 2019.01 passes 66 (by xcorr) with these settings; the run is small, so a margin.
        self.assertGreaterEqual(len(passing), 60)
        # Every passing peptide carries its labels: one on the N-terminus and one on each K.
        for row in passing:
            peptide = row["peptide"]
            self.assertTrue(peptide.startswith("[TMT6plex]-"), peptide)
            residues = re.sub(r"\[[^]]*\]-?", "", peptide)
            self.assertEqual(peptide.count("K[TMT6plex]"), residues.count("K"), peptide)
            self.assertFalse(row["proteins"].startswith("rev_"), row["proteins"])


class Casanovo(FileCase):
    """The annotated sample: the true peptide ranks first for at least 90 % of the spectra it can be found for."""

    def truth(self):
        titles, peptides = [], []
        with open(data(CASANOVO, "sample_preprocessed_spectra.mgf")) as file:
            for line in file:
                if line.startswith("TITLE="):
                    titles.append(line.strip()[6:])
                elif line.startswith("SEQ="):
                    peptides.append(line.strip()[4:])
        return dict(zip(titles, peptides))

    def test_true_peptide_ranks_first(self):
        fasta = data(CASANOVO, "preprocessed_mouse.fasta")
        with open(fasta) as file:
            proteins = "\n".join(l.strip() for l in file if not l.startswith(">")).replace("I", "L")
        result = run_tool("--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta", fasta)
        self.assertEqual(result.returncode, 0, result.stderr)
        best = {row["spectrum"]: row["peptide"] for row in table(result.stdout) if row["rank"] == "1"}
        truth = self.truth()
        self.assertEqual(len(truth), 128)
        findable = [t for t, p in truth.items() if re.sub(r"\[[^]]*\]", "", p).replace("I", "L") in proteins]
        first = [t for t in findable if t in best and same_peptide(best[t], truth[t])]
        print(f"casanovo sample: true peptide first for {len(first)} of {len(findable)} spectra whose peptide is "
              f"in the FASTA ({len(truth)} spectra)", file=sys.stderr)
        self.assertGreaterEqual(len(first), 0.9 * len(findable))

    def test_gzipped_inputs_give_the_plain_table(self):
        spectra, fasta = data(CASANOVO, "sample_preprocessed_spectra.mgf"), data(CASANOVO, "preprocessed_mouse.fasta")
        plain = run_tool("--spectra", spectra, "--fasta", fasta)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        # The file names no analyser, and the summary says the tolerance is the default.
        self.assertIn("score-search: fragment tolerance 0.5 Da (the default: the file names no analyser; "
                      "--fragment-ppm or --fragment-da sets it) for 128 spectra\n", plain.stderr)
        packed = []
        for path, name in [(spectra, "s.mgf.gz"), (fasta, "p.fasta.gz")]:
            with open(path, "rb") as source:
                packed.append(self.write_bytes(name, gzip.compress(source.read())))
        result = run_tool("--spectra", packed[0], "--fasta", packed[1])
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split("\t", 1)[1] for line in result.stdout.splitlines()]
        self.assertEqual(rows, [line.split("\t", 1)[1] for line in plain.stdout.splitlines()])

    def test_an_open_window_takes_the_delta_masses_it_names(self):
        spectra, fasta = data(CASANOVO, "sample_preprocessed_spectra.mgf"), data(CASANOVO, "preprocessed_mouse.fasta")
        narrow = run_tool("--spectra", spectra, "--fasta", fasta)
        self.assertEqual(narrow.returncode, 0, narrow.stderr)
        for low, high in [(-150.0, 500.0), (50.0, 200.0)]:
            with self.subTest(low=low, high=high):
                result = run_tool("--spectra", spectra, "--fasta", fasta, "--precursor-da", f"{low:g},{high:g}")
                self.assertEqual(result.returncode, 0, result.stderr)
                rows = table(result.stdout)
                self.assertGreater(len(rows), 100)
                for row in rows:
                    delta = float(row["delta_mass"])
                    self.assertAlmostEqual(delta, float(row["experimental_mass"]) - float(row["calculated_mass"]),
                                           delta=2e-6)
                    self.assertTrue(low <= delta <= high, row)
                scored = [int(re.search(r"candidates(?: scored)?: (\d+)", r.stderr).group(1)) for r in (narrow, result)]
                self.assertGreater(scored[1], 10 * scored[0])
        # A narrow search's delta masses are its tolerance's: 20 ppm.
        for row in table(narrow.stdout):
            self.assertLess(abs(float(row["delta_mass"])), 20e-6 * float(row["calculated_mass"]) + 1e-6, row)

    def test_depth_at_five_percent(self):
        result = run_tool("--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta",
                          data(CASANOVO, "preprocessed_mouse.fasta"))
        self.assertEqual(result.returncode, 0, result.stderr)
        found = re.search(r"target matches at 1% FDR: (\d+); at 5% FDR: (\d+)", result.stderr)
        print(f"casanovo sample: {found.group(2)} target matches at 5% FDR", file=sys.stderr)
        # Fewer than 100 targets make no claim of 1 %.
        self.assertEqual(int(found.group(1)), 0)
        self.assertGreaterEqual(int(found.group(2)), 80)


class OpenSearch(FileCase):
    """A wide window through the fragment-ion index: the same table on any thread count and on the device path,
    and mostly the window path's best match, never a better one than it."""

    def inputs(self):
        return ["--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta",
                data(CASANOVO, "preprocessed_mouse.fasta"), "--precursor-da", "-150,500"]

    def test_the_index_path_writes_one_table_everywhere(self):
        first = run_tool(*self.inputs(), env={**os.environ, "OMP_NUM_THREADS": "1"})
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertRegex(first.stderr, r"score-search: candidates: \d+ in the precursor windows; the fragment-ion "
                                       r"index \(\d+ ions\) passed up to 1000 of each window to every score\n")
        self.assertGreater(len(table(first.stdout)), 100)
        on_device = (r"^score-search: device: the fragment hits of 128 precursor windows counted, and their best kept, "
                     r"in (\d+) launch(es)? of SEARCH_HITS and SEARCH_KEEP$")
        on_host = (r"^score-search: device: the fragment-ion index takes more than half the budget: its hits were "
                   r"counted on the host$")
        # At 24 MiB the index fits, but the hits of every window do not fit one launch.
        runs = [("all threads", [], str(os.cpu_count()), None, None),
                ("the device path", ["--device", "gpu"], "4", on_device, 1),
                ("the device path, hits in launches", ["--device", "gpu", "--device-memory", "24MiB"], "4", on_device,
                 2),
                ("the device path, hits on the host", ["--device", "gpu", "--device-memory", "8MiB"], "4", on_host,
                 None)]
        if OPTIONS.backend != "host":
            runs = runs[:1]
        for name, extra, threads, where, launches in runs:
            with self.subTest(name):
                result = run_tool(*self.inputs(), *extra, env={**os.environ, "OMP_NUM_THREADS": threads})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, first.stdout)
                if where is not None:
                    found = re.search(where, result.stderr, re.MULTILINE)
                    self.assertIsNotNone(found, result.stderr)
                    if launches is not None:
                        self.assertEqual(int(found.group(1)), launches)

    def test_the_filter_mostly_keeps_the_best_match(self):
        best = {}
        for path in ["window", "index"]:
            result = run_tool(*self.inputs(), "--candidate-path", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            best[path] = {row["spectrum"]: row for row in table(result.stdout) if row["rank"] == "1"}
        self.assertEqual(best["index"].keys(), best["window"].keys())
        same = 0
        for spectrum, whole in best["window"].items():
            filtered = best["index"][spectrum]
            # Its candidates are some of the window's.
            self.assertLessEqual(float(filtered["xcorr"]), float(whole["xcorr"]), spectrum)
            same += filtered["peptide"] == whole["peptide"]
        print(f"casanovo, -150 to +500 Da: the filter kept the best match of {same} of {len(best['window'])} "
              f"spectra", file=sys.stderr)
        self.assertGreaterEqual(same, 0.9 * len(best["window"]))


class SavedIndex(FileCase):
    """`score-search index` saves what --index reads back to the same tables; a file that disagrees with the search,
    or is damaged, is refused with one line and status 2."""

    def spectra(self):
        return data(CASANOVO, "sample_preprocessed_spectra.mgf")

    def build(self, name, *settings):
        out = self.path(name)
        result = run_tool("index", "--fasta", data(CASANOVO, "preprocessed_mouse.fasta"), *settings, "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"\Ascore-search: index of 148 proteins: \d+ target and \d+ decoy peptides, "
                                        r"\d+ fragment ions; " + re.escape(out) + r" written \([0-9.]+ [KM]iB\)\n"
                                        r"score-search: time: read [0-9.]+ s, digest and index [0-9.]+ s, "
                                        r"write [0-9.]+ s, total [0-9.]+ s\n\Z")
        return out

    def test_a_saved_index_searches_as_its_database(self):
        narrow = self.build("narrow.scoreidx")
        wide = self.build("wide.scoreidx", "--precursor-da", "-150,500")
        fasta = data(CASANOVO, "preprocessed_mouse.fasta")
        for name, index, settings in [
                ("narrow", narrow, ["--top-k", "3"]),
                ("open, fragments saved", wide, ["--precursor-da", "-150,500"]),
                ("open, fragments built on reading", narrow, ["--precursor-da", "-150,500"])]:
            with self.subTest(name):
                expected = run_tool("--spectra", self.spectra(), "--fasta", fasta, *settings)
                self.assertEqual(expected.returncode, 0, expected.stderr)
                self.assertGreater(len(table(expected.stdout)), 100)
                result = run_tool("--spectra", self.spectra(), "--index", index, *settings)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, expected.stdout)

    def test_a_file_that_disagrees_or_is_damaged_is_refused(self):
        saved = self.build("p.scoreidx")
        with open(saved, "rb") as file:
            content = file.read()
        flipped = bytearray(content)
        flipped[len(content) // 2] ^= 0x40
        cut, damaged = self.write_bytes("cut.scoreidx", content[:-100]), self.write_bytes("d.scoreidx", flipped)
        other = self.write("other.scoreidx", "SCOREIDX but not one\n")
        spectra = ["--spectra", self.spectra()]
        for name, arguments, message in [
                ("other settings", [*spectra, "--index", saved, "--max-length", "40"],
                 f"{saved}: the index was built with max_length = 50, searched with max_length = 40"),
                ("another modification", [*spectra, "--index", saved, "--variable-mod", "Phospho@STY"],
                 f"{saved}: the index was built with variable_mods = Oxidation@M, searched with "
                 f"variable_mods = Phospho@STY"),
                ("cut short", [*spectra, "--index", cut],
                 f"{cut}: the index file is damaged: it ends early or has no end mark"),
                ("a flipped bit", [*spectra, "--index", damaged],
                 f"{damaged}: the index file is damaged: its checksum does not match"),
                ("not an index", [*spectra, "--index", other],
                 f"{other}: not an index file (score-search index writes them)"),
                ("both databases", [*spectra, "--index", saved, "--fasta", saved],
                 "--fasta and --index: a search reads one database or the other (see --help)"),
                ("an index without --out", ["index", "--fasta", saved],
                 "score-search index: --out FILE is required, where the index goes (see --help)"),
                ("an index with spectra", ["index", "--fasta", saved, *spectra, "--out", self.path("x")],
                 "score-search index builds an index from --fasta alone: --spectra and --index are for a search "
                 "(see --help)")]:
            with self.subTest(name):
                result = run_tool(*arguments)
                self.assertEqual((result.returncode, result.stderr), (2, f"score-search: {message}\n"))
        self.assert_directory_holds("p.scoreidx", "cut.scoreidx", "d.scoreidx", "other.scoreidx")


class Chunks(FileCase):
    """An index over --memory-limit goes in chunks, built and searched one after another: the table is the whole
    index's, whatever the chunks, the threads and the path that scores them; a limit that cannot serve is refused."""

    def test_every_chunking_writes_the_whole_index_table(self):
        bsa = ["--spectra", data(PYMZML, "BSA1.mzML.gz"), "--fasta", OPTIONS.benchmark_fasta, "--top-k", "3"]
        casanovo = ["--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta",
                    data(CASANOVO, "preprocessed_mouse.fasta"), "--top-k", "3"]
        runs = [("bsa", bsa, "150MiB", [], str(os.cpu_count())),
                ("casanovo", casanovo, "4MiB", [], str(os.cpu_count())),
                ("casanovo", casanovo, "800KiB", [], "1"),
                ("casanovo", casanovo, "800KiB", ["--device", "gpu"], "4")]
        if OPTIONS.backend != "host":
            runs = runs[:3]
        wholes = {}
        chunks = set()
        for name, inputs, limit, extra, threads in runs:
            if name not in wholes:
                whole = run_tool(*inputs)
                self.assertEqual(whole.returncode, 0, whole.stderr)
                self.assertNotIn("score-search: index:", whole.stderr)
                self.assertGreater(len(table(whole.stdout)), 300)
                wholes[name] = whole.stdout
            with self.subTest(f"{name} at {limit} {' '.join(extra)} on {threads} threads"):
                result = run_tool(*inputs, "--memory-limit", limit, *extra,
                                  env={**os.environ, "OMP_NUM_THREADS": threads})
                self.assertEqual(result.returncode, 0, result.stderr)
                found = re.search(r"^score-search: index: built and searched in (\d+) chunks, one after another, to "
                                  r"keep within the memory limit of ([0-9.]+ [KM]iB)$", result.stderr, re.MULTILINE)
                self.assertIsNotNone(found, result.stderr)
                self.assertEqual(found.group(2), re.sub(r"([KM]iB)", r".0 \1", limit))
                chunks.add(int(found.group(1)))
                self.assertEqual(result.stdout, wholes[name])
        self.assertGreater(min(chunks), 1)
        self.assertGreater(max(chunks), 10)

    def test_a_limit_that_cannot_serve_is_refused(self):
        spectra = ["--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta",
                   data(CASANOVO, "preprocessed_mouse.fasta")]
        for name, extra, message in [
                ("too small for 1/256 of the index", ["--memory-limit", "1KiB"],
                 r"a memory limit of 1\.0 KiB cannot hold the proteins \([0-9.]+ KiB\) and 1/256 of the peptide "
                 r"index \([0-9.]+ MiB whole\); give --memory-limit more"),
                ("the fragment-ion index", ["--memory-limit", "1MiB", "--precursor-da", "-150,500"],
                 r"the fragment-ion index is built whole and would need about [0-9.]+ MiB, more than --memory-limit "
                 r"1\.0 MiB leaves; give a larger limit, or --candidate-path window, whose index goes in chunks")]:
            with self.subTest(name):
                out = self.path("out.tsv")
                result = run_tool(*spectra, *extra, "--out", out)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, r"\Ascore-search: " + message + r"\n\Z")
                self.assert_directory_holds()


class Bsa(FileCase):
    """The BSA run against albumin and 20,000 synthetic proteins."""

    def test_every_spectrum_read_and_albumin_identified(self):
        result = run_tool("--spectra", data(PYMZML, "BSA1.mzML.gz"), "--fasta", OPTIONS.benchmark_fasta)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("score-search: spectra: 1120 read from 1 file (564 of other MS levels skipped)", result.stderr)
        self.assertIn("fragment tolerance 0.5 Da (from each spectrum's analyser) for", result.stderr)
        best = [r for r in table(result.stdout) if r["rank"] == "1"]

        def targets_at(rate):
            return [r for r in best if float(r["q_value"]) <= rate and r["label"] == "target"]

        # Fewer than 100 targets can make no claim of 1 %: the +1 of the
        # estimate keeps a run this small honest.
        passing = targets_at(0.10)
        albumin = [r for r in passing if "P02769" in r["proteins"].split(";")]
        print(f"BSA1: {len(passing)} target matches at 10% FDR, {len(albumin)} of them albumin", file=sys.stderr)
        self.assertGreaterEqual(len(passing), 30)
        self.assertGreaterEqual(len(albumin), 0.9 * len(passing))
        self.assertEqual(targets_at(0.01), [])
        found = re.search(r"target matches at 1% FDR: (\d+); at 5% FDR: (\d+)", result.stderr)
        self.assertEqual((int(found.group(1)), int(found.group(2))), (0, len(targets_at(0.05))))


class Threads(FileCase):
    """The table does not depend on the number of threads."""

    def test_one_and_many_threads_write_the_same_table(self):
        for name, inputs in [
                ("casanovo", ["--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta",
                              data(CASANOVO, "preprocessed_mouse.fasta"), "--top-k", "5"]),
                ("bsa", ["--spectra", data(PYMZML, "BSA1.mzML.gz"), "--fasta", OPTIONS.benchmark_fasta])]:
            with self.subTest(name):
                tables = []
                for threads in ["1", str(os.cpu_count())]:
                    result = run_tool(*inputs, env={**os.environ, "OMP_NUM_THREADS": threads})
                    self.assertEqual(result.returncode, 0, result.stderr)
                    tables.append(result.stdout)
                self.assertGreater(len(table(tables[0])), 100)
                self.assertEqual(tables[0], tables[1])


EMULATED = "score-search: no GPU in this build: the kernels run on the host processor with {} threads\n"


class Device(FileCase):
    """`--device gpu`: the search kernels write the host path's table, at any thread count and budget."""

    def inputs(self):
        return [
            ("casanovo", ["--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta",
                          data(CASANOVO, "preprocessed_mouse.fasta"), "--top-k", "5"], "18KiB", 128),
            ("bsa", ["--spectra", data(PYMZML, "BSA1.mzML.gz"), "--fasta", OPTIONS.benchmark_fasta], "46KiB", 1120)]

    def run_gpu(self, inputs, threads, *budget):
        return run_tool(*inputs, "--device", "gpu", *budget, env={**os.environ, "OMP_NUM_THREADS": threads})

    def summary(self, stderr, key):
        return re.search(r"^score-search: " + key + r": (.*)$", stderr, re.MULTILINE).group(1)

    def test_gpu_path_writes_the_host_table(self):
        if OPTIONS.backend != "host":
            self.skipTest("a cuda build is checked by test_without_a_gpu_the_first_call_fails")
        for name, inputs, small_budget, searched in self.inputs():
            host = run_tool(*inputs)
            self.assertEqual(host.returncode, 0, host.stderr)
            self.assertGreater(len(table(host.stdout)), 100)
            for threads, budget in [("1", []), (str(os.cpu_count()), []), ("4", ["--device-memory", small_budget])]:
                with self.subTest(name, threads=threads, budget=budget):
                    result = self.run_gpu(inputs, threads, *budget)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(result.stderr.startswith(EMULATED.format(threads)), result.stderr)
                    self.assertEqual(result.stderr.count("no GPU in this build"), 1)
                    self.assertEqual(result.stdout, host.stdout)
                    device = self.summary(result.stderr, "device")
                    if budget:
                        # One spectrum at a time and a few candidates per slice.
                        groups, slices = map(int, re.search(r"(\d+) spectrum groups?, (\d+) index slices?",
                                                            device).groups())
                        self.assertEqual(groups, searched)
                        candidates = int(self.summary(result.stderr, "candidates scored"))
                        self.assertLess(candidates / slices, 120)

    def test_a_budget_too_small_for_one_spectrum_fails_with_status_1(self):
        if OPTIONS.backend != "host" and not OPTIONS.gpu:
            self.skipTest("no device to plan for")
        name, inputs, _, _ = self.inputs()[0]
        out = self.path("out.tsv")
        result = run_tool(*inputs, "--device", "gpu", "--device-memory", "1KiB", "--out", out)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr.splitlines()[-1], r"\Ascore-search: a device memory budget of 1\.0 KiB cannot "
                                                          r"hold one spectrum and one of its candidates "
                                                          r"\([0-9.]+ KiB needed\)\Z")
        self.assertEqual(os.listdir(self.directory.name), [])

    def test_without_a_gpu_the_first_call_fails(self):
        if OPTIONS.backend != "cuda" or OPTIONS.gpu:
            self.skipTest("only a cuda build on a machine without a GPU")
        name, inputs, _, _ = self.inputs()[0]
        out = self.path("out.tsv")
        result = run_tool(*inputs, "--device", "gpu", "--out", out)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, r"\Ascore-search: cudaSetDevice failed: .+\n\Z")
        self.assertEqual(os.listdir(self.directory.name), [])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the score-search executable")
    parser.add_argument("--data", required=True, help="the fetch script's cache")
    parser.add_argument("--benchmark-fasta", required=True, help="albumin and the synthetic proteins")
    parser.add_argument("--backend", default="host", help="the build's device backend: host or cuda")
    parser.add_argument("--gpu", action="store_true", help="a GPU answers on this machine")
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
