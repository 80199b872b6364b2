"""End-to-end tests of tools/score_kernels/plot_bench.py: the real script on bench results
written here.

SVGs are read back with xml.etree: the script tags each plotted line
(series-N, ideal-F) and box (box-base-N, box-new-N) with an id and keeps text
as text, so the tests count what was drawn, read the labels, and turn pixel
positions back into the values they stand for.
"""

import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

OPTIONS = None
SVG = "{http://www.w3.org/2000/svg}"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CONTEXT = {"date": "2026-12-22T11:52:00Z", "host_name": "plot-test-host", "cpu_model": "Test CPU 9000", "cores": 4,
           "threads": 4, "memory_bytes": 8 << 30, "backend": "host", "gpu": None, "compiler": "GNU 12.2.0",
           "compiler_flags": "-O2", "build_type": "Release", "version": "0.5.0", "git_revision": "feed123",
           "seed": 4242, "command_line": "score-kernels bench SDP"}


def point(scorer, median, spread=(0.5, 1.01), **fields):
    """A point as the bench writes it; `spread` scales the median to the min and max
    sample, so mean and median differ unless the script takes the right one."""
    low, high = median * spread[0], median * spread[1]
    samples = [low, median * 0.99, median, median * 1.001, high]
    result = {"scorer": scorer, "spectra": 4096, "spectrum_peaks": 128, "peptides": 4096, "peptide_peaks": 32,
              "tolerance": 0.2, "threads": 4, "spectra_file": None, "peptides_file": None,
              "samples_ms": samples, "sample_count": len(samples), "mean_ms": sum(samples) / len(samples),
              "median_ms": median, "min_ms": low, "max_ms": high, "stddev_ms": 0.1, "noise": 0.01,
              "stopped": "stable", "pairs": 4096 * 4096, "pairs_per_s": 1e9, "merge_steps": None,
              "merge_steps_per_s": None, "bytes_to_device": None, "bytes_from_device": None,
              "device_bytes_per_s": None}
    result.update(fields)
    return result


def bench_result(points, **context):
    return {"context": {**CONTEXT, **context},
            "stopping": {"max_noise": 0.005, "min_samples": 10, "min_time_s": 0.5, "timeout_s": 15.0, "repeat": None},
            "points": points}


# Two scorers over three spectrum counts, a decade of time apart at each step.
SIZE_SWEEP = bench_result(
    [point("SDP", m, spectra=s, spread=sp) for s, m, sp in ((1024, 1.0, (0.5, 1.01)), (2048, 10.0, (0.99, 3.0)),
                                                         (4096, 100.0, (0.9, 1.2)))]
    + [point("KSDP", m, spectra=s, tolerance=None) for s, m in ((1024, 2.0), (2048, 20.0), (4096, 200.0))])
# SDP scales perfectly, KSDP not at all; the GPU point has no thread count and stays out.
THREAD_SWEEP = bench_result(
    [point("SDP", 80.0 / t, threads=t) for t in (1, 2, 4, 8)]
    + [point("KSDP", 80.0, threads=t, tolerance=None) for t in (1, 2, 4, 8)]
    + [point("SDP", 5.0, threads=None)])
BASE = bench_result([point("SDP", 10.0, spectra=1024), point("SDP", 40.0, spectra=4096),
                     point("KSDP", 3.0, tolerance=None), point("host", 500.0, threads=1)])
NEW = bench_result([point("SDP", 11.0, spectra=1024), point("SDP", 80.0, spectra=4096),
                    point("KSDP", 3.0, tolerance=None), point("SDP_SPLIT", 9.0)], git_revision="beef456")


def comparison(verdicts, noisy_reason=None):
    """What `score-kernels compare --json` writes, for BASE's points: (index, verdict, p-value) each."""
    points = [{"identity": {key: BASE["points"][index][key] for key in ("scorer", "spectra", "spectrum_peaks",
                                                                          "peptides", "peptide_peaks", "tolerance",
                                                                          "threads", "spectra_file",
                                                                          "peptides_file")},
               "base_median_ms": None, "new_median_ms": None, "ratio": None, "p_value": p_value,
               "verdict": verdict, "note": ""} for index, verdict, p_value in verdicts]
    return {"base": {"path": "base.json", "context": ""}, "new": {"path": "new.json", "context": ""},
            "threshold": 0.05, "alpha": 0.05, "noisy_reason": noisy_reason, "points": points}


