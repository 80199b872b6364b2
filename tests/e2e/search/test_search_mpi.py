"""End-to-end tests of `score-search` as the ranks of an MPI job, started by
the real mpirun on this machine alone.

The plain program is the reference: a job's table must be its table byte for
byte, the job's summary its summary plus the job's own lines, and a job that
fails must fail as the plain program does, told once by the rank that failed.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

OPTIONS = None
CASANOVO = "casanovo-5.2.1/sample_data"
PYMZML = "pymzml-2.6.1/tests/data"
HERE = os.path.dirname(os.path.abspath(__file__))
# Under LeakSanitizer, what Open MPI still holds at a rank's exit is not ours
# to fail on. Open MPI's libraries have no frame pointers, so only the slow
# unwinder reaches them in a stack; leaks of ours are still reported.
LEAK_OPTIONS = "fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" + os.path.join(HERE, "mpi_leaks.supp")
TIMEOUT = 300
# The summary lines that carry no timing: a job's must equal the plain program's.
NON_TIMING = ("score-search: spectra:", "score-search: database:", "score-search: fragment tolerance",
              "score-search: candidates scored:", "score-search: spectra without a candidate:",
              "score-search: target matches at 1% FDR:")
NUMBER = r"[0-9]+(?:\.[0-9]+)?"
SIZE = NUMBER + r" (?:bytes|KiB|MiB|GiB|TiB)"
EMULATED = "score-search: no GPU in this build: the kernels run on the host processor with {} threads\n"


def data(*parts):
    path = os.path.join(OPTIONS.data, *parts)
    if not os.path.isfile(path):
        raise AssertionError(f"{path} is missing: the fetch_real_data fixture should have made it")
    return path


def datasets():
    return [("casanovo", ["--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta",
                          data(CASANOVO, "preprocessed_mouse.fasta"), "--top-k", "5"]),
            ("bsa", ["--spectra", data(PYMZML, "BSA1.mzML.gz"), "--fasta", OPTIONS.benchmark_fasta])]


def environment(threads=None, job=False):
    env = dict(os.environ)
    if job:
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), LEAK_OPTIONS]))
    if threads is not None:
        env["OMP_NUM_THREADS"] = threads
    return env


def run_plain(*args, threads=None):
    return subprocess.run([OPTIONS.tool, *args], capture_output=True, text=True, timeout=TIMEOUT,
                          env=environment(threads), stdin=subprocess.DEVNULL)


def run_job(*ranks, threads=None, binding="none"):
    """One job; each entry of `ranks` is (count, argv) for that many ranks of one program."""
    env = environment(threads, job=True)
    command = [OPTIONS.mpirun, "--oversubscribe", "--bind-to", binding, "--mca", "btl", "self,vader",
               "--mca", "oob_tcp_if_include", "lo"]
    if os.geteuid() == 0:
        command.append("--allow-run-as-root")
    for name in ("LSAN_OPTIONS", "OMP_NUM_THREADS"):
        if name in env:
            command += ["-x", name]
    for k, (count, argv) in enumerate(ranks):
        command += ([":"] if k else []) + ["-np", str(count), *argv]
    return subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT, env=env,
                          stdin=subprocess.DEVNULL)


def run_ranks(*per_rank_args, threads=None):
    """A job whose rank r runs score-search with per_rank_args[r]."""
    return run_job(*[(1, [OPTIONS.tool, *args]) for args in per_rank_args], threads=threads)


def our_lines(stderr):
    """Our program's lines of a job's standard error, without mpirun's banners."""
    return [line for line in stderr.splitlines() if line.startswith("score-search:")]


