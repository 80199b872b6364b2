#!/usr/bin/env python3
"""Writes the small mzML fixtures of the msdata tests next to this script, and
the mzML seeds of the fuzz_mzml target in fuzz/corpus/fuzz_mzml.

Run it again after changing it; the files it writes are committed, so the
tests need no Python. Every array value is exact in 32-bit floats, so the
tests can compare them exactly whatever the width.
"""

import base64
import gzip
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent

MZ_ARRAY = ("MS:1000514", "m/z array")
INTENSITY_ARRAY = ("MS:1000515", "intensity array")
FLOAT32 = ("MS:1000521", "32-bit float")
FLOAT64 = ("MS:1000523", "64-bit float")
ZLIB = ("MS:1000574", "zlib compression")
NO_COMPRESSION = ("MS:1000576", "no compression")
NUMPRESS = ("MS:1002312", "MS-Numpress linear prediction compression")
SECOND = "UO:0000010"
MINUTE = "UO:0000031"


def cv(term, value="", unit=None):
    accession, name = term
    unit_text = f' unitAccession="{unit}"' if unit else ""
    return f'<cvParam cvRef="MS" accession="{accession}" name="{name}" value="{value}"{unit_text}/>'


def encode(values, width, compression):
    packed = struct.pack(f"<{len(values)}{'f' if width == FLOAT32 else 'd'}", *values)
    if compression == ZLIB:
        packed = zlib.compress(packed)
    return base64.b64encode(packed).decode("ascii")


class ArrayText(str):
    """A binaryDataArray's text that knows how many values it holds, for the
    spectrum's defaultArrayLength."""
    count = 0


def array(kind, values, width=FLOAT64, compression=NO_COMPRESSION, text=None, group=None, params=None):
    """A binaryDataArray; `text` replaces the encoded values, `group` names a
    referenceableParamGroup that holds the encoding, `params` replaces the
    encoding terms."""
    if text is None:
        text = encode(values, width, compression)
    if params is None:
        params = [cv(width), cv(compression)] if group is None else [f'<referenceableParamGroupRef ref="{group}"/>']
    body = "".join(params) + cv(kind)
    binary = f"<binary>{text}</binary>" if text else "<binary/>"
    result = ArrayText(f'<binaryDataArray encodedLength="{len(text)}">{body}{binary}</binaryDataArray>')
    result.count = len(values)
    return result


def spectrum(id_, level=2, mz=(100.5, 200.25), intensity=(10.0, 20.0), arrays=None, profile=False, rt=(12.5, SECOND),
             configuration=None, scan_filter=None, spectrum_filter=None, precursor=(445.25, [2], [], None)):
    """One spectrum; `precursor` is (selected ion m/z, charge states, possible
    charge states, peak intensity), None fields left out."""
    params = []
    if level is not None:
        params.append(cv(("MS:1000511", "ms level"), level))
    params.append(cv(("MS:1000128", "profile spectrum") if profile else ("MS:1000127", "centroid spectrum")))
    if spectrum_filter is not None:
        params.append(f'<userParam name="filter string" type="xsd:string" value="{spectrum_filter}"/>')
    scan_params = []
    if rt is not None:
        scan_params.append(cv(("MS:1000016", "scan start time"), rt[0], rt[1]))
    if scan_filter is not None:
        scan_params.append(cv(("MS:1000512", "filter string"), scan_filter))
    reference = f' instrumentConfigurationRef="{configuration}"' if configuration else ""
    scan_list = f'<scanList count="1"><scan{reference}>{"".join(scan_params)}</scan></scanList>'
    precursor_list = ""
    if precursor is not None and level != 1:
        mz_value, charges, possible, peak = precursor
        ion = []
        if mz_value is not None:
            ion.append(cv(("MS:1000744", "selected ion m/z"), mz_value, "MS:1000040"))
        ion += [cv(("MS:1000041", "charge state"), z) for z in charges]
        ion += [cv(("MS:1000633", "possible charge state"), z) for z in possible]
        if peak is not None:
            ion.append(cv(("MS:1000042", "peak intensity"), peak, "MS:1000131"))
        precursor_list = ('<precursorList count="1"><precursor><isolationWindow>'
                          + cv(("MS:1000827", "isolation window target m/z"), mz_value or 0, "MS:1000040")
                          + '</isolationWindow><selectedIonList count="1"><selectedIon>' + "".join(ion)
                          + '</selectedIon></selectedIonList></precursor></precursorList>')
    if arrays is None:
        arrays = [array(MZ_ARRAY, mz), array(INTENSITY_ARRAY, intensity)]
    return (f'<spectrum index="0" id="{id_}" defaultArrayLength="{arrays[0].count if arrays else 0}">{"".join(params)}{scan_list}'
            f'{precursor_list}<binaryDataArrayList count="{len(arrays)}">{"".join(arrays)}</binaryDataArrayList>'
            '</spectrum>\n')


