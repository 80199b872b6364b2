"""Soak test of the `score` console program.

Runs the real executable on a few hundred generated standard-input streams:
numbers, text, huge and negative values, exponents, NaN and infinity, empty
input, very long lines and binary bytes. Every run must end within its
timeout with status 0 or 1, and standard output must show no count or
tolerance that the defaults and the successful reads do not account for. The
reads are replayed here with the extraction rules the program relies on, so
the expected values come from the stream alone.

The streams come from a fixed seed, so a failure reproduces: the seed and each
failing stream are printed, and `--only N` runs stream N alone.
"""

import argparse
import os
import random
import subprocess
import sys
import time

# ---------------------------------------------------------------------------
# Replay of the console's reads

DEFAULTS = (4096, 128, 4096, 32, 0.2)
SPACE = b" \t\n\v\f\r"
DIGITS = b"0123456789"
SIGNS = b"+-"
INT_MIN, INT_MAX = -(2**31), 2**31 - 1


class ExtractionReplay:
    """Formatted extraction as the console's input stream does it.

    Leading white space is skipped; a count is an optional sign and decimal
    digits within 32 bits; the answer is a whole number equal to 0 or 1; a
    tolerance is a sign, digits with one point and an optional exponent,
    refused past a double's range. Once a read fails, or one reaches the end
    of input, every later read fails until clear_and_drop_line.
    """

    def __init__(self, data):
        self.data = data
        self.position = 0
        self.failed = False
        self.at_end = False

    def _start(self):
        if self.failed or self.at_end:
            self.failed = True
            return False
        while self.position < len(self.data) and self.data[self.position] in SPACE:
            self.position += 1
        if self.position == len(self.data):
            self.at_end = self.failed = True
            return False
        return True

    def _finish(self, value):
        if self.position == len(self.data):
            self.at_end = True
        if value is None:
            self.failed = True
        return value

    def _peek(self):
        return self.data[self.position] if self.position < len(self.data) else None

    def _whole(self):
        if not self._start():
            return None
        negative = False
        if self._peek() in SIGNS:
            negative = self._peek() == ord("-")
            self.position += 1
        start = self.position
        while self.position < len(self.data) and self.data[self.position] in DIGITS:
            self.position += 1
        if self.position == start:
            return self._finish(None)
        # Past 20 digits the value only needs to stay past 32 bits.
        digits = self.data[start : self.position].lstrip(b"0")
        magnitude = int(digits or b"0") if len(digits) <= 20 else 10**20
        return self._finish(-magnitude if negative else magnitude)

    def read_count(self):
        value = self._whole()
        if value is None or not INT_MIN <= value <= INT_MAX:
            self.failed = True
            return None
        return value

    def read_answer(self):
        value = self._whole()
        if value not in (0, 1):
            self.failed = True
            return None
        return value == 1

    def read_tolerance(self):
        if not self._start():
            return None
        text = ""
        if self._peek() in SIGNS:
            text += chr(self._peek())
            self.position += 1
        mantissa = point = exponent = False
        while self.position < len(self.data):
            c = chr(self.data[self.position])
            if c in "0123456789":
                text += c
                mantissa = True
            elif c == "." and not point and not exponent:
                text += c
                point = True
            elif c in "eE" and mantissa and not exponent:
                text += "e"
                exponent = True
                self.position += 1
                if self._peek() is not None and self._peek() in SIGNS:
                    text += chr(self._peek())
                else:
                    continue
            else:
                break
            self.position += 1
        try:
            value = float(text)
        except ValueError:
            value = None
        if value is not None and value in (float("inf"), float("-inf")):
            value = None
        return self._finish(value)

    def take_characters(self, count):
        """getchar() beside the stream: takes bytes whatever the stream's state."""
        self.position = min(len(self.data), self.position + count)

    def clear_and_drop_line(self):
        self.failed = self.at_end = False
        end = self.data.find(b"\n", self.position)
        if end < 0:
            self.position = len(self.data)
            self.at_end = True
        else:
            self.position = end + 1


class Replay:
    """What a stream makes the console do, from the extraction rules alone."""

    def __init__(self, data, host_run_completes):
        reads = ExtractionReplay(data)
        self.menus = 0
        self.workflow = self._menu(reads)
        self.host = self.gpu = None
        if self.workflow != "simulation":
            return
        self.host = self._dialog(reads)
        if host_run_completes:
            reads.take_characters(2)  # the pause after the host run
            self.gpu = self._dialog(reads)

    def _menu(self, reads):
        while True:
            self.menus += 1
            choice = reads.read_count()
            if choice is None:
                # Text at the menu is dropped with its line; the end of input ends the program.
                if reads.at_end:
                    return "input ended"
                reads.clear_and_drop_line()
                if reads.at_end:
                    return "input ended"
                continue
            if choice in (1, 2, 3):
                return {1: "simulation", 2: "real data", 3: "quit"}[choice]

    @staticmethod
    def _dialog(reads):
        """The values held after the dialog, or None when the answer was not yes."""
        if not reads.read_answer():
            return None
        values = list(DEFAULTS)
        for index, read in enumerate([reads.read_count] * 4 + [reads.read_tolerance]):
            value = read()
            if value is not None:
                values[index] = value
        return tuple(values)


