"""End-to-end tests of the kernel runner `score-kernels`.

Each case writes small peak-list files to a temporary directory, runs the real
executable on them and holds its exit status, standard output and standard
error against what the case expects. Expected scores are worked out by hand,
or computed here with math.exp and math.pow in the order the kernel takes its
steps, and formatted as the tool formats them.
"""

import argparse
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None
SCORERS = ["SDP", "SDP_SPLIT", "KSDP", "KSDP_B", "KSDP_2", "host", "SEARCH_PAIRS", "SEARCH_TOP_K"]
SCORER_CHOICE = "SDP, SDP_SPLIT, KSDP, KSDP_B, KSDP_2, host, SEARCH_PAIRS or SEARCH_TOP_K"
SEARCH_KERNELS = ["SEARCH_PAIRS", "SEARCH_TOP_K"]


def number(value):
    """A score as the tool prints it: %.17g, and nan for every NaN."""
    return "nan" if math.isnan(value) else "%.17g" % value


def lines(*rows):
    """Rows of scores (a number or a sequence of numbers each) as the tool's standard output."""
    text = ""
    for row in rows:
        values = row if isinstance(row, (list, tuple)) else [row]
        text += " ".join(v if isinstance(v, str) else number(v) for v in values) + "\n"
    return text


def decay(window_count):
    """One term of a decay sum: the count as a double times -0.9, through exp."""
    return math.exp(float(window_count) * -0.9)


def kernel_score(mass_sum, decay_sum, peaks):
    """(M * pow(K, 0.5)) / (nPeak - 1): the product first, then one division."""
    return (mass_sum * math.pow(decay_sum, 0.5)) / float(peaks - 1)


def run_tool(*args, env=None):
    return subprocess.run([OPTIONS.tool, *args], capture_output=True, text=True, timeout=240, env=env)


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def write(self, name, content):
        path = os.path.join(self.directory.name, name)
        with open(path, "w", newline="") as file:
            file.write(content)
        return path

    def run_scorer(self, scorer, spectra, peptides, *options):
        return run_tool("run", scorer, "--spectra", self.write("spectra.txt", spectra),
                        "--peptides", self.write("peptides.txt", peptides), *options)

    def assert_scores(self, result, expected):
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, expected)

    def assert_refused(self, result, *fragments):
        """Exit status 2, nothing on standard output, one line on standard error holding each fragment."""
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertRegex(result.stderr, r"\Ascore-kernels: [^\n]+\n\Z")
        for fragment in fragments:
            self.assertIn(fragment, result.stderr)


