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
import re
import resource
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


def unsorted_warning(path, line):
    """The one line run writes for a file's first row whose masses are out of ascending order."""
    return (f"score-kernels: warning: '{path}' line {line} is the first row not in ascending order: the shared-peak "
            "merge reads lists as stored, so counts for unsorted rows may be lower\n")


def describe_bytes(count):
    """A byte count as the tool's messages give it: "16 bytes", "1.5 KiB", "14.3 GiB"."""
    units = ["bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"]
    unit = 0
    while count >= 1024 and unit < 6:
        count /= 1024
        unit += 1
    return "%.0f %s" % (count, units[unit]) if unit == 0 else "%.1f %s" % (count, units[unit])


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
            ("SDP with other row lengths in the peptide file", "SDP", "1 2 3 4\n", "1 9\n2 3\n", [], lines(2)),
            ("SDP negative tolerance counts equal masses only", "SDP", "1 2\n", "1 2.1\n",
             ["--tolerance", "-1"], lines(1)),
            ("SDP spectrum of no peaks", "SDP", "\n", "1 2\n", [], lines(0)),
            ("SDP_SPLIT finds the best peptide in the second of two parts", "SDP_SPLIT", "1 2 3\n5 6 7\n",
             "9 9 9\n" * 64 + "1 2 3\n", [], lines(3, 0)),
            ("SDP_SPLIT differences equal to the tolerance count", "SDP_SPLIT", "10 20.5\n", "10.5 20\n",
             ["--tolerance", "0.5"], lines(2)),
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
        # The drawn rows are unsorted, the first one already.
        warning = unsorted_warning(os.path.join(self.directory.name, "spectra.txt"), 1)
        best = "".join(number(max(float(v) for v in row.split())) + "\n" for row in host.stdout.splitlines())
        self.assertEqual(len(host.stdout.splitlines()), 70)
        self.assertGreater(len(set(best.splitlines())), 1, "the best counts differ between spectra")
        for scorer in ("SDP", "SDP_SPLIT"):
            for options in ([], ["--blocks", "3"]):
                with self.subTest(scorer=scorer, options=options):
                    result = self.run_scorer(scorer, spectra, peptides, *options)
                    self.assertEqual((result.returncode, result.stderr, result.stdout), (0, warning, best))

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