BOTH_VERDICTS = comparison([(0, "SLOWER", 0.0079), (1, "FASTER", 2.4e-5), (2, "SAME", 1.0)])


def run_script(*args):
    return subprocess.run([sys.executable, OPTIONS.script, *args], capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL)


def svg_groups(tree, prefix):
    """Ids of the tagged groups that start with `prefix`, and their groups."""
    return {g.get("id"): g for g in tree.iter(SVG + "g") if (g.get("id") or "").startswith(prefix)}


def vertices(group):
    """The (x, y) of the first path of a tagged group, in SVG pixels."""
    path = next(group.iter(SVG + "path"))
    numbers = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", path.get("d"))]
    return list(zip(numbers[0::2], numbers[1::2]))


def texts(tree):
    return ["".join(t.itertext()) for t in tree.iter(SVG + "text")]


class Case(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def write(self, name, content):
        with open(self.path(name), "w") as file:
            file.write(content if isinstance(content, str) else json.dumps(content))
        return self.path(name)

    def plot(self, result, out="plot.svg", *args, compare=None):
        command = [self.write("result.json", result), "--out", self.path(out), *args]
        if compare is not None:
            command += ["--compare", self.write("new.json", compare)]
        done = run_script(*command)
        self.assertEqual((done.returncode, done.stderr, done.stdout), (0, "", ""))
        return self.path(out)

    def plot_svg(self, result, *args, compare=None):
        return ET.parse(self.plot(result, "plot.svg", *args, compare=compare))

    def assertEvenlySpaced(self, values):
        steps = [b - a for a, b in zip(values, values[1:])]
        for step in steps:
            self.assertAlmostEqual(step, steps[0], delta=0.02, msg=values)


class Kinds(Case):
    def test_size_draws_a_log_log_line_per_scorer(self):
        tree = self.plot_svg(SIZE_SWEEP, "--kind", "size")
        lines = svg_groups(tree, "series-")
        self.assertEqual(sorted(lines), ["series-0", "series-1"])
        ksdp, sdp = vertices(lines["series-0"]), vertices(lines["series-1"])
        for line in (ksdp, sdp):
            self.assertEqual(len(line), 3)
            # Sizes x2 apart and medians x10 apart sit evenly only on log scales.
            self.assertEvenlySpaced([x for x, _ in line])
            self.assertEvenlySpaced([y for _, y in line])
        self.assertEqual([x for x, _ in ksdp], [x for x, _ in sdp])
        # KSDP takes twice SDP's time: higher on the page, the same log distance at every size.
        gaps = [s[1] - k[1] for k, s in zip(ksdp, sdp)]
        self.assertGreater(gaps[0], 1)
        for gap in gaps:
            self.assertAlmostEqual(gap, gaps[0], delta=0.02)
        words = texts(tree)
        for expected in ("spectra (count, log scale)", "time per run (ms, log scale): median, bars min to max",
                         "Time against spectra", "KSDP, no tolerance", "SDP, tolerance 0.2", "1024", "4096"):
            self.assertIn(expected, words)
        caption = " ".join(words)
        for expected in ("plot-test-host", "Test CPU 9000", "backend host", "4 OpenMP threads", "git feed123",
                         "2026-12-22T11:52:00Z", "seed 4242"):
            self.assertIn(expected, caption)

    def test_size_plots_against_the_axis_that_varies_most(self):
        cases = [
            # (values of each varying axis, x axis label, lines)
            ({"peptide_peaks": (16, 32, 64)}, "peaks per peptide (count, log scale)", 2),
            ({"spectra": (1024, 2048), "peptides": (256, 512, 1024)}, "peptides (count, log scale)", 4),
            ({"spectrum_peaks": (64, 128), "peptides": (256, 512)}, "peaks per spectrum (count, log scale)", 4),
        ]
        for axes, label, line_count in cases:
            with self.subTest(axes=axes):
                grid = [{}]
                for axis, values in axes.items():
                    grid = [{**cell, axis: v} for cell in grid for v in values]
                points = [point(scorer, 1.0 + i, **cell) for scorer in ("SDP", "host")
                          for i, cell in enumerate(grid)]
                tree = self.plot_svg(bench_result(points), "--kind", "size")
                self.assertIn(label, texts(tree))
                self.assertEqual(len(svg_groups(tree, "series-")), line_count)

    def test_threads_draws_speed_up_and_the_ideal(self):
        cases = [
            # (thread counts, SDP medians, fewest) ; speed-up = median at fewest / median at N
            ((1, 2, 4, 8), (80.0, 40.0, 20.0, 10.0), 1),
            ((2, 3, 6), (60.0, 50.0, 30.0), 2),
        ]
        for threads, medians, fewest in cases:
            with self.subTest(threads=threads):
                flat = [point("KSDP", 7.0, threads=t, tolerance=None) for t in threads]
                scaled = [point("SDP", m, threads=t) for t, m in zip(threads, medians)]
                tree = self.plot_svg(bench_result(flat + scaled + [point("SDP", 5.0, threads=None)]),
                                     "--kind", "threads")
                ideals = svg_groups(tree, "ideal-")
                self.assertEqual(sorted(ideals), [f"ideal-{fewest}"])
                ideal = ideals[f"ideal-{fewest}"]
                self.assertIn("stroke-dasharray", ideal.find(SVG + "path").get("style"))
                # Both axes are linear: the ideal's ends give pixels per thread and per unit of speed-up.
                (x0, y0), (x1, y1) = vertices(ideal)[0], vertices(ideal)[-1]
                n0, n1 = threads[0], threads[-1]

                def value(pixel):
                    return (n0 + (pixel[0] - x0) * (n1 - n0) / (x1 - x0),
                            n0 / fewest + (pixel[1] - y0) * (n1 - n0) / fewest / (y1 - y0))

                lines = svg_groups(tree, "series-")
                self.assertEqual(sorted(lines), ["series-0", "series-1"])
                expected = {"series-0": [(t, 1.0) for t in threads],
                            "series-1": [(t, medians[0] / m) for t, m in zip(threads, medians)]}
                for gid, points in expected.items():
                    drawn = [value(p) for p in vertices(lines[gid])]
                    self.assertEqual(len(drawn), len(points))
                    for (t, s), (dt, ds) in zip(points, drawn):
                        self.assertAlmostEqual(dt, t, places=2, msg=gid)
                        self.assertAlmostEqual(ds, s, places=2, msg=gid)
                words = texts(tree)
                plural = "" if fewest == 1 else "s"
                for label in ("threads N", f"speed-up: median at {fewest} thread{plural} / median at N",
                              "Speed-up against threads", f"ideal: N / {fewest}", "KSDP, no tolerance",
                              "SDP, tolerance 0.2"):
                    self.assertIn(label, words)

    def test_box_pairs_the_points_both_files_hold(self):
        tree = self.plot_svg(BASE, "--kind", "box", compare=NEW)
        boxes = svg_groups(tree, "box-")
        self.assertEqual(sorted(boxes), [f"box-{side}-{i}" for side in ("base", "new") for i in range(3)])

        def extent(gid):
            ys = [y for _, y in vertices(boxes[gid])]
            return min(ys), max(ys)

        # Point 1 doubles: the new box lies wholly above the base box in its panel.
        self.assertLess(extent("box-new-1")[1], extent("box-base-1")[0])
        words = texts(tree)
        for label in ("SDP, 1024 spectra, tolerance 0.2", "SDP, 4096 spectra, tolerance 0.2",
                      "KSDP, 4096 spectra, no tolerance", "median +10.0 %", "median +100.0 %", "median +0.0 %",
                      "Samples of each point: base and new"):
            self.assertIn(label, words)
        self.assertEqual(words.count("base"), 3)
        caption = " ".join(words)
        for expected in ("git feed123", "git beef456", "not drawn: 1 point(s) only in base, 1 only in new"):
            self.assertIn(expected, caption)

    def test_box_names_each_points_verdict_and_p_value(self):
        cases = [("verdicts", BOTH_VERDICTS, ["SLOWER, p = 0.0079", "FASTER, p = 2.4e-05", "SAME, p = 1.0000"],
                  None),
                 ("noisy", comparison([(0, "NOISY", 0.5), (1, "NOISY", None), (2, "NOISY", 0.2)],
                                      "new: load 3.10 per core"),
                  ["NOISY, p = 0.5000", "NOISY", "NOISY, p = 0.2000"], "NOISY: new: load 3.10 per core")]
        for name, verdicts, titles, note in cases:
            with self.subTest(name):
                tree = self.plot_svg(BASE, "--verdicts", self.write("comparison.json", verdicts), compare=NEW)
                words = texts(tree)
                for title_text in titles:
                    self.assertIn(title_text, words)
                caption = " ".join(words)
                if note:
                    self.assertIn(note, caption)
                else:
                    self.assertNotIn("NOISY", caption)

    def test_png_of_each_kind(self):
        for kind, result, compare in (("size", SIZE_SWEEP, None), ("threads", THREAD_SWEEP, None),
                                      ("box", BASE, NEW)):
            with self.subTest(kind=kind):
                with open(self.plot(result, "plot.png", "--kind", kind, compare=compare), "rb") as file:
                    content = file.read()
                self.assertEqual(content[:8], PNG_SIGNATURE)
                self.assertEqual(content[12:16], b"IHDR")
                width, height = struct.unpack(">II", content[16:24])
                self.assertGreater(min(width, height), 300)
                self.assertGreater(len(content), 20000)


class Auto(Case):
    def test_auto_picks_the_kind(self):
        both = bench_result([point("SDP", 10.0 / t, threads=t, spectra=s) for t in (1, 2) for s in (1024, 2048)])
        cases = [
            ("a size sweep", SIZE_SWEEP, None, "Time against spectra"),
            ("a thread sweep", THREAD_SWEEP, None, "Speed-up against threads"),
            ("threads and sizes vary", both, None, "Speed-up against threads"),
            ("a thread sweep to compare", THREAD_SWEEP, THREAD_SWEEP, "Samples of each point: base and new"),
        ]
        titles = {"Time against spectra", "Speed-up against threads", "Samples of each point: base and new"}
        for name, result, compare, title in cases:
            with self.subTest(name):
                for args in ((), ("--kind", "auto")):
                    words = set(texts(self.plot_svg(result, *args, compare=compare)))
                    self.assertEqual(words & titles, {title})


class Errors(Case):
    def test_bad_input_is_one_line_and_status_2(self):
        one = point("SDP", 1.0)
        no_median = {k: v for k, v in point("SDP", 2.0, spectra=1).items() if k != "median_ms"}
        gpu = bench_result([point("SDP", 1.0, threads=None, spectra=s) for s in (1, 2)])
        cases = [
            # (files to write, arguments, standard error with {d} the directory)
            ({}, ["none.json", "--out", "p.svg"], "cannot read {d}/none.json: No such file or directory"),
            ({"r.json": "{"}, ["r.json", "--out", "p.svg"],
             "{d}/r.json is not JSON: Expecting property name enclosed in double quotes at line 1 column 2"),
            ({"r.json": '{"context": {}, "points": [NaN]}'}, ["r.json", "--out", "p.svg"],
             "{d}/r.json is not JSON: NaN is not a JSON number"),
            ({"r.json": []}, ["r.json", "--out", "p.svg"], "{d}/r.json: the top level is [], not an object"),
            ({"r.json": {"context": {}}}, ["r.json", "--out", "p.svg"], '{d}/r.json: "points" is missing'),
            ({"r.json": {"context": [], "points": [one]}}, ["r.json", "--out", "p.svg"],
             '{d}/r.json: "context" is [], not an object'),
            ({"r.json": bench_result([])}, ["r.json", "--out", "p.svg"], "{d}/r.json: there are no points"),
            ({"r.json": bench_result([one, no_median])}, ["r.json", "--out", "p.svg"],
             '{d}/r.json: points[1]: "median_ms" is missing'),
            ({"r.json": bench_result([point("SDP", 1.0, spectra="many")])}, ["r.json", "--out", "p.svg"],
             '{d}/r.json: points[0]: "spectra" is "many", not a count'),
            ({"r.json": bench_result([point("SDP", 1.0, threads=0)])}, ["r.json", "--out", "p.svg"],
             '{d}/r.json: points[0]: "threads" is 0, not a thread count or null'),
            ({"r.json": bench_result([point("SDP", 1.0, min_ms=3.0)])}, ["r.json", "--out", "p.svg"],
             "{d}/r.json: points[0]: min_ms, median_ms and max_ms are not in ascending order"),
            ({"r.json": bench_result([one, point("SDP", 2.0)])}, ["r.json", "--out", "p.svg"],
             "{d}/r.json: points[1] is the same point as points[0]"),
            ({"r.json": THREAD_SWEEP}, ["r.json", "--out", "p.svg", "--kind", "size"],
             "{d}/r.json: nothing to plot against size: no size axis (spectra, spectrum_peaks, peptides, "
             "peptide_peaks) varies with the other fields fixed"),
            ({"r.json": SIZE_SWEEP}, ["r.json", "--out", "p.svg", "--kind", "threads"],
             "{d}/r.json: nothing to plot against threads: the thread count does not vary with the other fields "
             "fixed"),
            ({"r.json": gpu}, ["r.json", "--out", "p.svg", "--kind", "threads"],
             "{d}/r.json: nothing to plot against threads: no point has a thread count (a GPU ran them all)"),
            ({"r.json": bench_result([one, point("KSDP", 1.0, threads=8)])}, ["r.json", "--out", "p.svg"],
             "{d}/r.json: nothing to plot: neither a size axis nor the thread count varies with the other fields "
             "fixed"),
            ({"r.json": BASE, "n.json": bench_result([point("SDP_2", 1.0)])},
             ["r.json", "--out", "p.svg", "--compare", "n.json"],
             "no point is in both {d}/r.json and {d}/n.json"),
            ({"r.json": BASE}, ["r.json", "--out", "p.svg", "--compare", "n.json"],
             "cannot read {d}/n.json: No such file or directory"),
            ({"r.json": BASE}, ["r.json", "--out", "p.svg", "--kind", "box"], "--kind box needs --compare NEW.json"),
            ({"r.json": BASE}, ["r.json", "--out", "p.svg", "--kind", "size", "--compare", "r.json"],
             "--compare goes with --kind box or auto, not size"),
            ({"r.json": BASE, "n.json": NEW, "v.json": comparison([(0, "SAME", 1.0)])},
             ["r.json", "--out", "p.svg", "--compare", "n.json", "--verdicts", "v.json"],
             "{d}/v.json holds no verdict for SDP spectra=4096 spectrum_peaks=128 peptides=4096 peptide_peaks=32 "
             "tolerance=0.2 threads=4: compare the same two files"),
            ({"r.json": BASE, "n.json": NEW, "v.json": comparison([(0, "WORSE", 1.0)])},
             ["r.json", "--out", "p.svg", "--compare", "n.json", "--verdicts", "v.json"],
             '{d}/v.json: points[0]: "verdict" is "WORSE", not one of SAME, FASTER, SLOWER, NOISY, only in base, '
             'only in new'),
            ({"r.json": BASE, "n.json": NEW, "v.json": comparison([(0, "SAME", 2)])},
             ["r.json", "--out", "p.svg", "--compare", "n.json", "--verdicts", "v.json"],
             '{d}/v.json: points[0]: "p_value" is 2, not null or a number from 0 to 1'),
            ({"r.json": BASE, "v.json": BOTH_VERDICTS}, ["r.json", "--out", "p.svg", "--verdicts", "v.json"],
             "--verdicts goes with --compare NEW.json"),
            ({"r.json": SIZE_SWEEP}, ["r.json", "--out", "p.pdf"],
             "--out {d}/p.pdf: the name must end in .svg or .png"),
            ({"r.json": SIZE_SWEEP}, ["r.json", "--out", "p"], "--out {d}/p: the name must end in .svg or .png"),
            ({"r.json": SIZE_SWEEP}, ["r.json"], "the following arguments are required: --out"),
            ({"r.json": SIZE_SWEEP}, ["r.json", "--out", "no/p.svg"],
             "cannot write {d}/no/p.svg: No such file or directory"),
        ]
        for files, args, message in cases:
            with self.subTest(message):
                with tempfile.TemporaryDirectory() as directory:
                    for name, content in files.items():
                        with open(os.path.join(directory, name), "w") as file:
                            file.write(content if isinstance(content, str) else json.dumps(content))
                    paths = [a if a.startswith("--") or a in ("size", "threads", "box", "auto")
                             else os.path.join(directory, a) for a in args]
                    done = run_script(*paths)
                    expected = "plot_bench.py: " + message.format(d=directory) + "\n"
                    self.assertEqual((done.returncode, done.stderr, done.stdout), (2, expected, ""))
                    self.assertEqual(sorted(os.listdir(directory)), sorted(files))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
