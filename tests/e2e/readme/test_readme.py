"""The README's first search, run as a reader would run it.

The README promises a `score-search` command near its top that runs as
written once `make test` has fetched the data. This test takes the first
shell block that starts the tool, checks that it sits within the first 80
lines, runs it with `bash` in a scratch folder whose `build` is the real
build, and holds the summary shown below it against the summary the run
prints: every line but the times, which no two runs share.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

FIRST_LINES = 80
TIMES = re.compile(r"^score-search: time: ")


def blocks(readme_lines):
    """(first line number, fence language, lines) of each fenced block."""
    found = []
    start = None
    for number, line in enumerate(readme_lines, 1):
        if line.startswith("```"):
            if start is None:
                start, language, body = number, line[3:].strip(), []
            else:
                found.append((start, language, body))
                start = None
        elif start is not None:
            body.append(line)
    return found


def first_search(readme_lines):
    """The first shell block that runs score-search, and the plain block after it."""
    all_blocks = blocks(readme_lines)
    for k, (start, language, body) in enumerate(all_blocks):
        if language == "sh" and any("score-search " in line for line in body):
            shown = all_blocks[k + 1] if k + 1 < len(all_blocks) else None
            return start, body, shown
    return None, None, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--build", required=True, help="the build folder the README calls build/")
    parser.add_argument("--data", required=True, help="the test data cache")
    options = parser.parse_args()

    with open(options.readme, encoding="utf-8") as text:
        readme_lines = text.read().splitlines()
    start, command, shown = first_search(readme_lines)
    failures = []
    if start is None:
        print("test_readme: no sh block runs score-search")
        return 1
    if start > FIRST_LINES:
        failures.append(f"the first score-search command starts on line {start}, not within {FIRST_LINES}")
    if shown is None or shown[1] != "":
        failures.append("no plain block of output follows the command")

    with tempfile.TemporaryDirectory() as scratch:
        os.symlink(os.path.abspath(options.build), os.path.join(scratch, "build"))
        environment = dict(os.environ, SCORE_DATA_CACHE=os.path.abspath(options.data))
        run = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(command)], cwd=scratch,
                             env=environment, capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
        if run.returncode != 0:
            failures.append(f"the command exited with {run.returncode}: {run.stderr.strip()}")
        elif shown is not None:
            printed = [line for line in run.stderr.splitlines() if not TIMES.match(line)]
            expected = [line for line in shown[2] if not TIMES.match(line)]
            if printed != expected:
                failures.append("the summary differs from the README's:\n  README: " + "\n          ".join(expected)
                                + "\n  run:    " + "\n          ".join(printed))
            if not any(TIMES.match(line) for line in run.stderr.splitlines()):
                failures.append("the run printed no time line")

    for failure in failures:
        print("test_readme: " + failure)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