class Scorers(ToolCase):
    """Every scorer on small hand-worked cases, with its exact standard output."""

    def test_hand_worked_cases(self):
        ksdp_b_decay = decay(1)
        ksdp_2_mixed = decay(2) + decay(2) + decay(3) + decay(3) + decay(2)
        table = [
            # name, scorer, spectra file, peptides file, options, expected standard output
            ("SDP passes over 1 and counts 2 and 3", "SDP", "1 2 3\n", "2 3 4\n", [], lines(2)),
            ("SDP differences equal to the tolerance count", "SDP", "10 20.5\n", "10.5 20\n",
             ["--tolerance", "0.5"], lines(2)),
            ("SDP reads lists unsorted, best over peptides", "SDP", "5 1\n10 20.5\n", "1 5\n10.5 20\n", [],
             lines(1, 0)),
            ("SDP takes --name=value", "SDP", "5 1\n10 20.5\n", "1 5\n10.5 20\n", ["--tolerance=0.5"],
             lines(1, 2)),
            ("SDP with other row lengths in the peptide file", "SDP", "1 2 3 4\n", "1 9\n2 3\n", [], lines(2)),
            ("SDP negative tolerance counts equal masses only", "SDP", "1 2\n", "1 2.1\n",
             ["--tolerance", "-1"], lines(1)),
            ("SDP spectrum of no peaks", "SDP", "\n", "1 2\n", [], lines(0)),
            ("SDP_SPLIT finds the best peptide in the second of two parts", "SDP_SPLIT", "1 2 3\n5 6 7\n",
             "9 9 9\n" * 64 + "1 2 3\n", [], lines(3, 0)),
            ("SDP_SPLIT differences equal to the tolerance count", "SDP_SPLIT", "10 20.5\n", "10.5 20\n",
             ["--tolerance", "0.5"], lines(2)),
            ("SDP_SPLIT reads lists unsorted, NaN matches nothing", "SDP_SPLIT", "5 1\nnan 2\n", "1 5\n2 3\n", [],
             lines(1, 1)),
            ("SDP_SPLIT spectrum of no peaks", "SDP_SPLIT", "\n", "1 2\n", [], lines(0)),
            ("KSDP nPeak 2 is M exp(-0.9) in every column", "KSDP", "1 2\n-1.5 0.25\n", "5 6\n7 8\n9 1\n", [],
             lines([kernel_score(3.0, decay(2), 2)] * 3, [kernel_score(-1.25, decay(2), 2)] * 3)),
            ("KSDP nPeak 3 sums two terms of count 3", "KSDP", "1 2 3\n", "0 0 0\n", [],
             lines(kernel_score(6.0, decay(3) + decay(3), 3))),
            ("KSDP nPeak 1 divides by zero", "KSDP", "2\n-3\n0\n", "7\n", [], lines("inf", "-inf", "nan")),
            ("KSDP nPeak 0 gives negative zeros", "KSDP", "\n\n", "\n", [], lines("-0", "-0")),
            ("KSDP_B flags, the last peak taken on its upper test", "KSDP_B", "1 2 3\n", "2.4 0.2 9\n10 20 30\n",
             [], lines([kernel_score(5.0, ksdp_b_decay, 3), 1.5])),
            ("KSDP_B matches against the first eight masses only", "KSDP_B", "1 2 3\n4 5 6\n7 8 9\n", "7 8 1\n",
             [], lines(kernel_score(3.0, ksdp_b_decay, 3), kernel_score(6.0, ksdp_b_decay, 3),
                       kernel_score(24.0, ksdp_b_decay, 3))),
            ("KSDP_2 sliding window, one half each", "KSDP_2", "10 20 30 40 50 60\n",
             "10 15 20 30 35 40\n10 20 30 40 50 60\n", [],
             lines([kernel_score(100.0, ksdp_2_mixed, 6), kernel_score(210.0, 5.0, 6)])),
            ("host counts ragged rows, NaN and infinities", "host", "1 2 3\n1 1\n1 1.2\nnan 1\n-inf 2 inf\n",
             "1.1 2.5 2.9\n\n1.15\n", [],
             lines([2, 0, 1], [1, 0, 1], [1, 0, 1], [1, 0, 1], [0, 0, 0])),
            ("host with a wider tolerance", "host", "1 2 3\n", "1.1 2.5 2.9\n", ["--tolerance", "0.6"], lines(3)),
            ("tabs, carriage returns and a signed exponent", "SDP", "1\t2 \t3\r\n", "+2e0 3.0 4\r\n", [], lines(2)),
        ]
        for name, scorer, spectra, peptides, options, expected in table:
            with self.subTest(name):
                self.assert_scores(self.run_scorer(scorer, spectra, peptides, *options), expected)

    def test_sdp_is_the_best_of_each_host_row(self):
        # 70 spectra cross the 64-thread block; whole masses make the 0.2 tolerance an equality test.
        # 131 peptides give SDP_SPLIT three parts, of 44, 44 and 43.
        draw = random.Random(7)
        spectra = "".join(" ".join(str(draw.randint(0, 9)) for _ in range(5)) + "\n" for _ in range(70))
        peptides = "".join(" ".join(str(draw.randint(0, 9)) for _ in range(4)) + "\n" for _ in range(131))
        host = self.run_scorer("host", spectra, peptides)
        self.assertEqual(host.returncode, 0, host.stderr)
        best = "".join(number(max(float(v) for v in row.split())) + "\n" for row in host.stdout.splitlines())
        self.assertEqual(len(host.stdout.splitlines()), 70)
        self.assertGreater(len(set(best.splitlines())), 1, "the best counts differ between spectra")
        for scorer in ("SDP", "SDP_SPLIT"):
            for options in ([], ["--blocks", "3"]):
                with self.subTest(scorer=scorer, options=options):
                    self.assert_scores(self.run_scorer(scorer, spectra, peptides, *options), best)

    def test_ksdp_rows_past_one_block(self):
        draw = random.Random(11)
        pairs = [(draw.uniform(-50, 50), draw.uniform(0, 2000)) for _ in range(40)]
        spectra = "".join(f"{a!r} {b!r}\n" for a, b in pairs)
        expected = lines(*([kernel_score((0.0 + a) + b, decay(2), 2)] * 3 for a, b in pairs))
        self.assert_scores(self.run_scorer("KSDP", spectra, "1 2\n3 4\n5 6\n"), expected)