def tolerance_text(value):
    return "%g" % value  # the output stream's default format


HOST_DIALOG = ("----Number of spectra: ", ", peak number of each spectrum: ", "----Each spectrum scoring with ",
               " peptides, peak number of each peptide: ", "----Peak mass tolerance is: ")
GPU_DIALOG = ("--Number of spectra: ", ", peak number of each spectrum: ", "--Each spectrum scoring with ",
              " peptides, peak number of each peptide", "--Peak mass tolerance is: ")
HOST_SUMMARY = ("----Spectrum number: ", ", Peaks number of each spectrum is: ", "----Each spectrum score with ",
                " peptides, Peaks number of each peptide is: ", "----The peak mass tolerance is: ")


def value_lines(values, texts):
    s, sp, q, qp, e = values
    return [f"{texts[0]}{s}{texts[1]}{sp}", f"{texts[2]}{q}{texts[3]}{qp}", f"{texts[4]}{tolerance_text(e)}"]


def expected_value_lines(replay, host_run_completed):
    if replay.workflow != "simulation":
        return []
    lines = value_lines(DEFAULTS, HOST_DIALOG)
    host = replay.host or DEFAULTS
    if replay.host:
        lines += value_lines(host, HOST_DIALOG)
    if host_run_completed:
        lines += value_lines(host, HOST_SUMMARY)
        lines += value_lines(DEFAULTS, GPU_DIALOG)
        if replay.gpu:
            lines += value_lines(replay.gpu, GPU_DIALOG)
    return lines


def shown_value_lines(output):
    """Lines that show a count or a tolerance, by their leading text."""
    dialog_prefixes = [texts[i] for texts in (HOST_DIALOG, GPU_DIALOG) for i in (0, 2, 4)]
    summary_prefixes = [HOST_SUMMARY[i] for i in (0, 2, 4)]
    shown = []
    for line in output.split("\n"):
        if any(line.startswith(p) for p in dialog_prefixes):
            shown.append(line)
        elif any(line.startswith(p) and line not in (p, p + "--New parameters:") for p in summary_prefixes):
            # The host prompts share that text and show no value.
            shown.append(line)
    return shown


# ---------------------------------------------------------------------------
# Cost of a stream, so that slow runs stay rare

MEMORY_NO_MACHINE_HAS = 1e15  # bytes; a run asking for more is refused everywhere


def host_steps(values):
    s, sp, q, qp, _ = values
    if s < 1 or sp < 0 or q < 1 or qp < 0:
        return 0, False
    if s * (40 + 8 * sp) + q * (40 + 8 * qp) + s * (40 + 8 * q) > MEMORY_NO_MACHINE_HAS:
        return 0, False
    return s * q * (1 + sp + qp) + s * sp + q * qp, True


