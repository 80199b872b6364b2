"""End-to-end tests of `score-search` on inputs that mislead or exhaust: each
is refused with its one line and status 2, or read as it should be, within
an address-space limit that shows its memory is bounded.

The inputs are small files made here; their spectra are written with the
arrays as base64 of little-endian doubles.
"""

import argparse
import base64
import gzip
import os
import re
import resource
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

OPTIONS = None
ADDRESS_SPACE_LIMIT = 768 * 1024 * 1024  # a few hundred MiB: well below what an unbounded inflation takes

FASTA = ">sp|P1|ONE_TEST a protein\nMKPEPTIDEKSAMPLERLVNELTEFAK\n"
MGF_BLOCK = ("BEGIN IONS\nTITLE={title}\nPEPMASS={mz}\nCHARGE=2+\n"
             + "".join(f"{100.1 + 50 * k:.1f} {10 + k}\n" for k in range(10)) + "END IONS\n")
MZML_HEAD = ('<?xml version="1.0" encoding="utf-8"?>\n<mzML xmlns="http://psi.hupo.org/ms/mzml" version="1.1.0">\n'
             '<run id="r"><spectrumList count="1">\n')
MZML_TAIL = "</spectrumList></run></mzML>\n"
MZ = "MS:1000514"
INTENSITY = "MS:1000515"


def limit_address_space():
    if not OPTIONS.address_sanitized:
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))