CONFIGURATIONS = (
    '<instrumentConfigurationList count="3">'
    # A hybrid: the quadrupole selects, the orbitrap measures; an "accuracy"
    # attribute names no analyser.
    '<instrumentConfiguration id="ic_orbitrap"><componentList count="3"><source order="1"/>'
    '<analyzer order="2">' + cv(("MS:1000081", "quadrupole")) + '</analyzer>'
    '<analyzer order="3">' + cv(("MS:1000014", "accuracy"), 0) + cv(("MS:1000484", "orbitrap")) + '</analyzer>'
    '<detector order="4"/></componentList></instrumentConfiguration>'
    '<instrumentConfiguration id="ic_trap"><componentList count="1">'
    '<analyzer order="1">' + cv(("MS:1000083", "radial ejection linear ion trap")) + '</analyzer>'
    '</componentList></instrumentConfiguration>'
    '<instrumentConfiguration id="ic_tof"><componentList count="1">'
    '<analyzer order="1">' + cv(("MS:1000084", "time-of-flight")) + '</analyzer>'
    '</componentList></instrumentConfiguration>'
    '</instrumentConfigurationList>\n')

GROUPS = ('<referenceableParamGroupList count="1"><referenceableParamGroup id="float64_zlib">'
          + cv(FLOAT64) + cv(ZLIB) + '</referenceableParamGroup></referenceableParamGroupList>\n')


def document(spectra, head='<?xml version="1.0" encoding="ISO-8859-1"?>\n'):
    return (head + '<mzML xmlns="http://psi.hupo.org/ms/mzml" version="1.1.0">\n' + GROUPS + CONFIGURATIONS
            + '<run id="run" defaultInstrumentConfigurationRef="ic_orbitrap">'
            + f'<spectrumList count="{len(spectra)}">\n' + "".join(spectra) + '</spectrumList></run></mzML>\n')


def wrapped(text, width=16):
    """Base64 text broken over lines, as some writers do."""
    return "\n".join(text[i:i + width] for i in range(0, len(text), width))


# Every encoding and every source of the analyser; see the table in
# mzml_reader_test.cpp for what each spectrum must read as.
ENCODINGS = [
    spectrum("controllerType=0 controllerNumber=1 scan=3", level=1, profile=True, precursor=None),
    spectrum("controllerType=0 controllerNumber=1 scan=4", rt=(1.5, MINUTE),
             scan_filter="ITMS + c NSI d Full ms2 445.25@cid35.00 [110.00-900.00]",
             precursor=(445.25, [2], [], 1234.5),
             arrays=[array(MZ_ARRAY, [100.5, 200.25, 300.125], FLOAT64, ZLIB),
                     array(INTENSITY_ARRAY, [1.0, 2.0, 3.5], FLOAT32, NO_COMPRESSION)]),
    spectrum("scan=5", rt=(95.0, SECOND), configuration="ic_trap", spectrum_filter="FTMS + p NSI d Full ms2",
             precursor=(512.5, [], [2, 3], None),
             arrays=[array(MZ_ARRAY, [150.0, 250.0], FLOAT32, NO_COMPRESSION,
                           text=wrapped(encode([150.0, 250.0], FLOAT32, NO_COMPRESSION), 5)),
                     array(INTENSITY_ARRAY, [7.0, 8.0], FLOAT64, ZLIB)]),
    spectrum("index=7", configuration="ic_trap", precursor=(600.75, [], [], None),
             arrays=[array(MZ_ARRAY, [400.0], FLOAT64, ZLIB, group="float64_zlib",
                           text=wrapped(encode([400.0], FLOAT64, ZLIB))),
                     array(INTENSITY_ARRAY, [5.0], FLOAT64, ZLIB, group="float64_zlib")]),
    spectrum("sample=1 period=1 cycle=9 experiment=2", rt=None, precursor=(700.5, [3], [3], None),
             arrays=[array(MZ_ARRAY, [], FLOAT64, ZLIB, text=""), array(INTENSITY_ARRAY, [], FLOAT32, ZLIB, text="")]),
    spectrum("controllerType=0 controllerNumber=1 scan=10", level=3),
    spectrum("uv=1", level=None, precursor=None),
    spectrum("controllerType=0 controllerNumber=1 scan=12", configuration="ic_tof", mz=(1000.0,), intensity=(2.0,)),
]