def threads_per_rank(ranks, threads=None):
    if threads is None:
        threads = os.environ.get("OMP_NUM_THREADS")
    if threads is not None:
        return int(threads)
    # With no binding, every rank sees every CPU; they share them evenly.
    return max(1, len(os.sched_getaffinity(0)) // ranks)


def shape(line):
    """A pattern for a line whose numbers (timings, rates, transfers) may change."""
    parts = re.split(f"({NUMBER})", line)
    return "".join(NUMBER if k % 2 else re.escape(part) for k, part in enumerate(parts))


def rank_line(rank):
    return (f"score-search: rank {rank}: read {NUMBER} s, digest and index {NUMBER} s, score {NUMBER} s, "
            f"exchange {NUMBER} s; index ({SIZE}), peak memory {SIZE}")


def mebibytes(size):
    number, unit = size.split()
    return float(number) * 1024.0 ** ["bytes", "KiB", "MiB", "GiB", "TiB"].index(unit) / 1024 ** 2


class JobCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def out_directory(self):
        """An empty directory of its own for one run's --out."""
        return tempfile.mkdtemp(dir=self.directory.name)

    def assert_job_summary(self, stderr, plain_stderr, ranks, split, threads):
        """The plain program's summary, then the job's line and one line per rank. Returns the size of the
        index each rank held."""
        plain = plain_stderr.splitlines()
        self.assertEqual([l for l in our_lines(stderr) if l.startswith(NON_TIMING)],
                         [l for l in plain if l.startswith(NON_TIMING)])
        self.assertEqual(len([l for l in plain if l.startswith(NON_TIMING)]), len(NON_TIMING), plain_stderr)
        job = (f"score-search: job: {ranks} rank{'' if ranks == 1 else 's'}, split by {split}, "
               f"{threads} thread{'' if threads == 1 else 's'} per rank")
        pattern = [re.escape(l) if l.startswith(NON_TIMING) else shape(l) for l in plain]
        pattern += [re.escape(job)] + [rank_line(r) for r in range(ranks)]
        self.assertTrue(stderr.endswith("\n"), stderr)
        self.assertEqual(len(stderr.splitlines()), len(pattern), stderr)
        for line, expected in zip(stderr.splitlines(), pattern):
            self.assertRegex(line, r"\A" + expected + r"\Z")
        return [re.search(rank_line(r), stderr).group(1) for r in range(ranks)]


class MpiTables(JobCase):
    """1, 2 and 3 ranks, split by spectra and by the index: the plain program's table and summary."""

    def test_every_job_writes_the_plain_table(self):
        for name, inputs in datasets():
            plain_where = self.out_directory()
            extra = ["pin", "mzid", "proteins"]
            plain = run_plain(*inputs, *[f"--{kind}={os.path.join(plain_where, kind)}" for kind in extra])
            self.assertEqual(plain.returncode, 0, plain.stderr)
            self.assertGreater(plain.stdout.count("\n"), 100)
            whole_index = None
            for split in ["spectra", "index"]:
                for ranks in [1, 2, 3]:
                    with self.subTest(name, split=split, ranks=ranks):
                        where = self.out_directory()
                        out = os.path.join(where, "out.tsv")
                        others = [f"--{kind}={os.path.join(where, kind)}" for kind in extra]
                        result = run_job((ranks, [OPTIONS.tool, *inputs, "--split", split, "--out", out, *others]))
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(result.stdout, "")
                        self.assertEqual(sorted(os.listdir(where)), sorted(["out.tsv", "out.tsv.json", *extra]))
                        with open(out) as file:
                            self.assertEqual(file.read(), plain.stdout)
                        # The rescoring, the levels and every other output do not depend on the ranks either.
                        for kind in extra:
                            with open(os.path.join(where, kind)) as job, open(os.path.join(plain_where, kind)) as alone:
                                self.assertEqual(job.read(), alone.read(), kind)
                        indexes = self.assert_job_summary(result.stderr, plain.stderr, ranks, split,
                                                          threads_per_rank(ranks))
                        if split == "spectra":
                            # Every rank holds the whole index.
                            self.assertEqual(len(set(indexes)), 1, indexes)
                            whole_index = mebibytes(indexes[0])
                        elif ranks > 1:
                            for held in indexes:
                                self.assertLess(mebibytes(held), whole_index, indexes)

    def test_an_open_search_writes_the_plain_table(self):
        """Split by spectra, each rank filters through its own fragment index; split by the index, a slice cannot
        count a whole window's hits, so the job takes the window path, and refuses to be told otherwise."""
        inputs = ["--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf"), "--fasta",
                  data(CASANOVO, "preprocessed_mouse.fasta"), "--precursor-da", "-150,500"]
        filtered = run_plain(*inputs)
        whole = run_plain(*inputs, "--candidate-path", "window")
        for plain in (filtered, whole):
            self.assertEqual(plain.returncode, 0, plain.stderr)
            self.assertGreater(plain.stdout.count("\n"), 100)
        for split, expected in [("spectra", filtered.stdout), ("index", whole.stdout)]:
            for ranks in [2, 3]:
                with self.subTest(split=split, ranks=ranks):
                    out = os.path.join(self.out_directory(), "out.tsv")
                    result = run_job((ranks, [OPTIONS.tool, *inputs, "--split", split, "--out", out]))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(out) as file:
                        self.assertEqual(file.read(), expected)
        result = run_job((2, [OPTIONS.tool, *inputs, "--split", "index", "--candidate-path", "index"]))
        self.assertEqual((result.returncode, our_lines(result.stderr)),
                         (2, ["score-search: --candidate-path index goes with --split spectra: a rank's slice of "
                              "the index cannot count the hits of a whole window (see --help)"]), result.stderr)

    def test_a_saved_index_serves_a_job_split_by_spectra(self):
        fasta = data(CASANOVO, "preprocessed_mouse.fasta")
        spectra = ["--spectra", data(CASANOVO, "sample_preprocessed_spectra.mgf")]
        saved = self.path("p.scoreidx")
        built = run_plain("index", "--fasta", fasta, "--out", saved)
        self.assertEqual(built.returncode, 0, built.stderr)
        plain = run_plain(*spectra, "--fasta", fasta)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        out = os.path.join(self.out_directory(), "out.tsv")
        result = run_job((3, [OPTIONS.tool, *spectra, "--index", saved, "--out", out]))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out) as file:
            self.assertEqual(file.read(), plain.stdout)
        for name, argv, message in [
                ("split by the index", [*spectra, "--index", saved, "--split", "index"],
                 "--index goes with --split spectra: a saved index is read whole (see --help)"),
                ("building one", ["index", "--fasta", fasta, "--out", self.path("q.scoreidx")],
                 "score-search index runs as one process, not as the ranks of a job (see --help)"),
                ("a memory limit", [*spectra, "--fasta", fasta, "--memory-limit", "1GiB"],
                 "--memory-limit is for a search in one process; the ranks of a job hold the index whole (--split "
                 "spectra) or in slices (--split index) (see --help)")]:
            with self.subTest(name):
                refused = run_job((2, [OPTIONS.tool, *argv]))
                self.assertEqual((refused.returncode, our_lines(refused.stderr)), (2, [f"score-search: {message}"]),
                                 refused.stderr)
        self.assertFalse(os.path.exists(self.path("q.scoreidx")))

    @unittest.skipUnless(len(os.sched_getaffinity(0)) >= 2, "binding to a core leaves no other core to warn of")
    def test_ranks_bound_to_one_core_are_warned_of_once(self):
        inputs = datasets()[0][1]
        cores = os.sysconf("SC_NPROCESSORS_ONLN")
        warning = (f"score-search: each rank may use 1 core of the {cores} on this node; run mpirun with "
                   f"--bind-to none or --map-by slot:PE=N to use them")
        plain = run_plain(*inputs)
        for ranks in [2, 3]:
            with self.subTest(ranks=ranks):
                result = run_job((ranks, [OPTIONS.tool, *inputs, "--out", self.path(f"bound{ranks}.tsv")]),
                                 binding="core")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(our_lines(result.stderr).count(warning), 1, result.stderr)
                # Bound, each rank runs one thread unless told otherwise, and the table is the plain one still.
                threads = int(os.environ.get("OMP_NUM_THREADS", "1"))
                self.assertIn(f"score-search: job: {ranks} ranks, split by spectra, {threads} thread"
                              f"{'' if threads == 1 else 's'} per rank", our_lines(result.stderr))
                with open(self.path(f"bound{ranks}.tsv")) as file:
                    self.assertEqual(file.read(), plain.stdout)