class UnsortedRows(ToolCase):
    """SDP, SDP_SPLIT and host merge lists as stored: an unsorted row gets one warning, the scores stay as counted."""

    def test_warning_and_scores(self):
        spectra_path = os.path.join(self.directory.name, "spectra.txt")
        peptides_path = os.path.join(self.directory.name, "peptides.txt")
        table = [
            # name, scorer, spectra, peptides, options, expected standard output, expected standard error.
            # "5 1" against "1 5" passes over 1 and pairs the 5s: 1, where the sorted rows pair twice.
            ("SDP, spectrum row 2 unsorted", "SDP", "1 2\n5 1\n", "1 5\n", [], lines(1, 1),
             unsorted_warning(spectra_path, 2)),
            ("SDP, the same rows sorted", "SDP", "1 2\n1 5\n", "1 5\n", [], lines(1, 2), ""),
            ("SDP, best over peptides", "SDP", "5 1\n10 20.5\n", "1 5\n10.5 20\n", [], lines(1, 0),
             unsorted_warning(spectra_path, 1)),
            ("SDP takes --name=value", "SDP", "5 1\n10 20.5\n", "1 5\n10.5 20\n", ["--tolerance=0.5"],
             lines(1, 2), unsorted_warning(spectra_path, 1)),
            ("SDP_SPLIT, NaN matches nothing", "SDP_SPLIT", "5 1\nnan 2\n", "1 5\n2 3\n", [], lines(1, 1),
             unsorted_warning(spectra_path, 1)),
            ("SDP_SPLIT, both files unsorted: the spectra are named", "SDP_SPLIT", "5 1\n", "9 2\n1 5\n", [],
             lines(1), unsorted_warning(spectra_path, 1)),
            ("SDP_SPLIT, the same rows sorted", "SDP_SPLIT", "1 5\n", "2 9\n1 5\n", [], lines(2), ""),
            ("host, peptide row 2 unsorted", "host", "1 5\n", "1 5\n5 1\n", [], lines([2, 1]),
             unsorted_warning(peptides_path, 2)),
            ("host, the same rows sorted", "host", "1 5\n", "1 5\n1 5\n", [], lines([2, 2]), ""),
            # Comparisons with NaN are false, so no NaN puts a row out of order, not even between 1 and 0.
            ("NaN between falling masses", "SDP", "1 nan 0\n", "0 1\n", [], lines(1), ""),
            ("equal neighbours and infinities are in order", "host", "-inf 1 1 inf\n", "1 1\n", [], lines(2), ""),
            ("the KSDP kernels do not merge", "KSDP", "2 1\n", "1 2\n", [], lines(kernel_score(3.0, decay(2), 2)),
             ""),
        ]
        for name, scorer, spectra, peptides, options, stdout, stderr in table:
            with self.subTest(name):
                result = self.run_scorer(scorer, spectra, peptides, *options)
                self.assertEqual((result.returncode, result.stderr, result.stdout), (0, stderr, stdout))

    def test_warning_comes_before_the_scores(self):
        spectra = self.write("spectra.txt", "2 1\n")
        result = subprocess.run([OPTIONS.tool, "run", "host", "--spectra", spectra, "--peptides",
                                 self.write("peptides.txt", "1 2\n")],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
        self.assertEqual((result.returncode, result.stdout), (0, unsorted_warning(spectra, 1) + lines(1)))

    def test_a_refused_run_gives_its_refusal_alone(self):
        result = self.run_scorer("SDP", "5 1\n3\n", "1 2\n")
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        self.assertEqual(result.stderr, f"score-kernels: '{os.path.join(self.directory.name, 'spectra.txt')}' line 2 "
                                        "has a row length of 1 where line 1 has 2: SDP needs one row length per file\n")


class PaddedMemory(ToolCase):
    """A launch whose padded arrays cannot fit in memory is refused, with its sizes, before it allocates them."""

    MAX_INDEX = 2**31 - 1
    # Had the refusal failed, the launch would meet this limit instead of the machine's memory.
    ADDRESS_SPACE = 2 << 30
    MARGIN = 1.25  # above what is available, so that memory freed meanwhile does not let the launch fit
    HOST_BACKEND = ", each as a host array and again as a device buffer, which this backend keeps in host memory"

    @staticmethod
    def available_bytes():
        """What the tool measures: MemAvailable, at most the physical memory."""
        with open("/proc/meminfo") as meminfo:
            fields = dict(line.split(":", 1) for line in meminfo)
        physical = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
        return min(int(fields["MemAvailable"].split()[0]) * 1024, physical)

    def run_limited(self, *args):
        if OPTIONS.address_sanitized:
            # The sanitizer's own cap on one allocation stands in for the address-space limit.
            env = {**os.environ, "ASAN_OPTIONS": "allocator_may_return_null=1:max_allocation_size_mb=2048"}
            return subprocess.run([OPTIONS.tool, "run", *args], capture_output=True, text=True, timeout=240, env=env)

        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (self.ADDRESS_SPACE, self.ADDRESS_SPACE))
        return subprocess.run([OPTIONS.tool, "run", *args], capture_output=True, text=True, timeout=240,
                              preexec_fn=limit_address_space)

    def assert_memory_refusal(self, result, scorer, total, breakdown):
        # The available figure moves while the test runs; every other figure is fixed by the geometry.
        expected = (f"score-kernels: the arrays of this {scorer} launch need {describe_bytes(total)}, more than the "
                    f"AVAILABLE of memory available: {breakdown}\n")
        pattern = re.escape(expected).replace("AVAILABLE", r"\d+(\.\d)? (bytes|KiB|MiB|GiB|TiB)")
        self.assertEqual((result.returncode, result.stdout), (2, ""), result.stderr)
        self.assertRegex(result.stderr, rf"\A{pattern}\Z")

    def test_one_long_row_padded_to_a_block_of_64(self):
        # One spectrum of `peaks` masses becomes 64 rows; one copy on the host, one as the device buffer.
        peaks = math.ceil(self.MARGIN * self.available_bytes() / (2 * 64 * 8))
        if 64 * peaks > self.MAX_INDEX:
            self.skipTest("more memory available than a padded row within the 32-bit index width can need")
        spectra = self.write("spectra.txt", "0 " * peaks + "\n")
        result = self.run_limited("SDP", "--spectra", spectra, "--peptides", self.write("peptides.txt", "1 2\n"))
        spectrum_bytes = 64 * peaks * 8
        self.assert_memory_refusal(
            result, "SDP", 2 * (spectrum_bytes + 16 + 512),
            f"spectra 64 rows x {peaks} peaks (1 spectrum padded to whole blocks of 64) = "
            f"{describe_bytes(spectrum_bytes)}, peptides 1 row x 2 peaks = 16 bytes, scores 64 rows x 1 score = "
            f"512 bytes{self.HOST_BACKEND}")

    def test_blocks_past_memory(self):
        available = self.MARGIN * self.available_bytes()
        # KSDP: 32 rows a block, a score matrix of 1000 peptides; SDP_SPLIT: 64 rows a block, 65 peptides in two
        # parts, so partial maxima of two rows per spectrum row, held on the device alone.
        ksdp_blocks = math.ceil((available / 16 - 1000 * 1000) / (2 * 1000 * 32))
        split_blocks = math.ceil((available - 65 * 8 * 2) / (48 * 64))
        table = [
            # name, scorer, spectra, peptides, blocks, spectrum rows, peaks a row, elements of the largest array,
            # total bytes, the breakdown past the spectra
            ("KSDP score matrix", "KSDP", "0 " * 1000 + "\n", ("0 " * 1000 + "\n") * 1000, ksdp_blocks,
             32 * ksdp_blocks, 1000, 32 * ksdp_blocks * 1000, 16 * (2 * 1000 * 32 * ksdp_blocks + 1000 * 1000),
             f"peptides 1000 rows x 1000 peaks = {describe_bytes(8e6)}, scores {32 * ksdp_blocks} rows x 1000 scores "
             f"= {describe_bytes(8000 * 32 * ksdp_blocks)}{self.HOST_BACKEND}"),
            ("SDP_SPLIT partial maxima", "SDP_SPLIT", "1\n", "1\n" * 65, split_blocks, 64 * split_blocks, 1,
             2 * 64 * split_blocks, 48 * 64 * split_blocks + 65 * 8 * 2,
             f"peptides 65 rows x 1 peak = 520 bytes, scores {64 * split_blocks} rows x 1 score = "
             f"{describe_bytes(8 * 64 * split_blocks)}{self.HOST_BACKEND}, and partial maxima 2 parts x "
             f"{64 * split_blocks} rows = {describe_bytes(16 * 64 * split_blocks)} as a device buffer alone"),
        ]
        for name, scorer, spectra, peptides, blocks, rows, peaks, largest, total, rest in table:
            with self.subTest(name):
                if largest > self.MAX_INDEX:
                    self.skipTest("more memory available than a launch within the 32-bit index width can need")
                result = self.run_limited(scorer, "--spectra", self.write("spectra.txt", spectra), "--peptides",
                                          self.write("peptides.txt", peptides), "--blocks", str(blocks))
                peak_word = "peak" if peaks == 1 else "peaks"
                self.assert_memory_refusal(
                    result, scorer, total,
                    f"spectra {rows} rows x {peaks} {peak_word} (--blocks {blocks} starts threads for {rows} spectra) "
                    f"= {describe_bytes(8 * rows * peaks)}, {rest}")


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
            ("no command", [], ["a command is missing: run, bench, compare or list"]),
            ("an unknown command", ["score"], ["unknown command 'score': choose run, bench, compare or list"]),
            ("no scorer", ["run", *files], ["SCORER is required"]),
            ("scorer names are exact", ["run", "sdp", *files], ["unknown scorer 'sdp'", SCORER_CHOICE]),
            ("no spectrum file", ["run", "SDP", "--peptides", peptides], ["run needs --spectra FILE"]),
            ("no peptide file", ["run", "SDP", "--spectra", spectra], ["run needs --peptides FILE"]),
            ("an unknown option", ["run", "SDP", *files, "--threads", "2"],
             ["The following arguments were not expected", "--threads"]),
            ("a bench option for run", ["run", "SDP", *files, "--repeat", "2"], ["not expected", "--repeat"]),
            ("a value missing at the end", ["run", "SDP", *files, "--blocks"], ["--blocks: 1 required", "missing"]),
            ("a negative block count", ["run", "SDP", *files, "--blocks", "-1"],
             ["--blocks: Value -1 not in range 0 to 2147483647"]),
            ("a fractional block count", ["run", "SDP", *files, "--blocks", "1.5"], ["--blocks: Value 1.5 not in range"]),
            ("a block count past 32 bits", ["run", "SDP", *files, "--blocks=2147483648"],
             ["--blocks: Value 2147483648 not in range 0 to 2147483647"]),
            ("a tolerance that is not a number", ["run", "SDP", *files, "--tolerance", "wide"],
             ["--tolerance needs a finite number, not 'wide'"]),
            ("an infinite tolerance", ["run", "host", *files, "--tolerance", "inf"], ["not 'inf'"]),
            ("a fill that is not a number", ["run", "SDP", *files, "--fill", "zero"], ["--fill needs a number"]),
            ("an option given twice", ["run", "SDP", *files, "--fill", "1", "--fill=2"],
             ["--fill: At Most 1 required but received 2"]),
            ("a stray argument", ["run", "SDP", *files, "again"], ["The following argument was not expected: again"]),
            ("a tolerance for a KSDP kernel", ["run", "KSDP_B", *files, "--tolerance", "0.5"],
             ["KSDP_B takes no --tolerance", "fixed window of 0.5"]),
            ("blocks for the host scorer", ["run", "host", *files, "--blocks", "1"], ["host takes no --blocks"]),
            ("a fill for the host scorer", ["run", "host", *files, "--fill", "1"], ["host takes no --fill"]),
            ("list takes nothing", ["list", "SDP"], ["The following argument was not expected: SDP"]),
            ("compare needs two files", ["compare", spectra], ["NEW is required"]),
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
        ("SEARCH_PAIRS", "the real-data search's cross-correlation of every (spectrum, candidate peptide) pair, "
                         "a run of consecutive pairs a thread: the b and y ions sorted and summed over the "
                         "spectrum's bins; one match per pair"),
        ("SEARCH_TOP_K", "a thread per spectrum ranks its pair matches (cross-correlation, then hyperscore), "
                         "adding shared peaks and hyperscore to those that may enter, and keeps the best topK + 1, "
                         "so only those come back to the host"),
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
    """bench: argument errors, the points of a sweep and the shape of each format (never the times)."""

    POINT_KEYS = {"scorer", "spectra", "spectrum_peaks", "peptides", "peptide_peaks", "tolerance", "threads",
                  "spectra_file", "peptides_file", "samples_ms", "sample_count", "mean_ms", "median_ms", "min_ms",
                  "max_ms", "stddev_ms", "noise", "stopped", "pairs", "pairs_per_s", "merge_steps",
                  "merge_steps_per_s", "bytes_to_device", "bytes_from_device", "device_bytes_per_s"}
    CONTEXT_KEYS = {"date", "host_name", "cpu_model", "cores", "threads", "memory_bytes", "load_average_start",
                    "load_average_end", "backend", "gpu",
                    "compiler", "compiler_flags", "build_type", "version", "git_revision", "seed", "command_line"}
    THREADS = 3  # set through OMP_NUM_THREADS, so the report must take it from the environment
    SMALL = ["--spectrum-count", "40", "--spectrum-peaks", "4", "--peptide-count", "6", "--repeat", "2"]

    def bench(self, *args):
        return run_tool("bench", *args, env={**os.environ, "OMP_NUM_THREADS": str(self.THREADS)})

    def bench_json(self, *args):
        result = self.bench(*args, "--json")
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stderr)
        return json.loads(result.stdout)

    def test_bad_arguments(self):
        table = [
            # name, arguments, fragments of the message
            ("no scorer", [], ["SCORER is required"]),
            ("an unknown scorer", ["KSDP_3"], ["unknown scorer 'KSDP_3'"]),
            ("no spectra", ["SDP", "--spectrum-count", "0"], ["--spectrum-count '0': 0 is outside 1 to 2147483647"]),
            ("negative peptides", ["host", "--peptide-count", "-4"], ["--peptide-count '-4': -4 is outside 1"]),
            ("peaks that are not a number", ["SDP", "--spectrum-peaks", "many"],
             ["--spectrum-peaks 'many': 'many' is not a whole number"]),
            ("a range that runs backwards", ["SDP", "--spectrum-count", "4096:1024:x2"], ["ends below its start"]),
            ("a step that never grows", ["SDP", "--peptide-count", "1:64:x1"], ["'1:64:x1': 1 is outside 2"]),
            ("a range of tolerances", ["SDP", "--tolerance", "0.1:0.5"], ["takes a list of numbers, not a range"]),
            ("no threads", ["host", "--threads", "0"], ["--threads '0': 0 is outside 1"]),
            ("no repetition", ["SDP", "--repeat", "0"], ["--repeat: Value 0 not in range 1 to 1000000"]),
            ("no noise at all", ["SDP", "--max-noise", "0"], ["--max-noise: Value 0 not in range"]),
            ("a run option", ["SDP", "--blocks", "2"], ["not expected", "--blocks"]),
            ("two formats", ["SDP", "--csv", "--json"], ["--csv excludes --json"]),
            ("a file without its partner", ["SDP", "--spectra", "a.txt"], ["--spectra requires --peptides"]),
            ("files and generated sizes", ["SDP", "--spectra", "a", "--peptides", "b", "--spectrum-count", "4"],
             ["--spectrum-count excludes --spectra"]),
            ("a tolerance for a KSDP kernel", ["KSDP", "--tolerance", "1"], ["KSDP takes no --tolerance"]),
            ("KSDP peptide peaks unlike the spectrum peaks", ["KSDP", "--spectrum-peaks", "8", "--peptide-peaks", "4"],
             ["--spectrum-peaks (8)", "--peptide-peaks 4 must equal it"]),
            ("KSDP_2 beyond its 200 flags", ["KSDP_2", "--spectrum-peaks", "201"], ["KSDP_2 takes at most 200"]),
            ("a spectrum array past the index width",
             ["SDP", "--spectrum-count", "2000000000", "--spectrum-peaks", "2000"],
             ["the spectrum array would hold 4000000000000 elements"]),
            ("a score matrix past the index width", ["KSDP", "--spectrum-count", "50000", "--peptide-count", "50000"],
             ["the score matrix would hold"]),
            ("more memory than there is", ["host", "--spectrum-count", "2000000000", "--peptide-count", "2000000000"],
             ["the peak lists and score matrix of the host scorer need", "of memory available"]),
            ("a bad point after good ones", ["SDP", "--spectrum-count", "16,2000000000", "--spectrum-peaks", "2000"],
             ["the spectrum array would hold"]),
            ("a tolerance for a search kernel", ["SEARCH_PAIRS", "--tolerance", "0.5"],
             ["SEARCH_PAIRS takes no --tolerance", "0.5 Da for the generated ion-trap spectra"]),
            ("peptide peaks for a search kernel", ["SEARCH_TOP_K", "--peptide-peaks", "3"],
             ["SEARCH_TOP_K takes no --peptide-peaks: a peptide's fragment masses follow from its residues"]),
            ("files for a search kernel", ["SEARCH_PAIRS", "--spectra", "a", "--peptides", "b"],
             ["SEARCH_PAIRS takes no --spectra"]),
            ("more generated spectra than memory holds", ["SEARCH_PAIRS", "--spectrum-count", "2000000000"],
             ["the generated spectra and database need", "of memory available"]),
        ]
        for name, arguments, fragments in table:
            with self.subTest(name):
                self.assert_refused(self.bench(*arguments), *fragments)

    def test_a_sweep_times_the_cross_product_of_its_axes(self):
        report = self.bench_json("SDP", "host", "--spectrum-count", "8:32:x2", "--peptide-count", "3,5",
                                 "--spectrum-peaks", "4", "--threads", "1:2", "--repeat", "2")
        self.assertEqual(set(report), {"context", "stopping", "points"})
        points = [(p["scorer"], p["spectra"], p["peptides"], p["threads"]) for p in report["points"]]
        # The host scorer is one thread whatever the axis; the host backend's kernels take each count.
        expected = [(scorer, spectra, peptides, threads) for scorer in ("SDP", "host") for spectra in (8, 16, 32)
                    for peptides in (3, 5) for threads in ((1, 2) if scorer == "SDP" else (1,))]
        self.assertEqual(points, expected)
        for point in report["points"]:
            self.assertEqual(set(point), self.POINT_KEYS)
            self.assertEqual((point["sample_count"], len(point["samples_ms"]), point["stopped"]), (2, 2, "repeat"))
            self.assertLessEqual(point["min_ms"], point["median_ms"])
            self.assertLessEqual(point["median_ms"], point["max_ms"])
            self.assertEqual(point["pairs"], point["spectra"] * point["peptides"])
            self.assertGreaterEqual(point["merge_steps"], point["pairs"])  # a pair of non-empty lists takes a step

    def test_each_scorer_reads_only_its_axes(self):
        table = [
            # scorer, expected peptide_peaks, tolerance, threads, merge steps counted, bytes from the device
            ("SDP", 3, 0.5, self.THREADS, True, 40 * 8),
            ("SDP_SPLIT", 3, 0.5, self.THREADS, True, 40 * 8),
            ("KSDP", 4, None, self.THREADS, False, 40 * 6 * 8),
            ("KSDP_2", 4, None, self.THREADS, False, 40 * 6 * 8),
            ("host", 3, 0.5, 1, True, None),
        ]
        for scorer, peptide_peaks, tolerance, threads, steps, device_bytes in table:
            with self.subTest(scorer):
                extra = [] if scorer.startswith("KSDP") else ["--peptide-peaks", "3", "--tolerance", "0.5"]
                (point,) = self.bench_json(scorer, *self.SMALL, *extra)["points"]
                self.assertEqual((point["peptide_peaks"], point["tolerance"], point["threads"]),
                                 (peptide_peaks, tolerance, threads))
                self.assertEqual(point["merge_steps"] is not None, steps)
                self.assertEqual(point["bytes_from_device"], device_bytes)

    def test_the_seed_fixes_the_data(self):
        def steps(seed):
            args = ["host", *self.SMALL, "--seed", str(seed)]
            return self.bench_json(*args)["points"][0]["merge_steps"]
        self.assertEqual(steps(7), steps(7))
        self.assertNotEqual(steps(7), steps(8))
        report = self.bench_json("host", *self.SMALL, "--seed", "7")
        self.assertEqual(report["context"]["seed"], 7)

    def test_context_in_every_format(self):
        report = self.bench_json("SDP", *self.SMALL)
        self.assertEqual(set(report["context"]), self.CONTEXT_KEYS)
        context = report["context"]
        self.assertEqual((context["threads"], context["backend"], context["gpu"]), (self.THREADS, "host", None))
        self.assertEqual(context["cores"], os.cpu_count())
        self.assertRegex(context["date"], r"\A\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\Z")
        for key in ("load_average_start", "load_average_end"):
            self.assertGreaterEqual(context[key], 0.0)
        self.assertRegex(context["git_revision"], r"\A([0-9a-f]{12}(-modified)?|unknown)\Z")
        self.assertTrue(context["command_line"].startswith("score-kernels bench SDP --spectrum-count 40"))
        for fmt, prefix in [([], ""), (["--csv"], "# "), (["--md"], "- ")]:
            with self.subTest(fmt or "table"):
                result = self.bench("SDP", *self.SMALL, *fmt)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                head = result.stdout.splitlines()[:8]
                self.assertEqual([line.split(":")[0] for line in head],
                                 [prefix + key for key in ("date", "host", "load", "backend", "build", "seed",
                                                           "stopping", "command")])
                self.assertIn(prefix + "backend: host (no GPU in this build), 3 threads", head)
                self.assertRegex(head[2], r": 1-minute load average \d+\.\d\d at the start, \d+\.\d\d at the end\Z")
                self.assertIn(prefix + "seed: 1", head)

    def test_table_csv_and_markdown_rows(self):
        args = ["SDP", "KSDP", "--spectrum-count", "40,80", "--spectrum-peaks", "4", "--peptide-count", "6",
                "--repeat", "2"]
        header = ("scorer,spectra,spectrum_peaks,peptides,peptide_peaks,tolerance,threads,samples,median_ms,mean_ms,"
                  "min_ms,max_ms,noise_%,stopped,pairs/s,merge_steps/s,device_bytes/s")
        csv_rows = [line for line in self.bench(*args, "--csv").stdout.splitlines() if not line.startswith("# ")]
        self.assertEqual(csv_rows[0], header)
        self.assertEqual([row.split(",")[:8] for row in csv_rows[1:]],
                         [["SDP", "40", "4", "6", "32", "0.2", "3", "2"], ["SDP", "80", "4", "6", "32", "0.2", "3", "2"],
                          ["KSDP", "40", "4", "6", "4", "", "3", "2"], ["KSDP", "80", "4", "6", "4", "", "3", "2"]])
        markdown = self.bench(*args, "--md").stdout.splitlines()
        table = markdown[markdown.index("| " + header.replace(",", " | ") + " |"):]
        self.assertEqual(table[1], "|" + "---|" * 17)
        self.assertEqual(len(table), 2 + 4)
        text = self.bench(*args).stdout.splitlines()
        self.assertEqual(text[8].split(), header.split(","))
        self.assertEqual([line.split()[:3] for line in text[9:]],
                         [["SDP", "40", "4"], ["SDP", "80", "4"], ["KSDP", "40", "4"], ["KSDP", "80", "4"]])

    def test_a_persons_own_files(self):
        spectra = self.write("spectra.txt", "1 2 3\n4 5 6\n")
        peptides = self.write("peptides.txt", "1 5\n2 6\n3 4\n")
        (point,) = self.bench_json("SDP", "--spectra", spectra, "--peptides", peptides, "--repeat", "2")["points"]
        self.assertEqual((point["spectra"], point["spectrum_peaks"], point["peptides"], point["peptide_peaks"]),
                         (2, 3, 3, 2))
        self.assertEqual((point["spectra_file"], point["peptides_file"]), (spectra, peptides))
        self.assertEqual(point["pairs"], 6)

    def test_search_kernel_reports(self):
        sizes = ["--spectrum-count", "40", "--spectrum-peaks", "8", "--peptide-count", "6", "--repeat", "2"]
        workloads = set()
        for scorer in SEARCH_KERNELS:
            with self.subTest(scorer):
                (point,) = self.bench_json(scorer, *sizes)["points"]
                self.assertEqual(set(point), self.POINT_KEYS | {"indexed_peptides", "ranked_capacity"})
                self.assertEqual((point["peptide_peaks"], point["tolerance"], point["merge_steps"]), (None, None, None))
                self.assertEqual(point["ranked_capacity"], 2, "the default top 1 and one more")
                # Each target has its reversed decoy, of the same mass, so each spectrum has two candidates at least.
                self.assertGreaterEqual(point["indexed_peptides"], 2 * 6)
                self.assertGreaterEqual(point["pairs"], 2 * 40)
                workloads.add((point["indexed_peptides"], point["pairs"]))
        self.assertEqual(len(workloads), 1, "from one seed both kernels score the same generated search")

    def test_out_writes_the_report_whole(self):
        out = os.path.join(self.directory.name, "result.json")
        result = self.bench("host", *self.SMALL, "--json", "--out", out)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        with open(out) as file:
            self.assertEqual(len(json.load(file)["points"]), 1)
        missing = os.path.join(self.directory.name, "no", "result.json")
        result = self.bench("host", *self.SMALL, "--out", missing)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertTrue(result.stderr.startswith("score-kernels: "), result.stderr)
        self.assertFalse(os.path.exists(missing))

    def test_a_full_disk_is_an_error_for_every_command(self):
        files = ["--spectra", self.write("s.txt", "1 2\n"), "--peptides", self.write("p.txt", "1 2\n")]
        for args in (["list"], ["run", "SDP", *files], ["bench", "host", *self.SMALL], ["--help"]):
            with self.subTest(args[0]):
                with open("/dev/full", "w") as full:
                    result = subprocess.run([OPTIONS.tool, *args], stdout=full, stderr=subprocess.PIPE, text=True,
                                            timeout=240)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 "score-kernels: cannot write to standard output: No space left on device\n")

    def test_progress_on_a_terminal_only(self):
        import pty
        leader, follower = pty.openpty()
        process = subprocess.Popen([OPTIONS.tool, "bench", "host", *self.SMALL], stdout=subprocess.PIPE,
                                   stderr=follower, text=True)
        os.close(follower)
        stdout, _ = process.communicate(timeout=240)
        progress = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            progress += chunk
        os.close(leader)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"\rscore-kernels: point 1 of 1: 2 samples, noise", progress)
        self.assertRegex(progress, rb"\rscore-kernels: point 1 of 1 done: host, 40 spectra, 6 peptides, 1 thread: "
                                   rb"2 samples, median \d+\.\d{3} ms \(repeat\)\r?\n")
        self.assertNotIn("point 1 of 1", stdout)
        quiet = self.bench("host", *self.SMALL)
        self.assertEqual(quiet.stderr, "")