class Geometry(ToolCase):
    """--blocks and --fill: what no thread writes shows the fill value."""

    def test_fill_shows_where_no_thread_writes(self):
        ksdp_row = kernel_score(3.0, decay(2), 2)
        ksdp_2_row = [kernel_score(210.0, 5.0, 6)] * 2
        same = "10 20 30 40 50 60\n"
        table = [
            # name, scorer, spectra, peptides, options, expected
            ("SDP one block of 64 leaves the 65th spectrum", "SDP", "1 2 3\n" * 65, "2 3 4\n",
             ["--blocks", "1", "--fill", "-1.5"], lines(*[2] * 64, -1.5)),
            ("SDP zero blocks launch nothing", "SDP", "1 2 3\n" * 3, "2 3 4\n", ["--blocks", "0", "--fill", "nan"],
             lines("nan", "nan", "nan")),
            ("SDP_SPLIT one block of 64 leaves the 65th spectrum", "SDP_SPLIT", "1 2 3\n" * 65, "2 3 4\n" * 70,
             ["--blocks", "1", "--fill", "-1.5"], lines(*[2] * 64, -1.5)),
            ("SDP_SPLIT zero blocks launch nothing", "SDP_SPLIT", "1 2 3\n" * 3, "2 3 4\n",
             ["--blocks", "0", "--fill", "nan"], lines("nan", "nan", "nan")),
            ("KSDP one block of 32 leaves the 33rd row", "KSDP", "1 2\n" * 33, "5 6\n7 8\n",
             ["--blocks", "1", "--fill", "inf"], lines(*[[ksdp_row] * 2] * 32, ["inf", "inf"])),
            ("KSDP_2 one block covers 16 spectra", "KSDP_2", same * 17, same * 2, ["--blocks=1", "--fill=-7"],
             lines(*[ksdp_2_row] * 16, [-7, -7])),
            ("KSDP_2 leaves the odd last peptide", "KSDP_2", same * 2, same * 3, ["--fill", "-inf"],
             lines(*[ksdp_2_row + ["-inf"]] * 2)),
            ("the buffer holds 0 without --fill", "KSDP_2", same, same * 3, [], lines(ksdp_2_row + [0])),
            ("more blocks than spectra pad the arrays", "KSDP_B", "1 2 3\n", "2.4 0.2 9\n", ["--blocks", "5"],
             lines(kernel_score(5.0, decay(1), 3))),
        ]
        for name, scorer, spectra, peptides, options, expected in table:
            with self.subTest(name):
                self.assert_scores(self.run_scorer(scorer, spectra, peptides, *options), expected)


