#!/usr/bin/env python3
"""Writes the MS2 spectra of an mzML file (plain or gzipped) as MGF, for peers that read no mzML.

Centroid spectra only; binary arrays in base64, zlib-compressed or not, 32- or
64-bit floats. Each block carries TITLE=<base>.<scan>.<scan>.<charge> (the
form Trans-Proteomic Pipeline tools read the scan number from), SCANS, the
retention time, the precursor m/z and, when the file gives one, the charge.
"""
import argparse
import base64
import gzip
import os
import re
import struct
import xml.etree.ElementTree as ElementTree
import zlib

MS_LEVEL = "MS:1000511"
CENTROID = "MS:1000127"
SCAN_START_TIME = "MS:1000016"
SELECTED_ION_MZ = "MS:1000744"
CHARGE_STATE = "MS:1000041"
MZ_ARRAY = "MS:1000514"
INTENSITY_ARRAY = "MS:1000515"
FLOAT64 = "MS:1000523"
FLOAT32 = "MS:1000521"
ZLIB = "MS:1000574"
MINUTE = "UO:0000031"


def local(tag):
    return tag.rsplit("}", 1)[-1]


def params(element):
    """The cvParams anywhere under element, accession to (value, unit accession)."""
    return {p.get("accession"): (p.get("value"), p.get("unitAccession"))
            for p in element.iter() if local(p.tag) == "cvParam"}


def decode_array(binary_array):
    own = {p.get("accession") for p in binary_array if local(p.tag) == "cvParam"}
    text = next(e.text or "" for e in binary_array if local(e.tag) == "binary")
    raw = base64.b64decode(text)
    if ZLIB in own:
        raw = zlib.decompress(raw)
    code, size = ("d", 8) if FLOAT64 in own else ("f", 4)
    if FLOAT64 not in own and FLOAT32 not in own:
        raise ValueError("binary array of neither 32- nor 64-bit floats")
    values = struct.unpack(f"<{len(raw) // size}{code}", raw)
    kind = "mz" if MZ_ARRAY in own else "intensity" if INTENSITY_ARRAY in own else None
    return kind, values


def scan_number(spectrum_id, index):
    found = re.search(r"\b(?:scan|spectrum|index)=(\d+)", spectrum_id)
    return int(found.group(1)) if found else index + 1


def mgf_block(spectrum, base):
    """The MGF text of one spectrum element, or None for one that is no centroided MS2 spectrum."""
    header = {p.get("accession"): p.get("value") for p in spectrum if local(p.tag) == "cvParam"}
    if header.get(MS_LEVEL) != "2":
        return None
    if CENTROID not in header:
        raise ValueError(f"spectrum {spectrum.get('id')!r} is not centroided")
    scan_list = next(e for e in spectrum if local(e.tag) == "scanList")
    time, unit = params(scan_list).get(SCAN_START_TIME, ("0", None))
    seconds = float(time) * (60 if unit == MINUTE else 1)
    selected = next(e for e in spectrum.iter() if local(e.tag) == "selectedIon")
    ion = params(selected)
    charge = int(ion[CHARGE_STATE][0]) if CHARGE_STATE in ion else 0
    arrays = dict(decode_array(a) for a in spectrum.iter() if local(a.tag) == "binaryDataArray")
    scan = scan_number(spectrum.get("id", ""), int(spectrum.get("index", "0")))
    lines = ["BEGIN IONS", f"TITLE={base}.{scan}.{scan}.{charge}", f"SCANS={scan}", f"RTINSECONDS={seconds:.6f}",
             f"PEPMASS={float(ion[SELECTED_ION_MZ][0])!r}"]
    if charge > 0:
        lines.append(f"CHARGE={charge}+")
    lines += [f"{mz!r} {intensity!r}" for mz, intensity in zip(arrays["mz"], arrays["intensity"])]
    lines.append("END IONS")
    return "\n".join(lines) + "\n\n"


def convert(mzml_path, mgf_path, every=1):
    """Writes mgf_path from mzml_path: the MS2 spectra 1, 1 + every, 1 + 2 every, ...; returns how many."""
    base = re.sub(r"\.mzML(\.gz)?$", "", os.path.basename(mzml_path), flags=re.IGNORECASE)
    opener = gzip.open if mzml_path.endswith(".gz") else open
    seen = written = 0
    with opener(mzml_path, "rb") as source, open(mgf_path, "w", encoding="ascii") as sink:
        for _, element in ElementTree.iterparse(source, events=("end",)):
            if local(element.tag) != "spectrum":
                continue
            block = mgf_block(element, base)
            # Spectra are dropped once read, so memory holds one spectrum however large the file.
            element.clear()
            if block:
                if seen % every == 0:
                    sink.write(block)
                    written += 1
                seen += 1
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("mzml")
    parser.add_argument("mgf")
    args = parser.parse_args()
    print(f"mzml_to_mgf: {convert(args.mzml, args.mgf)} MS2 spectra written to {args.mgf}")


if __name__ == "__main__":
    main()