MGF_SUBSET = 100  # spectra of the casanovo sample in the file that differs


class MpiFailures(JobCase):
    """A failure on one rank ends the job with the plain program's status, told once by that rank; no table."""

    def inputs(self):
        spectra, fasta = data(CASANOVO, "sample_preprocessed_spectra.mgf"), data(CASANOVO, "preprocessed_mouse.fasta")
        with open(spectra) as file:
            records = file.read().split("BEGIN IONS\n")[1:]
        subset = self.path("subset.mgf")
        with open(subset, "w") as file:
            file.write("".join("BEGIN IONS\n" + r for r in records[:MGF_SUBSET]))
        bad_peak = self.path("bad_peak.mgf")
        with open(bad_peak, "w") as file:
            lines = "BEGIN IONS\n".join([""] + records).splitlines(keepends=True)
            peak = next(k for k, l in enumerate(lines) if l[:1].isdigit())
            lines[peak] = "12.5.5 1\n"
            file.write("".join(lines))
        # As many spectra as the sample, each precursor moved: only their content differs.
        shifted = self.path("shifted.mgf")
        with open(spectra) as source, open(shifted, "w") as file:
            for line in source:
                if line.startswith("PEPMASS="):
                    line = f"PEPMASS={float(line[8:].split()[0]) + 0.5}\n"
                file.write(line)
        return spectra, fasta, subset, bad_peak, shifted

    def cases(self):
        spectra, fasta, subset, bad_peak, shifted = self.inputs()
        good = ["--spectra", spectra, "--fasta", fasta, "--top-k", "5"]
        no_spectra = ["--spectra", self.path("nope.mgf"), "--fasta", fasta]
        no_fasta = ["--spectra", spectra, "--fasta", self.path("nope.fasta")]
        bad = ["--spectra", bad_peak, "--fasta", fasta, "--top-k", "5"]
        other = ["--spectra", subset, "--fasta", fasta, "--top-k", "5"]
        moved = ["--spectra", shifted, "--fasta", fasta, "--top-k", "5"]
        other_fasta = self.path("other.fasta")
        with open(fasta) as source, open(other_fasta, "w") as file:
            file.write(source.read().replace("K", "R", 50))
        another_database = ["--spectra", spectra, "--fasta", other_fasta, "--top-k", "5"]
        tighter = [*good, "--precursor-ppm", "5"]

        def differ(what):
            # Rank 0 compares every rank with its own and names the first that differs.
            return re.compile(r"\Ascore-search: rank \d+ differs from rank 0 in " + what + r"\Z")
        # name, split, each rank's arguments, the rank that tells, and how: the plain run whose failure
        # it repeats, or its status and message
        return [
            ("a missing spectrum file on rank 1", "spectra", [good, no_spectra], 1, no_spectra),
            ("a missing spectrum file on rank 0", "index", [no_spectra, good, good], 0, no_spectra),
            ("a missing FASTA on rank 1", "index", [good, no_fasta, good], 1, no_fasta),
            # A file that one rank holds and the others do not is a disagreement, below.
            ("a bad peak line on every rank, split by spectra", "spectra", [bad, bad, bad], 0, bad),
            ("a bad peak line on every rank, split by index", "index", [bad, bad], 0, bad),
            ("every rank failing: the first tells", "spectra", [no_spectra, no_spectra, no_spectra], 0, no_spectra),
            ("other spectra on rank 1", "spectra", [good, other], 1, differ(r"the spectra \(.+subset\.mgf: \d+ bytes, "
                                                                             r"sha256 [0-9a-f]{64}\)")),
            ("other spectra on rank 2", "index", [good, good, other], 2, differ(r"the spectra \(.+\)")),
            ("other spectra on rank 0", "spectra", [other, good, good], 1, differ(r"the spectra \(.+\)")),
            ("as many spectra, other precursors, on rank 1", "index", [good, moved], 1, differ(r"the spectra \(.+\)")),
            ("another database on rank 1, split by spectra", "spectra", [good, another_database], 1,
             differ(r"the database \(.+other\.fasta: \d+ bytes, sha256 [0-9a-f]{64}\)")),
            ("another database on rank 1, split by index", "index", [good, another_database, good], 1,
             differ(r"the database \(.+\)")),
            ("another tolerance on rank 1", "index", [good, tighter], 1, differ("the settings: precursor_tolerance")),
            ("another split on rank 1", ["spectra", "index"], [good, good], 1, differ("the settings: split")),
        ]

    def assert_fails_like_the_plain_program(self, result, plain, teller):
        self.assertIn(plain.returncode, (1, 2), plain.stderr)
        self.assertRegex(plain.stderr, r"\Ascore-search: [^\n]+\n\Z")
        message = plain.stderr[len("score-search: "):-1]
        self.assertEqual((result.returncode, our_lines(result.stderr)),
                         (plain.returncode, [f"score-search: rank {teller}: {message}"]), result.stderr)

    def test_a_failing_rank_ends_the_job_with_the_plain_status(self):
        for name, split, per_rank, teller, plain_args in self.cases():
            with self.subTest(name):
                where = self.out_directory()
                out = os.path.join(where, "out.tsv")
                splits = split if isinstance(split, list) else [split] * len(per_rank)
                result = run_ranks(*[[*args, "--split", how, "--out", out] for args, how in zip(per_rank, splits)])
                if isinstance(plain_args, re.Pattern):
                    lines = our_lines(result.stderr)
                    self.assertEqual((result.returncode, len(lines)), (2, 1), result.stderr)
                    self.assertRegex(lines[0], plain_args)
                elif isinstance(plain_args, tuple):
                    status, message = plain_args
                    self.assertEqual((result.returncode, our_lines(result.stderr)),
                                     (status, [f"score-search: rank {teller}: {message}"]), result.stderr)
                else:
                    plain = run_plain(*plain_args, "--out", os.path.join(self.out_directory(), "out.tsv"))
                    self.assert_fails_like_the_plain_program(result, plain, teller)
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(where), [], "a failed job left a file")

    def test_an_unwritable_place_fails_before_the_search(self):
        spectra, fasta = data(PYMZML, "BSA1.mzML.gz"), OPTIONS.benchmark_fasta
        where = self.out_directory()
        out = os.path.join(where, "no/such/dir/out.tsv")
        args = ["--spectra", spectra, "--fasta", fasta, "--out", out]
        for split in ["spectra", "index"]:
            with self.subTest(split=split):
                result = run_job((2, [OPTIONS.tool, *args, "--split", split]))
                self.assert_fails_like_the_plain_program(result, run_plain(*args), 0)
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(where), [])

    def test_a_usage_error_is_told_once_by_rank_0(self):
        args = ["--spectra", self.path("s.mgf"), "--fasta", self.path("p.fasta"), "--split", "bogus"]
        plain = run_plain(*args)
        self.assertEqual((plain.returncode, plain.stderr),
                         (2, "score-search: --split: bogus not in {spectra,index} (see --help)\n"))
        result = run_job((3, [OPTIONS.tool, *args]))
        self.assertEqual((result.returncode, our_lines(result.stderr)), (2, plain.stderr.splitlines()),
                         result.stderr)
        self.assertEqual(result.stdout, "")

    @staticmethod
    def rank_reading(pid_file, spectra):
        """Rank 1's process once it holds the spectra open: past MPI's start, which no timeout covers."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                with open(pid_file) as file:
                    pid = int(file.read())
                links = [os.readlink(os.path.join(f"/proc/{pid}/fd", fd)) for fd in os.listdir(f"/proc/{pid}/fd")]
            except (OSError, ValueError):
                links = []
            if os.path.realpath(spectra) in links:
                return pid
            time.sleep(0.01)
        raise AssertionError("rank 1 never opened the spectra")

    def test_a_stopped_rank_ends_the_job_within_the_rank_timeout(self):
        inputs = ["--spectra", data(PYMZML, "BSA1.mzML.gz"), "--fasta", OPTIONS.benchmark_fasta]
        where = self.out_directory()
        pid_file = self.path("rank1.pid")
        # Rank 1 leaves its process id where the test finds it, then becomes the program.
        wrapper = self.path("rank.sh")
        with open(wrapper, "w") as file:
            file.write(f'#!/bin/sh\n[ "$OMPI_COMM_WORLD_RANK" = 1 ] && echo $$ > {pid_file}\nexec {OPTIONS.tool} "$@"\n')
        os.chmod(wrapper, 0o755)
        args = [wrapper, *inputs, "--split", "index", "--rank-timeout", "5", "--out", os.path.join(where, "out.tsv")]
        job = threading.Thread(target=lambda: setattr(self, "job", run_job((2, args), threads="1")))
        job.start()
        stopped = None
        try:
            stopped = self.rank_reading(pid_file, data(PYMZML, "BSA1.mzML.gz"))
            os.kill(stopped, signal.SIGSTOP)
            job.join(timeout=120)
            self.assertFalse(job.is_alive(), "the job outlived its rank timeout")
        finally:
            if stopped is not None:
                for sent in (signal.SIGCONT, signal.SIGKILL):
                    try:
                        os.kill(stopped, sent)
                    except ProcessLookupError:
                        pass
            job.join()
        self.assertEqual(self.job.returncode, 1, self.job.stderr)
        self.assertIn("score-search: rank 1 did not answer within 5 s (--rank-timeout)", our_lines(self.job.stderr))
        self.assertEqual(os.listdir(where), [])

    def test_a_killed_rank_ends_the_job_and_leaves_no_table(self):
        inputs = ["--spectra", data(PYMZML, "BSA1.mzML.gz"), "--fasta", OPTIONS.benchmark_fasta]
        for split in ["spectra", "index"]:
            with self.subTest(split=split):
                where = self.out_directory()
                args = [OPTIONS.tool, *inputs, "--split", split, "--out", os.path.join(where, "out.tsv")]
                # Rank 2 is a real rank, killed a moment after it starts: its partners are
                # then reading, indexing or waiting for it.
                killed = ["sh", "-c", '(sleep 0.3; kill -KILL $$) & exec "$@"', "sh", *args]
                result = run_job((2, args), (1, killed))
                self.assertNotEqual(result.returncode, 0, result.stderr)
                # The launcher names itself as it was called: mpirun or mpiexec.
                self.assertRegex(result.stderr, re.escape(os.path.basename(OPTIONS.mpirun)) +
                                 r" noticed that process rank 2 .*exited on signal 9 \(Killed\)")
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(where), [], "a killed job left a file")


class MpiDevice(JobCase):
    """`--device gpu` under mpirun: the host path's table where the device answers, a clean failure where not."""

    def inputs(self):
        return datasets()[0][1]

    def test_gpu_path_writes_the_host_table(self):
        if OPTIONS.backend != "host":
            self.skipTest("a cuda build is checked by test_without_a_gpu_every_rank_fails_and_rank_0_tells")
        host = run_plain(*self.inputs(), "--device", "host")
        self.assertEqual(host.returncode, 0, host.stderr)
        self.assertGreater(host.stdout.count("\n"), 100)
        for split, threads in [("spectra", None), ("index", "1")]:
            with self.subTest(split=split, threads=threads):
                result = run_job((2, [OPTIONS.tool, *self.inputs(), "--device", "gpu", "--split", split]),
                                 threads=threads)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, host.stdout)
                per_rank = threads_per_rank(2, threads)
                # Rank 0 alone says where the kernels run.
                self.assertTrue(result.stderr.startswith(EMULATED.format(per_rank)), result.stderr)
                self.assertEqual(result.stderr.count("no GPU in this build"), 1, result.stderr)
                plain = run_plain(*self.inputs(), "--device", "gpu", threads=str(per_rank))
                self.assertEqual(plain.returncode, 0, plain.stderr)
                self.assert_job_summary(result.stderr, plain.stderr, 2, split, per_rank)

    def test_a_budget_too_small_on_one_rank_fails_the_job(self):
        if OPTIONS.backend != "host" and not OPTIONS.gpu:
            self.skipTest("no device to plan for")
        # Two batches of the BSA run, so that split by spectra rank 1 scores one too.
        inputs = [*datasets()[1][1], "--device", "gpu"]
        small = [*inputs, "--device-memory", "1KiB"]
        plain = run_plain(*small)
        self.assertEqual(plain.returncode, 1, plain.stderr)
        message = plain.stderr.splitlines()[-1][len("score-search: "):]
        self.assertTrue(message.startswith("a device memory budget of 1.0 KiB cannot hold"), plain.stderr)
        for split in ["spectra", "index"]:
            with self.subTest(split=split):
                where = self.out_directory()
                out = os.path.join(where, "out.tsv")
                result = run_ranks(*[[*args, "--split", split, "--out", out] for args in [inputs, small]])
                self.assertEqual(result.returncode, 1, result.stderr)
                # The size needed is that of the spectrum the rank planned first.
                told = [l for l in our_lines(result.stderr) if not l.startswith("score-search: no GPU in this build")]
                self.assertEqual(len(told), 1, result.stderr)
                self.assertRegex(told[0], r"\A" + re.escape("score-search: rank 1: ") + shape(message) + r"\Z")
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(where), [])

    def test_without_a_gpu_every_rank_fails_and_rank_0_tells(self):
        if OPTIONS.backend != "cuda" or OPTIONS.gpu:
            self.skipTest("only a cuda build on a machine without a GPU")
        for split in ["spectra", "index"]:
            with self.subTest(split=split):
                where = self.out_directory()
                result = run_job((2, [OPTIONS.tool, *self.inputs(), "--device", "gpu", "--split", split,
                                      "--out", os.path.join(where, "out.tsv")]))
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = our_lines(result.stderr)
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertRegex(lines[0], r"\Ascore-search: rank 0: cudaSetDevice failed: .+\Z")
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(where), [])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the score-search executable, built with MPI")
    parser.add_argument("--mpirun", required=True, help="the MPI launcher")
    parser.add_argument("--data", required=True, help="the fetch script's cache")
    parser.add_argument("--benchmark-fasta", required=True, help="albumin and the synthetic proteins")
    parser.add_argument("--backend", default="host", help="the build's device backend: host or cuda")
    parser.add_argument("--gpu", action="store_true", help="a GPU answers on this machine")
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