class InputErrors(ToolCase):
    """Bad files and sizes: exit status 2, nothing on standard output, one message naming the fault."""

    def test_bad_files(self):
        good = "1 2\n"
        table = [
            # name, scorer, spectra, peptides, extra options, fragments of the message
            ("a token that is not a number", "SDP", "1 2 3\n4 5 x6\n", good, [],
             ["spectra.txt:2:5: 'x6' is not a number"]),
            ("a number past a double's range", "host", good, "1\t2\r\n3 1e400\r\n", [],
             ["peptides.txt:2:3: '1e400' is not a number"]),
            ("commas are not blanks", "host", "1,2\n", good, [], ["spectra.txt:1:1: '1,2'"]),
            ("an empty spectrum file", "SDP", "", good, [], ["spectra.txt' is empty"]),
            ("an empty peptide file", "host", good, "", [], ["peptides.txt' is empty"]),
            ("SDP spectra of two lengths", "SDP", "1 2\n3\n", good, [],
             ["spectra.txt' line 2 has a row length of 1 where line 1 has 2", "SDP"]),
            ("SDP peptides of two lengths", "SDP", good, "1 2\n3 4\n\n", [],
             ["peptides.txt' line 3 has a row length of 0 where line 1 has 2"]),
            ("KSDP rows of another length in each file", "KSDP", "1 2 3\n", good, [],
             ["KSDP needs one row length nPeak in both files", "length 3", "length 2"]),
            ("KSDP_B spectra of two lengths", "KSDP_B", "1 2\n1 2 3\n", good, [], ["line 2 has a row length of 3"]),
            ("KSDP_B beyond its 200 flags", "KSDP_B", "1 " * 201 + "\n", "2 " * 201 + "\n", [],
             ["KSDP_B takes at most 200 peaks per list (nPeak), not 201"]),
            ("KSDP_2 beyond its 200 flags", "KSDP_2", "1 " * 201 + "\n", "2 " * 201 + "\n", [],
             ["KSDP_2 takes at most 200"]),
            ("a score matrix past the index width", "KSDP", "1\n" * 46341, "2\n" * 46341, [],
             ["the score matrix would hold 2148739488 elements (46368 rows of 46341, 46341 spectra padded to whole "
              "blocks)", "2147483647"]),
            ("--blocks past the index width", "KSDP", good, good, ["--blocks", "100000000"],
             ["the spectrum array would hold 6400000000 elements", "--blocks 100000000"]),
            ("--blocks past the index width of SDP's scores", "SDP", "\n", good, ["--blocks", "2147483647"],
             ["the score array would hold 137438953408 elements"]),
            ("SDP_SPLIT partial maxima past the index width", "SDP_SPLIT", "\n", "1\n" * 65, ["--blocks", "20000000"],
             ["the partial maxima would hold 2560000000 elements (2 rows of 1280000000, one row per part",
              "--blocks 20000000 starts threads"]),
        ]
        for name, scorer, spectra, peptides, options, fragments in table:
            with self.subTest(name):
                self.assert_refused(self.run_scorer(scorer, spectra, peptides, *options), *fragments)

    def test_unreadable_files(self):
        peptides = self.write("peptides.txt", "1 2\n")
        missing = os.path.join(self.directory.name, "missing.txt")
        for name, path, fragment in [("a missing file", missing, "No such file"),
                                     ("a directory", self.directory.name, "is a directory")]:
            with self.subTest(name):
                result = run_tool("run", "SDP", "--spectra", path, "--peptides", peptides)
                self.assert_refused(result, f"cannot read '{path}'", fragment)