ONE = "controllerType=0 controllerNumber=1 scan=1"

# Files with one fault each; mzml_reader_test.cpp holds the message of each.
BAD = {
    "profile.mzML": [spectrum(ONE, profile=True)],
    "bad_base64.mzML": [spectrum(ONE, arrays=[array(MZ_ARRAY, [], text="AAAA*AAA"),
                                              array(INTENSITY_ARRAY, [1.0])])],
    "unequal_arrays.mzML": [spectrum(ONE, mz=(1.0, 2.0, 3.0), intensity=(1.0, 2.0))],
    "partial_float.mzML": [spectrum(ONE, arrays=[array(MZ_ARRAY, [], FLOAT32,
                                                       text=base64.b64encode(bytes(10)).decode("ascii")),
                                                 array(INTENSITY_ARRAY, [1.0])])],
    "bad_zlib.mzML": [spectrum(ONE, arrays=[array(MZ_ARRAY, [1.0]),
                                            array(INTENSITY_ARRAY, [], compression=ZLIB,
                                                  text=base64.b64encode(b"not zlib data").decode("ascii"))])],
    "numpress.mzML": [spectrum(ONE, arrays=[array(MZ_ARRAY, [1.0], params=[cv(FLOAT64), cv(NUMPRESS)]),
                                            array(INTENSITY_ARRAY, [1.0])])],
    "no_compression_term.mzML": [spectrum(ONE, arrays=[array(MZ_ARRAY, [1.0], params=[cv(FLOAT64)]),
                                                       array(INTENSITY_ARRAY, [1.0])])],
    "no_float_type.mzML": [spectrum(ONE, arrays=[array(MZ_ARRAY, [1.0]),
                                                 array(INTENSITY_ARRAY, [1.0], params=[cv(NO_COMPRESSION)])])],
    "no_selected_ion.mzML": [spectrum(ONE, precursor=(None, [2], [], None))],
    "negative_charge.mzML": [spectrum(ONE, precursor=(445.25, [-2], [], None))],
    "millisecond_time.mzML": [spectrum(ONE, rt=(1500, "UO:0000028"))],
    "unknown_configuration.mzML": [spectrum(ONE, configuration="ic_missing")],
    "second_mz_array.mzML": [spectrum(ONE, arrays=[array(MZ_ARRAY, [1.0]), array(MZ_ARRAY, [1.0]),
                                                   array(INTENSITY_ARRAY, [1.0])])],
}


def write(name, text, directory=HERE):
    (directory / name).write_bytes(text.encode("ascii"))


def small_document(spectra, head='<?xml version="1.0" encoding="ISO-8859-1"?>\n'):
    """A document with one instrument configuration: the fuzzer's seeds stay
    under its 4096-byte inputs."""
    return (head + '<mzML xmlns="http://psi.hupo.org/ms/mzml" version="1.1.0">' + GROUPS
            + '<instrumentConfigurationList count="1"><instrumentConfiguration id="ic"><componentList count="1">'
            + '<analyzer order="1">' + cv(("MS:1000484", "orbitrap")) + '</analyzer></componentList>'
            + '</instrumentConfiguration></instrumentConfigurationList>'
            + '<run id="run" defaultInstrumentConfigurationRef="ic">'
            + f'<spectrumList count="{len(spectra)}">' + "".join(spectra) + '</spectrumList></run></mzML>\n')


