"""Runs that cannot fit are refused up front, with the sizes, before any work.

Each case holds the whole standard error and the status: an index too large
for the memory an address-space limit leaves, a thread count beyond the
limit, a negative device budget, and a device budget too small for one
spectrum, which is said before the index is built (the case's database
would otherwise be refused for its size).
"""

import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None
GIB = 1 << 30


def limited_to(address_space):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    return limit


def run(tool, *args, preexec=None, cwd=None):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL,
                          preexec_fn=preexec, cwd=cwd)


class ResourceBounds(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def search(self):
        return ["--spectra", os.path.join(OPTIONS.data, "pymzml-2.6.1/tests/data/BSA1.mzML.gz"),
                "--fasta", OPTIONS.benchmark_fasta]

    def cases(self):
        # A limit above the address space: the index would go whole.
        wide = ["--missed-cleavages", "10", "--max-length", "255", "--max-mass", "1e6", "--memory-limit", "64GiB"]
        index = (r"\Ascore-search: the peptide index would need about [0-9.]+ GiB \(about [0-9.e+]+ peptides and "
                 r"[0-9.e+]+ modified forms\), more than the [0-9.]+ GiB this process may use; narrow the search "
                 r"\(--missed-cleavages, --max-length, --max-mass, fewer variable modifications\) or give it more "
                 r"memory\n\Z")
        # The host backend first says that it stands in for a GPU.
        budget = (r"\A(score-search: no GPU in this build: .+\n)?score-search: a device memory budget of 1\.0 KiB "
                  r"cannot hold one spectrum and one of its candidates \([0-9.]+ KiB needed\)\n\Z")
        cases = [] if OPTIONS.address_sanitized else [
            ("an index beyond a 2 GiB address space", OPTIONS.tool, [*self.search(), *wide], limited_to(2 * GIB), 1,
             index)]
        cases += [
            ("too many bench threads", OPTIONS.kernels, ["bench", "SDP", "--threads", "1,100000"], None, 2,
             re.escape("score-kernels: --threads: 100000 is above the limit of 1024 threads\n") + r"\Z"),
            ("a negative device budget", OPTIONS.tool, [*self.search(), "--device", "gpu", "--device-memory", "-5"],
             None, 2, r"\Ascore-search: --device-memory: .+\n\Z"),
        ]
        if OPTIONS.backend == "host" or OPTIONS.gpu:
            cases.append(("a device budget too small, before an index too large", OPTIONS.tool,
                          [*self.search(), "--enzyme", "unspecific", "--max-length", "40", "--device", "gpu",
                           "--device-memory", "1KiB"], None, 1, budget))
        return cases

    def test_each_is_refused_up_front_with_its_sizes(self):
        for name, tool, args, preexec, status, message in self.cases():
            with self.subTest(name):
                out = os.path.join(self.directory.name, "out.tsv")
                extra = ["--out", out] if tool == OPTIONS.tool else []
                result = run(tool, *args, *extra, preexec=preexec, cwd=self.directory.name)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertRegex(result.stderr, message)
                self.assertEqual(os.listdir(self.directory.name), [], "a refused run left a file")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="the score-search executable")
    parser.add_argument("--kernels", required=True, help="the score-kernels executable")
    parser.add_argument("--data", required=True, help="the fetch script's cache")
    parser.add_argument("--benchmark-fasta", required=True, help="albumin and the synthetic proteins")
    parser.add_argument("--backend", default="host", help="the build's device backend: host or cuda")
    parser.add_argument("--gpu", action="store_true", help="a GPU answers on this machine")
    parser.add_argument("--address-sanitized", action="store_true",
                        help="the build reserves AddressSanitizer's shadow memory: no address-space limit")
    parser.add_argument("groups", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    # The runs start in a scratch folder.
    OPTIONS.tool, OPTIONS.kernels = os.path.abspath(OPTIONS.tool), os.path.abspath(OPTIONS.kernels)
    unittest.main(argv=[sys.argv[0], *OPTIONS.groups, *rest], verbosity=2)


if __name__ == "__main__":
    main()