def spin(stop):
    while not stop.is_set():
        pass


class CompareNoise(ToolCase):
    """compare of one binary run twice, the second time beside a busy loop on every core: NOISY, never a verdict."""

    RUN = ["SDP", "--spectrum-count", "256", "--spectrum-peaks", "16", "--peptide-count", "256", "--min-time", "0.2",
           "--timeout", "3", "--json"]

    def bench(self, name):
        out = os.path.join(self.directory.name, name)
        result = run_tool("bench", *self.RUN, "--out", out)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        return out

    def test_a_busy_machine_is_noisy(self):
        import multiprocessing
        quiet = self.bench("quiet.json")
        stop = multiprocessing.Event()
        spinners = [multiprocessing.Process(target=spin, args=(stop,)) for _ in range(os.cpu_count())]
        for spinner in spinners:
            spinner.start()
        try:
            busy = self.bench("busy.json")
        finally:
            stop.set()
            for spinner in spinners:
                spinner.join()
        for strict, status in (([], 0), (["--strict"], 3)):
            with self.subTest(strict=strict):
                written = os.path.join(self.directory.name, "comparison.json")
                result = run_tool("compare", quiet, busy, *strict, "--json", written)
                self.assertEqual((result.returncode, result.stderr), (status, ""), result.stdout)
                lines = result.stdout.splitlines()
                reasons = [line for line in lines if line.startswith("NOISY: ")]
                self.assertEqual(len(reasons), 1, result.stdout)
                # The busy run's noise or load is named, whatever the quiet run's was.
                self.assertRegex(reasons[0], r"new: (1 of 1 point noisier than 0\.5 %|load \d+\.\d\d per core)")
                (row,) = [line for line in lines if line.startswith("SDP spectra=256x16")]
                self.assertTrue(row.endswith("  NOISY"), row)
                self.assertEqual(lines[-1], "1 compared: 0 slower, 0 faster, 0 same, 1 noisy; 0 only in base, "
                                            "0 only in new")
                # The JSON says what the table says, for the plots.
                with open(written, encoding="utf-8") as file:
                    comparison = json.load(file)
                self.assertEqual(comparison["noisy_reason"], reasons[0].removeprefix("NOISY: "))
                (entry,) = comparison["points"]
                self.assertEqual((entry["identity"]["scorer"], entry["identity"]["spectra"], entry["verdict"]),
                                 ("SDP", 256, "NOISY"))
                self.assertTrue(0 <= entry["p_value"] <= 1, entry)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the score-kernels executable")
    parser.add_argument("--address-sanitized", action="store_true", help="the tool is built with AddressSanitizer")
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
