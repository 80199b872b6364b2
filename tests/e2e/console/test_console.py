"""Transcript tests of the `score` console program.

Each case feeds standard input to the real executable and holds its whole
standard output, standard error and exit status against the expected text.
Only the printed times vary, so they alone are matched by a pattern.
"""

import argparse
import os
import pty
import re
import select
import subprocess
import sys
import time
import unittest

OPTIONS = None

MENU = (
    "Please choose the workflow:\n"
    "--1 for simulation\n"
    "--2 for real data (Release around 2012.11.03)\n"
    "--3 for QUIT\n"
)
FINAL_PROMPT = "\nPress ENTER to exit...\n"
REAL_DATA = "---------------------Real data workflow---------------------\nWe will release it soon!\n"
MS = "<ms>"  # a whole number of milliseconds
LF = "<lf>"  # the same, printed with %lf


def host_dialog(changed=None):
    text = (
        "--Default parameters:\n"
        "----Number of spectra: 4096, peak number of each spectrum: 128\n"
        "----Each spectrum scoring with 4096 peptides, peak number of each peptide: 32\n"
        "----Peak mass tolerance is: 0.2\n"
        "--Do you want to change the parameters?\n"
        "----0: no\n"
        "----1: yes\n"
    )
    if changed:
        s, sp, q, qp, e = changed
        text += (
            "----Spectrum number: \n"
            "----Peaks number of each spectrum is: \n"
            "----Each spectrum score with \n"
            "----Peaks number of each peptide is: \n"
            "----The peak mass tolerance is: --New parameters:\n"
            f"----Number of spectra: {s}, peak number of each spectrum: {sp}\n"
            f"----Each spectrum scoring with {q} peptides, peak number of each peptide: {qp}\n"
            f"----Peak mass tolerance is: {e}\n"
        )
    return text


def gpu_dialog(changed=None):
    text = (
        "Default parameters:\n"
        "--Number of spectra: 4096, peak number of each spectrum: 128\n"
        "--Each spectrum scoring with 4096 peptides, peak number of each peptide32\n"
        "--Peak mass tolerance is: 0.2\n"
        "Do you want to change the parameters?\n"
        "--0: no\n"
        "--1: yes\n"
    )
    if changed:
        s, sp, q, qp, e = changed
        text += (
            "--Spectrum number: \n"
            "--Peaks number of each spectrum is: \n"
            "--Each spectrum score with \n"
            "--Peaks number of each peptide is: \n"
            "--The peak mass tolerance is: New parameters:\n"
            f"--Number of spectra: {s}, peak number of each spectrum: {sp}\n"
            f"--Each spectrum scoring with {q} peptides, peak number of each peptide{qp}\n"
            f"--Peak mass tolerance is: {e}\n"
        )
    return text


def host_run(spectra, spectrum_peaks, peptides, peptide_peaks, tolerance):
    return (
        f"--Time spent on Generating data is : {MS} ms\n"
        f"----Spectrum number: {spectra}, Peaks number of each spectrum is: {spectrum_peaks}\n"
        f"----Each spectrum score with {peptides} peptides, Peaks number of each peptide is: {peptide_peaks}\n"
        f"----The peak mass tolerance is: {tolerance}\n"
        f"--Time spent on SDP by CPU is : {MS} ms\n"
    )


GPU_TIMES = (
    f"--------Time spent on Generating data is : {MS} ms--------\n"
    f"--------Time spent on SDP by GPU is : {MS} ms--------\n"
    "--------getchar()--------\n"
)
PAUSE = "--------getchar()--------\n"


def simulation(host_values, gpu_values, host_summary):
    return (
        MENU
        + "---------------------Simulation workflow---------------------\n"
        + "Test SDP By CPU\n"
        + host_dialog(host_values)
        + host_run(*host_summary)
        + f"Time for the whole process By CPU is {LF} ms\n\n"
        + PAUSE
        + "Test SDP By GPU\n"
        + gpu_dialog(gpu_values)
        + GPU_TIMES
        + f"Time for the whole process By GPU is {LF} ms\n\n"
        + PAUSE
    )


# The menu choice and a small host run, then the pause's line ends.
SMALL_HOST_RUN_INPUT = "1\n1 64 16 32 8 0.5\n\n"