def write_fuzz_seeds():
    seeds = HERE.parents[1].parent / "fuzz" / "corpus" / "fuzz_mzml"
    seeds.mkdir(parents=True, exist_ok=True)
    zlib_arrays = [array(MZ_ARRAY, [100.5, 200.25], FLOAT64, ZLIB), array(INTENSITY_ARRAY, [1.0, 2.0], FLOAT32, ZLIB)]
    documents = {
        "ms2_zlib_itms": [spectrum("scan=1", scan_filter="ITMS + c NSI d Full ms2", arrays=zlib_arrays,
                                   precursor=(445.25, [2], [3], 10.0))],
        "ms1_and_ms2_minutes": [spectrum("scan=1", level=1, profile=True, precursor=None),
                                spectrum("scan=2", rt=(1.5, MINUTE), configuration="ic",
                                         spectrum_filter="FTMS + p NSI Full ms2")],
        "parameter_group": [spectrum("index=3", arrays=[array(MZ_ARRAY, [400.0], FLOAT64, ZLIB, group="float64_zlib"),
                                                        array(INTENSITY_ARRAY, [5.0], FLOAT64, ZLIB,
                                                              group="float64_zlib")])],
        "empty_arrays": [spectrum("scan=4", arrays=[array(MZ_ARRAY, [], FLOAT64, ZLIB, text=""),
                                                    array(INTENSITY_ARRAY, [], FLOAT32, NO_COMPRESSION, text="")])],
        "profile_ms2": [spectrum("scan=5", profile=True)],
        "numpress": [spectrum("scan=6", arrays=[array(MZ_ARRAY, [1.0], params=[cv(FLOAT64), cv(NUMPRESS)]),
                                                array(INTENSITY_ARRAY, [1.0])])],
        "wrapped_base64": [spectrum("scan=7", arrays=[
            array(MZ_ARRAY, [1.0, 2.0], text=wrapped(encode([1.0, 2.0], FLOAT64, NO_COMPRESSION), 6)),
            array(INTENSITY_ARRAY, [1.0, 2.0], FLOAT32)])],
    }
    for name, spectra in documents.items():
        write(name, small_document(spectra), seeds)
    (seeds / "prolog").write_bytes(b'\xef\xbb\xbf<?xml version="1.0"?><!-- c --><?pi x?>'
                                   b'<indexedmzML><mzML/><indexList count="0"/></indexedmzML>\n')
    truncated = small_document(documents["ms2_zlib_itms"])
    write("truncated", truncated[:truncated.index("<binary>") + 20], seeds)
    write_hostile_seeds(seeds)


def write_hostile_seeds(seeds):
    """Inputs that once misled or exhausted the reader. The fuzz target
    inflates gzip input as the program does, so that the two large ones, a
    zlib array of 1 GiB for a spectrum of 2 values and a 12 MB attribute,
    stay small seeds; run.sh replays every seed whole under its limits."""
    nan = float("nan")
    documents = {
        "nan_mz": [spectrum("scan=1", arrays=[array(MZ_ARRAY, [100.5, nan]), array(INTENSITY_ARRAY, [1.0, 2.0])])],
        "inf_intensity": [spectrum("scan=1", arrays=[array(MZ_ARRAY, [100.5, 200.0]),
                                                     array(INTENSITY_ARRAY, [float("inf"), 2.0])])],
        "huge_precursor_and_time": [spectrum("scan=1", rt=("1e308", MINUTE), precursor=("1e308", [2], [], None))],
        "duplicate_id": [spectrum("scan=1"), spectrum("scan=1")],
        "no_ms_level": [spectrum("scan=1", level=None), spectrum("uv=1", level=None, precursor=None)],
        "wrong_array_length": [spectrum("scan=1").replace('defaultArrayLength="2"', 'defaultArrayLength="3"')],
    }
    for name, spectra in documents.items():
        write(name, small_document(spectra), seeds)
    packer = zlib.compressobj(9)
    packed = b"".join(packer.compress(bytes(1 << 20)) for _ in range(1024)) + packer.flush()
    bomb = array(INTENSITY_ARRAY, [], FLOAT64, ZLIB, text=base64.b64encode(packed).decode("ascii"))
    bomb_document = small_document([spectrum("scan=1", arrays=[array(MZ_ARRAY, [100.5, 200.0]), bomb])])
    (seeds / "zlib_bomb.gz").write_bytes(gzip.compress(bomb_document.encode("ascii"), 9, mtime=0))
    long_attribute = small_document([spectrum("scan=1")]).replace('<run id="run"', '<run id="' + "r" * 12_000_000 + '"')
    (seeds / "long_attribute.gz").write_bytes(gzip.compress(long_attribute.encode("ascii"), 9, mtime=0))


def main():
    encodings = document(ENCODINGS)
    write("encodings.mzML", encodings)
    # mtime 0 keeps the file the same from one run to the next.
    (HERE / "encodings.mzML.gz").write_bytes(gzip.compress(encodings.encode("ascii"), mtime=0))
    for name, spectra in BAD.items():
        write(name, document(spectra))
    good = document([spectrum(ONE)])
    # Cut inside the first spectrum's m/z array.
    write("truncated.mzML", good[:good.index("<binary>") + 12])
    compressed = gzip.compress(good.encode("ascii"), mtime=0)
    (HERE / "truncated_stream.mzML.gz").write_bytes(compressed[:len(compressed) // 2])
    # Only the gzip trailer (CRC and length) missing: the XML itself is whole.
    (HERE / "truncated_trailer.mzML.gz").write_bytes(compressed[:-8])
    write("empty.mzML", "")
    write_fuzz_seeds()


if __name__ == "__main__":
    main()