class OptionErrors(ToolCase):
    """Bad command lines: exit status 2, nothing on standard output, one message."""

    def test_bad_command_lines(self):
        spectra = self.write("spectra.txt", "1 2\n")
        peptides = self.write("peptides.txt", "1 2\n")
        files = ["--spectra", spectra, "--peptides", peptides]
        table = [
            # name, arguments, fragments of the message
            ("no command", [], ["a command is missing"]),
            ("an unknown command", ["score"], ["unknown command 'score'"]),
            ("no scorer", ["run", *files], ["run needs a SCORER", SCORER_CHOICE]),
            ("scorer names are exact", ["run", "sdp", *files], ["unknown scorer 'sdp'"]),
            ("no spectrum file", ["run", "SDP", "--peptides", peptides], ["run needs --spectra FILE"]),
            ("no peptide file", ["run", "SDP", "--spectra", spectra], ["run needs --peptides FILE"]),
            ("an unknown option", ["run", "SDP", *files, "--threads", "2"], ["unknown option '--threads' for run"]),
            ("a bench option for run", ["run", "SDP", *files, "--repeat", "2"], ["unknown option '--repeat'"]),
            ("a value missing at the end", ["run", "SDP", *files, "--blocks"], ["--blocks needs a value"]),
            ("a value missing before an option", ["run", "SDP", "--spectra", "--peptides", peptides],
             ["--spectra needs a value"]),
            ("a negative block count", ["run", "SDP", *files, "--blocks", "-1"],
             ["--blocks needs a whole number from 0 to 2147483647, not '-1'"]),
            ("a fractional block count", ["run", "SDP", *files, "--blocks", "1.5"], ["not '1.5'"]),
            ("a block count past 32 bits", ["run", "SDP", *files, "--blocks=2147483648"], ["not '2147483648'"]),
            ("a tolerance that is not a number", ["run", "SDP", *files, "--tolerance", "wide"],
             ["--tolerance needs a finite number, not 'wide'"]),
            ("an infinite tolerance", ["run", "host", *files, "--tolerance", "inf"], ["not 'inf'"]),
            ("a fill that is not a number", ["run", "SDP", *files, "--fill", "zero"], ["--fill needs a number"]),
            ("an option given twice", ["run", "SDP", *files, "--fill", "1", "--fill=2"], ["--fill is given twice"]),
            ("a stray argument", ["run", "SDP", *files, "again"], ["unexpected argument 'again'"]),
            ("a tolerance for a KSDP kernel", ["run", "KSDP_B", *files, "--tolerance", "0.5"],
             ["KSDP_B takes no --tolerance", "fixed window of 0.5"]),
            ("blocks for the host scorer", ["run", "host", *files, "--blocks", "1"], ["host takes no --blocks"]),
            ("a fill for the host scorer", ["run", "host", *files, "--fill", "1"], ["host takes no --fill"]),
            ("list takes nothing", ["list", "SDP"], ["list takes no arguments, not 'SDP'"]),
        ]
        for name, arguments, fragments in table:
            with self.subTest(name):
                self.assert_refused(run_tool(*arguments), *fragments)

    def test_run_refuses_the_search_kernels(self):
        files = ["--spectra", self.write("spectra.txt", "1 2\n"), "--peptides", self.write("peptides.txt", "1 2\n")]
        for scorer in SEARCH_KERNELS:
            refusal = (f"score-kernels: {scorer} scores real spectra against a protein database, not peak-list "
                       f"files: it runs under score-search --device gpu, and score-kernels bench {scorer} times "
                       f"it on generated data\n")
            # Refused before its options are read, so neither files nor a bad option change the message.
            for options in ([], files, [*files, "--blocks", "1"], ["--threads", "2"]):
                with self.subTest(scorer=scorer, options=options):
                    result = run_tool("run", scorer, *options)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (2, "", refusal))