def through_small_host_run():
    """Everything up to the GPU run's dialog, for SMALL_HOST_RUN_INPUT."""
    return (
        MENU
        + "---------------------Simulation workflow---------------------\n"
        + "Test SDP By CPU\n"
        + host_dialog(("64", "16", "32", "8", "0.5"))
        + host_run(64, 16, 32, 8, 0.5)
        + f"Time for the whole process By CPU is {LF} ms\n\n"
        + PAUSE
        + "Test SDP By GPU\n"
    )


def pattern(expected):
    text = re.escape(expected)
    text = text.replace(re.escape(MS), "[0-9]+").replace(re.escape(LF), r"[0-9]+\.000000")
    return re.compile(text + r"\Z")


def host_notice():
    if OPTIONS.backend != "host":
        return ""
    return "score: no GPU in this build: the kernels run on the host processor with 2 threads\n"


def run_score(stdin_text, *args):
    return subprocess.run(
        [OPTIONS.score, *args],
        input=stdin_text.encode(),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        timeout=240,
        env={**os.environ, "OMP_NUM_THREADS": "2"},
    )


def source_line_of(call):
    with open(OPTIONS.source) as source:
        for number, line in enumerate(source, start=1):
            if call in line:
                return number
    raise AssertionError(f"no line of {OPTIONS.source} holds {call}")


class TranscriptCase(unittest.TestCase):
    def assertTranscript(self, result, stdout, stderr="", status=0):
        out = result.stdout.decode()
        err = result.stderr.decode()
        self.assertRegex(out, pattern(stdout), "standard output")
        if isinstance(stderr, re.Pattern):
            self.assertRegex(err, stderr, "standard error")
        else:
            self.assertEqual(err, stderr, "standard error")
        self.assertEqual(result.returncode, status, "exit status")


class Menu(TranscriptCase):
    def test_quit(self):
        for args in ([], ["noprompt"]):
            with self.subTest(args=args):
                self.assertTranscript(run_score("3\n", *args), MENU)

    def test_real_data(self):
        self.assertTranscript(run_score("2\n\n"), MENU + REAL_DATA + FINAL_PROMPT)
        for spelling in ("noprompt", "-noprompt", "--noprompt"):
            with self.subTest(flag=spelling):
                self.assertTranscript(run_score("2\n", spelling), MENU + REAL_DATA)

    def test_other_numbers_show_the_menu_again(self):
        self.assertTranscript(run_score("7\n3\n"), MENU + MENU)
        self.assertTranscript(run_score("0 -1 99\n2\n", "noprompt"), MENU * 4 + REAL_DATA)

    def test_text_at_the_menu_is_dropped_with_its_line(self):
        self.assertTranscript(run_score("abc 2\n3\n"), MENU + MENU)
        self.assertTranscript(run_score("99999999999\n2\n", "noprompt"), MENU + MENU + REAL_DATA)

    def test_end_of_input_at_the_menu(self):
        ended = "score: input ended before a workflow was chosen\n"
        for stdin_text, menus in (("", 1), ("7\n", 2), ("abc", 1), ("abc\n", 2)):
            with self.subTest(stdin=stdin_text):
                self.assertTranscript(run_score(stdin_text), MENU * menus, ended, status=1)


class Simulation(TranscriptCase):
    def test_small_typed_values_for_both_runs(self):
        if OPTIONS.gpu != "runs":
            self.skipTest("needs a GPU run that completes")
        stdin_text = "1\n1\n64\n16\n32\n8\n0.5\n\n1 128 8 64 4 2e-1\n\n\n"
        expected = simulation(("64", "16", "32", "8", "0.5"), ("128", "8", "64", "4", "0.2"), (64, 16, 32, 8, 0.5))
        for args, final in (([], FINAL_PROMPT), (["noprompt"], "")):
            with self.subTest(args=args):
                self.assertTranscript(run_score(stdin_text, *args), expected + final, host_notice())

    def test_a_failed_answer_keeps_every_later_read_failing(self):
        # "yes" fails the host answer; the stream stays failed, so the GPU
        # dialog keeps its defaults as well.
        if OPTIONS.gpu != "runs":
            self.skipTest("needs a GPU run that completes")
        result = run_score("1\nyes\n", "noprompt")
        self.assertTranscript(result, simulation(None, None, (4096, 128, 4096, 32, 0.2)), host_notice())

    def test_without_a_gpu_the_first_allocation_fails(self):
        if OPTIONS.gpu != "missing":
            self.skipTest("this build has a device that runs the kernels")
        stdin_text = SMALL_HOST_RUN_INPUT + "1 128 8 64 4 0.2\n"
        expected = through_small_host_run() + gpu_dialog(("128", "8", "64", "4", "0.2"))
        expected += f"--------Time spent on Generating data is : {MS} ms--------\n"
        line = source_line_of("cudaMalloc(&plfPepDev")
        failure = re.compile(re.escape(f"Cuda error in file '{OPTIONS.source}' in line {line} : ") + r"[^\n]+\.\n\Z")
        self.assertTranscript(run_score(stdin_text, "noprompt"), expected, failure, status=1)