def gpu_steps(values):
    s, sp, q, qp, _ = values
    if min(s, sp, q, qp) < 0 or 8 * (q * qp + s * sp + s) > MEMORY_NO_MACHINE_HAS:
        return 0
    return (s // 64 * 64) * q * (1 + sp + qp) + s * sp + q * qp


def stream_steps(data):
    """Loop steps the two runs take at most for this stream."""
    replay = Replay(data, host_run_completes=True)
    if replay.workflow != "simulation":
        return 0
    steps, host_runs = host_steps(replay.host or DEFAULTS)
    if host_runs:
        steps += gpu_steps(replay.gpu or DEFAULTS)
    return steps


# A stream whose reads fail falls back to the defaults, 4096 x 4096, about
# 2.7e9 steps a run and seconds of time; such streams share a fixed budget.
CHEAP_STEPS = 5e7  # well under a second
MOST_STEPS = 6e9  # both runs at their defaults


# ---------------------------------------------------------------------------
# Streams

SEPARATORS = [b" ", b"\n", b"\t", b"\r\n", b"  \n\n", b"\v\f "]


class Streams:
    """Generated standard-input streams, from one seeded generator."""

    def __init__(self, rng):
        self.rng = rng

    def separator(self):
        return self.rng.choice(SEPARATORS)

    def menu_noise(self):
        r = self.rng
        return r.choice([
            lambda: str(r.choice([0, 4, 7, 42, -1, -3, 2147483647, -2147483648])).encode(),
            lambda: str(r.randrange(4, 10**r.randrange(2, 30))).encode(),  # past 32 bits too
            lambda: r.choice([b"abc", b"yes", b"one", b"-", b"+", b"--1", b"nan", b"inf", b"1e400"]),
            lambda: bytes(r.randrange(256) for _ in range(r.randrange(1, 40))),
            lambda: b"x" * r.randrange(10_000, 300_000),  # a very long line
            lambda: b"7 " * r.randrange(100, 5_000),
        ])()

    def small_count(self, largest):
        r = self.rng
        value = 0 if r.random() < 0.05 else r.randrange(1, largest + 1)
        return r.choice([str(value), str(value), "+%d" % value, "%05d" % value]).encode()

    def count(self, largest):
        """Mostly small; now and then a value the run refuses or the read rejects."""
        r = self.rng
        roll = r.random()
        if roll < 0.90:
            return self.small_count(largest)
        if roll < 0.95:
            return str(-r.randrange(1, 10**r.randrange(1, 10))).encode()
        if roll < 0.97:
            return str(r.randrange(2_000_000_000, 2_147_483_648)).encode()
        return r.choice([b"3000000000", b"-99999999999", b"1e2", b"abc", b"0x10", b"\xff\xfe", b"-", b"12.5"])

    def tolerance(self):
        """Mostly a number the read takes; now and then NaN, infinity or text it refuses or takes in part."""
        r = self.rng
        roll = r.random()
        if roll < 0.45:
            return b"%.3f" % r.uniform(-1, 5)
        if roll < 0.60:
            return b"%.6g" % r.uniform(-1, 5)
        if roll < 0.85:
            return r.choice([b"0", b"1", b"2e-1", b"5E-1", b"1e+2", b".5", b"5.", b"-0", b"+0.25", b"1e-400",
                             b"4.9e-324", b"1.7976931348623157e308", b"-2.5e+10"])
        return r.choice([b"nan", b"NaN", b"inf", b"-inf", b"1e400", b"-1e400", b"1e", b"1e+", b".", b"e5",
                         b"0x1p3", b"1.5.5", b"2e-1e3"])

    def answer(self):
        r = self.rng
        roll = r.random()
        if roll < 0.90:
            return r.choice([b"1", b"1", b"1", b"+1", b"01", b"0001"])
        if roll < 0.94:
            return r.choice([b"0", b"-0", b"+00"])
        return r.choice([b"2", b"-1", b"yes", b"no", b"", b"1.0", b"99999999999999999999"])

    def dialog(self):
        values = [self.count(300), self.count(24), self.count(300), self.count(24), self.tolerance()]
        parts = [self.answer()] + values
        return b"".join(part + self.separator() for part in parts)

    def pause(self):
        """What the pauses after a run read: usually line ends, at times a token's first bytes."""
        r = self.rng
        return r.choice([b"\n\n", b"\n\n", b"\n", b"\n\n\n", b"12", b"ab", b""])

    def simulation(self):
        menu = b"".join(self.menu_noise() + b"\n" for _ in range(self.rng.randrange(0, 3)))
        return menu + b"1" + self.separator() + self.dialog() + self.pause() + self.dialog() + self.pause() * 2

    def menu_only(self):
        r = self.rng
        data = b"".join(self.menu_noise() + self.separator() for _ in range(r.randrange(1, 5)))
        return data + r.choice([b"2\n", b"3\n", b"2", b"3", b"", b"2\n\n"])

    def raw(self):
        r = self.rng
        return r.choice([
            lambda: b"",
            lambda: r.choice(SEPARATORS) * r.randrange(1, 1000),
            lambda: bytes(r.randrange(256) for _ in range(r.randrange(1, 2000))),
            lambda: bytes(r.choice(b"0123456789 \n+-.eE") for _ in range(r.randrange(1, 200))),
            lambda: b"1" * r.randrange(20, 200_000) + b"\n3\n",
        ])()

    def any(self):
        roll = self.rng.random()
        if roll < 0.70:
            return self.simulation()
        if roll < 0.88:
            return self.menu_only()
        return self.raw()


def generate(seed, count, slow_budget):
    """`count` streams; those past CHEAP_STEPS add up to at most `slow_budget` steps."""
    streams = Streams(random.Random(seed))
    result = []
    slow_steps = 0
    while len(result) < count:
        data = streams.any()
        steps = stream_steps(data)
        if steps > MOST_STEPS or (steps > CHEAP_STEPS and slow_steps + steps > slow_budget):
            continue
        if steps > CHEAP_STEPS:
            slow_steps += steps
        result.append(data)
    return result


# ---------------------------------------------------------------------------
# Runs and checks


def check_run(data, noprompt, status, out, err):
    """Every broken invariant of one run, as text."""
    problems = []
    if status not in (0, 1):
        problems.append(f"exit status {status}, not 0 or 1")
    host_run_completed = "Time for the whole process By CPU is " in out
    replay = Replay(data, host_run_completed)
    menus = out.count("Please choose the workflow:\n")
    if menus != replay.menus:
        problems.append(f"the menu shows {menus} times, the stream asks for {replay.menus}")
    shown = shown_value_lines(out)
    expected = expected_value_lines(replay, host_run_completed)
    if shown != expected:
        problems.append("values shown differ from those read:\n    shown    %r\n    expected %r" % (shown, expected))
    prompted = out.endswith("\nPress ENTER to exit...\n")
    if replay.workflow == "input ended":
        if status != 1 or not err or prompted:
            problems.append("input ended at the menu without status 1 and a message, or with the final prompt")
    elif replay.workflow == "quit":
        if status != 0 or prompted:
            problems.append("choice 3 did not end at once with status 0")
    elif replay.workflow == "real data":
        if status != 0 or prompted == noprompt:
            problems.append("the real-data workflow ended wrongly")
    else:
        gpu_run_completed = "Time for the whole process By GPU is " in out
        ending = "both runs" if gpu_run_completed else "GPU run refused" if host_run_completed else "host run refused"
        workflow = f"simulation ({ending})"
        if ("Test SDP By GPU\n" in out) != host_run_completed:
            problems.append("the GPU run started without the host run")
        if status != (0 if gpu_run_completed else 1):
            problems.append("the simulation's exit status does not fit its end")
        if status == 1 and not err:
            problems.append("a refused run wrote no message")
        if prompted != (gpu_run_completed and not noprompt):
            problems.append("final prompt where it does not belong")
        return problems, workflow
    return problems, replay.workflow


def run_stream(score, data, noprompt, timeout):
    arguments = [score, "noprompt"] if noprompt else [score]
    env = {**os.environ, "OMP_NUM_THREADS": os.environ.get("OMP_NUM_THREADS", "2")}
    try:
        result = subprocess.run(arguments, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return [f"did not end within {timeout} s"], None
    out = result.stdout.decode("ascii", errors="replace")
    err = result.stderr.decode("ascii", errors="replace")
    return check_run(data, noprompt, result.returncode, out, err)


def shown_stream(data, limit=600):
    text = repr(data)
    return text if len(text) <= limit else f"{text[:limit]}... ({len(data)} bytes in all)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--score", required=True, help="the score executable")
    parser.add_argument("--seed", type=int, default=20241222)
    parser.add_argument("--streams", type=int, default=300)
    parser.add_argument("--slow-steps", type=float, default=1.2e10,
                        help="loop steps all slow streams together may take (the defaults take 5.4e9)")
    parser.add_argument("--timeout", type=float, default=60, help="seconds one run may take")
    parser.add_argument("--only", type=int, help="run only the stream with this number")
    parser.add_argument("--keep", default=".", help="folder for the failing streams' files")
    options = parser.parse_args()

    streams = generate(options.seed, options.streams, options.slow_steps)
    chosen = range(len(streams)) if options.only is None else [options.only]
    print(f"soak: seed {options.seed}, {len(streams)} streams, timeout {options.timeout:g} s a run", flush=True)
    passed = failed = 0
    workflows = {}
    started = time.monotonic()
    for number in chosen:
        data = streams[number]
        # Half the streams run with the flag, so both endings are covered.
        noprompt = number % 2 == 1
        problems, workflow = run_stream(options.score, data, noprompt, options.timeout)
        workflows[workflow] = workflows.get(workflow, 0) + 1
        if not problems:
            passed += 1
            continue
        failed += 1
        path = os.path.join(options.keep, f"soak_stream_{options.seed}_{number}.bin")
        with open(path, "wb") as kept:
            kept.write(data)
        print(f"soak: stream {number} ({'with' if noprompt else 'without'} noprompt) failed; seed {options.seed}; "
              f"rerun with --seed {options.seed} --only {number}; stream kept in {path}:\n  {shown_stream(data)}")
        for problem in problems:
            print(f"  - {problem}")
    elapsed = time.monotonic() - started
    summary = ", ".join(f"{count} {name}" for name, count in sorted(workflows.items(), key=lambda i: str(i[0])))
    print(f"soak: workflows: {summary}; {elapsed:.1f} s")
    print(f"soak: {passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