class Listing(ToolCase):
    SUMMARIES = [
        ("SDP", "best shared-peak count of each spectrum over all peptides: peaks at most the tolerance apart pair "
                "up in one merge of the lists as stored; one number per spectrum"),
        ("SDP_SPLIT", "SDP's best counts, bit for bit, for GPUs: a thread per spectrum and run of at most 64 "
                      "peptides (more past 65535 runs) writes the run's best, a second launch keeps each "
                      "spectrum's best"),
        ("KSDP", "ignores the peptides: one score per spectrum row, its whole mass sum weighted by window counts of "
                 "nPeak alone"),
        ("KSDP_B", "matches only against the first eight masses of each array; one decay term of the unmatched "
                   "peptide peaks"),
        ("KSDP_2", "two threads per spectrum, half the peptides each (an odd last one is not scored); "
                   "sliding-window decay sum"),
        ("host", "the console's host scoring on the host processor: shared-peak count of every spectrum against "
                 "every peptide, the same merge as SDP, lists as stored"),
        ("SEARCH_PAIRS", "the real-data search's scores of every (spectrum, candidate peptide) pair, a run of "
                         "consecutive pairs a thread: shared-peak count, hyperscore and cross-correlation of the b "
                         "and y ions; one match per pair"),
        ("SEARCH_TOP_K", "a thread per spectrum ranks its pair matches (cross-correlation, then hyperscore) and "
                         "keeps the best topK + 1, so only those come back to the host"),
    ]

    def test_list_names_every_scorer_with_a_summary(self):
        self.assertEqual([name for name, _ in self.SUMMARIES], SCORERS)
        # Summaries start in one column, two blanks past the longest name.
        expected = "".join(f"{name:<14}{summary}\n" for name, summary in self.SUMMARIES)
        result = run_tool("list")
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, "", expected))

    def test_help_goes_to_standard_output(self):
        result = run_tool("--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(result.stdout.startswith("usage: score-kernels run SCORER --spectra FILE --peptides FILE"))
        for command in ("bench SCORER", "score-kernels list"):
            self.assertIn(command, result.stdout)


class Bench(ToolCase):
    """bench: argument errors and the shape of its report (never its times)."""

    KEYS = {"scorer", "spectra", "spectrum_peaks", "peptides", "peptide_peaks", "tolerance", "repeat", "threads",
            "min_ms", "median_ms", "max_ms"}
    THREADS = 3  # set through OMP_NUM_THREADS, so the report must take it from the backend

    def bench(self, *args):
        return run_tool("bench", *args, env={**os.environ, "OMP_NUM_THREADS": str(self.THREADS)})

    def test_bad_arguments(self):
        table = [
            # name, arguments, fragments of the message
            ("no scorer", [], ["bench needs a SCORER"]),
            ("an unknown scorer", ["KSDP_3"], ["unknown scorer 'KSDP_3'"]),
            ("no spectra", ["SDP", "--spectra", "0"], ["--spectra needs a whole number from 1 to 2147483647"]),
            ("negative peptides", ["host", "--peptides", "-4"], ["--peptides needs a whole number from 1"]),
            ("peaks that are not a number", ["SDP", "--spectrum-peaks", "many"],
             ["--spectrum-peaks needs a whole number from 0", "not 'many'"]),
            ("negative peptide peaks", ["SDP", "--peptide-peaks", "-1"], ["--peptide-peaks needs a whole number"]),
            ("no repetition", ["SDP", "--repeat", "0"], ["--repeat needs a whole number from 1"]),
            ("a run option", ["SDP", "--blocks", "2"], ["unknown option '--blocks' for bench"]),
            ("a value for --json", ["SDP", "--json=yes"], ["--json takes no value"]),
            ("a missing value", ["SDP", "--repeat", "--json"], ["--repeat needs a value"]),
            ("a tolerance for a KSDP kernel", ["KSDP", "--tolerance", "1"], ["KSDP takes no --tolerance"]),
            ("KSDP peptide peaks unlike the spectrum peaks", ["KSDP", "--spectrum-peaks", "8", "--peptide-peaks", "4"],
             ["--spectrum-peaks (8)", "--peptide-peaks 4 must equal it"]),
            ("KSDP_2 beyond its 200 flags", ["KSDP_2", "--spectrum-peaks", "201"], ["KSDP_2 takes at most 200"]),
            ("a spectrum array past the index width", ["SDP", "--spectra", "2000000000", "--spectrum-peaks", "2000"],
             ["the spectrum array would hold 4000000000000 elements"]),
            ("a score matrix past the index width", ["KSDP", "--spectra", "50000", "--peptides", "50000"],
             ["the score matrix would hold"]),
            ("more memory than there is", ["host", "--spectra", "2000000000", "--peptides", "2000000000"],
             ["the peak lists and score matrix of the host scorer need", "of memory available"]),
            ("a tolerance for a search kernel", ["SEARCH_PAIRS", "--tolerance", "0.5"],
             ["SEARCH_PAIRS takes no --tolerance", "0.5 Da for the generated ion-trap spectra"]),
            ("peptide peaks for a search kernel", ["SEARCH_TOP_K", "--peptide-peaks", "3"],
             ["SEARCH_TOP_K takes no --peptide-peaks: a peptide's fragment masses follow from its residues"]),
            ("no target sequences", ["SEARCH_TOP_K", "--peptides", "0"], ["--peptides needs a whole number from 1"]),
            ("more generated spectra than memory holds", ["SEARCH_PAIRS", "--spectra", "2000000000"],
             ["the generated spectra and database need", "of memory available"]),
            ("more noise than memory holds", ["SEARCH_TOP_K", "--spectrum-peaks", "2000000000"],
             ["the generated spectra and database need"]),
        ]
        for name, arguments, fragments in table:
            with self.subTest(name):
                self.assert_refused(self.bench(*arguments), *fragments)

    def test_json_report(self):
        sizes = ["--spectra", "40", "--spectrum-peaks", "4", "--peptides", "6"]
        table = [
            # scorer, extra arguments, expected peptide_peaks, tolerance, threads
            ("SDP", ["--peptide-peaks", "3", "--tolerance", "0.5"], 3, 0.5, self.THREADS),
            ("SDP_SPLIT", ["--peptide-peaks", "3", "--tolerance", "0.5"], 3, 0.5, self.THREADS),
            ("KSDP", [], 4, None, self.THREADS),
            ("KSDP_B", ["--peptide-peaks", "4"], 4, None, self.THREADS),
            ("KSDP_2", [], 4, None, self.THREADS),
            ("host", ["--peptide-peaks", "3"], 3, 0.2, 1),
        ]
        for scorer, extra, peptide_peaks, tolerance, threads in table:
            with self.subTest(scorer):
                result = self.bench(scorer, *sizes, *extra, "--repeat", "1", "--json")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(result.stdout.count("\n"), 1, "one line")
                report = json.loads(result.stdout)
                self.assertEqual(set(report), self.KEYS)
                self.assertEqual(
                    {key: report[key] for key in self.KEYS if not key.endswith("_ms")},
                    {"scorer": scorer, "spectra": 40, "spectrum_peaks": 4, "peptides": 6,
                     "peptide_peaks": peptide_peaks, "tolerance": tolerance, "repeat": 1, "threads": threads})
                times = [report["min_ms"], report["median_ms"], report["max_ms"]]
                self.assertTrue(all(isinstance(t, float) for t in times), times)
                self.assertTrue(0 <= times[0] <= times[1] <= times[2], times)

    def test_search_kernel_reports(self):
        sizes = ["--spectra", "40", "--spectrum-peaks", "8", "--peptides", "6", "--repeat", "2"]
        ms = r"\d+\.\d{3} ms"
        workloads = set()
        for scorer in SEARCH_KERNELS:
            with self.subTest(scorer):
                as_json = self.bench(scorer, *sizes, "--json")
                as_text = self.bench(scorer, *sizes)
                for result in (as_json, as_text):
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(as_json.stdout.count("\n"), 1, "one line")
                report = json.loads(as_json.stdout)
                self.assertEqual(set(report), self.KEYS | {"indexed_peptides", "pairs", "ranked_capacity"})
                self.assertEqual(
                    {key: report[key] for key in self.KEYS if not key.endswith("_ms")},
                    {"scorer": scorer, "spectra": 40, "spectrum_peaks": 8, "peptides": 6, "peptide_peaks": None,
                     "tolerance": None, "repeat": 2, "threads": self.THREADS})
                self.assertEqual(report["ranked_capacity"], 2, "the default top 1 and one more")
                # Each target has its reversed decoy, of the same mass, so each spectrum has two candidates at least.
                self.assertGreaterEqual(report["indexed_peptides"], 2 * 6)
                self.assertGreaterEqual(report["pairs"], 2 * 40)
                times = [report["min_ms"], report["median_ms"], report["max_ms"]]
                self.assertTrue(0 <= times[0] <= times[1] <= times[2], times)
                self.assertRegex(
                    as_text.stdout,
                    rf"\A{scorer} on the host processor \(no GPU in this build\), {self.THREADS} threads: 40 spectra "
                    rf"of b and y ions and 8 noise peaks against 6 target sequences \({report['indexed_peptides']} "
                    rf"peptides indexed with modified forms and decoys\), {report['pairs']} pairs, best 2 kept of "
                    rf"each spectrum\n2 repetitions after one warm-up: min {ms}, median {ms}, max {ms}\n\Z")
                workloads.add((report["indexed_peptides"], report["pairs"]))
        self.assertEqual(len(workloads), 1, "from a fixed seed both kernels score the same generated search")

    def test_text_report(self):
        result = self.bench("KSDP_2", "--spectra", "17", "--spectrum-peaks", "6", "--peptides", "3", "--repeat", "2")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        ms = r"\d+\.\d{3} ms"
        self.assertRegex(
            result.stdout,
            rf"\AKSDP_2 on the host processor \(no GPU in this build\), {self.THREADS} threads: 17 spectra of 6 peaks "
            rf"against 3 peptides of 6 peaks\n2 repetitions after one warm-up: min {ms}, median {ms}, max {ms}\n\Z")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the score-kernels executable")
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