class Refusals(TranscriptCase):
    def test_host_run_values_it_cannot_process(self):
        cases = [
            ("0 16 32 8 0.5", ("0", "16", "32", "8", "0.5"),
             "score: spectrum number 0 is out of range: the host run needs 1 to 2147483647 spectra\n"),
            ("64 -1 32 8 0.5", ("64", "-1", "32", "8", "0.5"),
             "score: peaks number of each spectrum -1 is out of range: the host run needs 0 to 2147483647 peaks\n"),
            ("64 16 -32 8 0.5", ("64", "16", "-32", "8", "0.5"),
             "score: peptide number -32 is out of range: the host run needs 1 to 2147483647 peptides\n"),
            ("64 16 32 -8 0.5", ("64", "16", "32", "-8", "0.5"),
             "score: peaks number of each peptide -8 is out of range: the host run needs 0 to 2147483647 peaks\n"),
        ]
        for values, echo, message in cases:
            with self.subTest(values=values):
                result = run_score(f"1\n1 {values}\n")
                expected = MENU + "---------------------Simulation workflow---------------------\n"
                expected += "Test SDP By CPU\n" + host_dialog(echo)
                self.assertTranscript(result, expected, message, status=1)

    def test_host_run_sizes_past_the_memory(self):
        result = run_score("1\n1 2000000000 1 2000000000 1 0.2\n")
        out = result.stdout.decode()
        self.assertTrue(out.endswith("----Peak mass tolerance is: 0.2\n"), out)
        self.assertRegex(
            result.stderr.decode(),
            r"^score: 2000000000 spectra of 1 peaks against 2000000000 peptides of 1 peaks need [0-9.]+ EiB "
            r"\(the score matrix alone [0-9.]+ EiB\), more than the [0-9.]+ [KMGT]iB of memory available\n\Z",
        )
        self.assertEqual(result.returncode, 1)

    def test_gpu_run_values_it_cannot_process(self):
        result = run_score(SMALL_HOST_RUN_INPUT + "1 -64 8 64 4 0.2\n", "noprompt")
        expected = through_small_host_run() + gpu_dialog(("-64", "8", "64", "4", "0.2"))
        message = "score: spectrum number -64 is out of range: the GPU run needs 0 to 2147483647 spectra\n"
        self.assertTranscript(result, expected, host_notice() + message, status=1)


class Terminal(unittest.TestCase):
    """On a terminal, each prompt must be on the screen before the program waits for its answer."""

    def read_until(self, fd, text, seen, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in seen:
            remaining = deadline - time.monotonic()
            self.assertGreater(remaining, 0, f"{text!r} never appeared; the screen shows {seen!r}")
            ready, _, _ = select.select([fd], [], [], remaining)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    chunk = b""
                self.assertTrue(chunk, f"output ended before {text!r}; the screen shows {seen!r}")
                seen += chunk.decode(errors="replace").replace("\r\n", "\n")
        return seen

    def test_prompts_show_before_each_read(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["OMP_NUM_THREADS"] = "2"
            os.execv(OPTIONS.score, [OPTIONS.score])
        try:
            screen = self.read_until(fd, "--3 for QUIT\n", "")
            os.write(fd, b"1\n")
            screen = self.read_until(fd, "----1: yes\n", screen)
            os.write(fd, b"1\n")
            # Nothing more is typed until the prompt is visible: a prompt held
            # back in a buffer would make this wait time out.
            screen = self.read_until(fd, "----Spectrum number: ", screen)
            os.write(fd, b"64\n")
            screen = self.read_until(fd, "----Peaks number of each spectrum is: ", screen)
            os.write(fd, b"16\n32\n8\n")
            screen = self.read_until(fd, "----The peak mass tolerance is: ", screen)
            os.write(fd, b"0.5\n")
            screen = self.read_until(fd, "--------getchar()--------\n", screen)
            self.assertIn("----Peak mass tolerance is: 0.5\n", screen)
        finally:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            os.close(fd)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--score", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--backend", choices=["host", "cuda"], required=True)
    parser.add_argument("--gpu", choices=["runs", "missing"], required=True)
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