def run_tool(*args):
    return subprocess.run([OPTIONS.tool, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=120, stdin=subprocess.DEVNULL, preexec_fn=limit_address_space,
                          env={**os.environ, "OMP_NUM_THREADS": "2"})


def doubles(values, compress=False):
    packed = struct.pack(f"<{len(values)}d", *values)
    return base64.b64encode(zlib.compress(packed) if compress else packed).decode("ascii")


def array(kind, text, compress=False):
    compression = "MS:1000574" if compress else "MS:1000576"
    return (f'<binaryDataArray><cvParam cvRef="MS" accession="MS:1000523" name="64-bit float"/>'
            f'<cvParam cvRef="MS" accession="{compression}" name="c"/><cvParam cvRef="MS" accession="{kind}" name="a"/>'
            f"<binary>{text}</binary></binaryDataArray>")


def spectrum(id_, length, arrays, precursor="500.25"):
    return (f'<spectrum id="{id_}" index="0" defaultArrayLength="{length}">'
            '<cvParam cvRef="MS" accession="MS:1000511" name="ms level" value="2"/>'
            '<precursorList><precursor><selectedIonList><selectedIon>'
            f'<cvParam cvRef="MS" accession="MS:1000744" name="selected ion m/z" value="{precursor}"/>'
            '<cvParam cvRef="MS" accession="MS:1000041" name="charge state" value="2"/>'
            f"</selectedIon></selectedIonList></precursor></precursorList><binaryDataArrayList>{''.join(arrays)}"
            "</binaryDataArrayList></spectrum>\n")


def peaks(id_, mz, intensity):
    return spectrum(id_, len(mz), [array(MZ, doubles(mz)), array(INTENSITY, doubles(intensity))])


class HostileInput(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.fasta = self.write("p.fasta", FASTA)

    def write(self, name, content):
        path = os.path.join(self.directory.name, name)
        with open(path, "wb") as file:
            file.write(content if isinstance(content, bytes) else content.encode())
        return path

    def mzml(self, name, spectra):
        return self.write(name, MZML_HEAD + "".join(spectra) + MZML_TAIL)

    def refused(self):
        """(name, spectrum file, the whole standard error) of each input that is refused."""
        good = peaks("scan=1", [100.1, 200.2], [10.0, 20.0])
        huge = self.write("huge.mgf", MGF_BLOCK.format(title="t1", mz="1e308"))
        nan = self.mzml("nan.mzML", [peaks("scan=7", [100.1, float("nan")], [10.0, 20.0])])
        inf = self.mzml("inf.mzML", [peaks("scan=7", [100.1, 200.2], [float("inf"), 20.0])])
        blockless = self.write("blockless.mgf", "# peaks written without their blocks\n")
        duplicate = self.mzml("duplicate.mzML", [good, good])
        length = self.mzml("length.mzML", [spectrum("scan=3", 5, [array(MZ, doubles([100.1, 200.2])),
                                                                  array(INTENSITY, doubles([10.0, 20.0]))])])
        # 256 MiB of zeros in 256 KB of zlib for a spectrum of 2 peaks: inflated whole, with the doubles made
        # of it, it would not fit under the address-space limit. Gzip makes the file smaller still.
        packer = zlib.compressobj()
        chunk = bytes(1 << 20)
        packed = b"".join(packer.compress(chunk) for _ in range(256)) + packer.flush()
        bomb_text = base64.b64encode(packed).decode("ascii")
        bomb = self.write("bomb.mzML.gz", gzip.compress(
            (MZML_HEAD + spectrum("scan=9", 2, [array(MZ, doubles([100.1, 200.2])),
                                                array(INTENSITY, bomb_text, compress=True)]) + MZML_TAIL).encode()))
        long_run = MZML_HEAD.replace('<run id="r">', '<run id="' + "r" * (16 << 20) + '">') + good + MZML_TAIL
        attribute = self.write("attribute.mzML.gz", gzip.compress(long_run.encode()))
        past_limit = long_run.index("<run") + (1 << 20)
        return [
            ("a precursor m/z whose neutral mass is no number", huge,
             f'score-search: {huge}: spectrum "t1": precursor m/z 1e+308 at charge 2 gives no finite neutral mass'),
            ("NaN in an m/z array", nan,
             f'score-search: {nan}: spectrum "scan=7": peak m/z nan is not finite (value 2 of the m/z array)'),
            ("infinity in an intensity array", inf,
             f'score-search: {inf}: spectrum "scan=7": peak intensity inf is not finite (value 1 of the intensity '
             "array)"),
            ("an MGF without a block", blockless,
             f"score-search: {blockless}: no MS2 spectrum to search (--allow-empty accepts a run without any)"),
            ("one id twice", duplicate,
             f'score-search: {duplicate}: spectrum "scan=1": a second spectrum of this id in the file'),
            ("a wrong defaultArrayLength", length,
             f'score-search: {length}: spectrum "scan=3": m/z array has 2 values but the spectrum declares 5'),
            ("a zlib array that inflates past its spectrum", bomb,
             f'score-search: {bomb}: spectrum "scan=9": intensity array: zlib data inflates past the 16 bytes of '
             "the values the spectrum declares"),
            ("a 16 MB attribute", attribute,
             f"score-search: {attribute}: byte {past_limit}: tag longer than 1048576 bytes, the most this reader takes of "
             "one piece of markup"),
        ]

    def test_each_is_refused_with_one_line_and_status_2(self):
        for name, spectra, message in self.refused():
            with self.subTest(name):
                out = os.path.join(self.directory.name, "out.tsv")
                result = run_tool("--spectra", spectra, "--fasta", self.fasta, "--out", out)
                self.assertEqual((result.returncode, result.stderr, result.stdout), (2, message + "\n", ""))
                self.assertFalse(os.path.exists(out), "a failed run left a table")

    def test_line_ends_of_every_kind_read_alike(self):
        blocks = "".join(MGF_BLOCK.format(title=f"t{k}", mz=500.25 + k) for k in range(3))
        for name, text in [("lf.mgf", blocks), ("crlf.mgf", blocks.replace("\n", "\r\n")),
                           ("cr.mgf", blocks.replace("\n", "\r"))]:
            with self.subTest(name):
                result = run_tool("--spectra", self.write(name, text), "--fasta", self.fasta, "--out", os.devnull)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stderr, r"\Ascore-search: spectra: 3 read from 1 file \(0 of other MS "
                                                r"levels skipped\), 3 searched, 0 with fewer than 10 peaks")

    def test_allow_empty_accepts_files_without_spectra(self):
        blockless = self.write("blockless.mgf", "# nothing\n")
        result = run_tool("--spectra", blockless, "--fasta", self.fasta, "--allow-empty", "--out", os.devnull)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"\Ascore-search: spectra: 0 read from 1 file")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--address-sanitized", action="store_true",
                        help="the build reserves AddressSanitizer's shadow memory: no address-space limit")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
