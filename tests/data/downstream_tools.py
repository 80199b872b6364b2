#!/usr/bin/env python3
"""Prepares the tools the tests read score-search's outputs with, in the test-data cache.

- mzidentml_schema(cache): the mzIdentML 1.1.0 XSD, taken from Debian's
  openms-common package without installing it, checked by SHA-256;
- tools_python(cache): a venv with pinned mokapot, pandas, numpy, pyteomics,
  psims and lxml; a marker written last tells a ready venv from a half-made one;
- sage_python(cache): a venv of its own with Sage 0.4.6 (sagepy), the peer
  bench/open_benchmark.py runs; no test needs it.

Run as a script, it prepares the first two (the CTest fixture does, before the tests
that need them). Whatever cannot be prepared (no network, no apt) raises
Unavailable with the reason.
"""
import argparse
import contextlib
import fcntl
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fetch_real_data import default_cache, sha256_of  # noqa: E402

SCHEMA_PACKAGE = "openms-common"
SCHEMA_MEMBER = "usr/share/openms/SCHEMAS/mzIdentML1.1.0.xsd"
SCHEMA_SHA256 = "8d12337d8d5abd50a30a68ee540a8180b62a177ee0d8d99d2d0ba30932f6f513"
# pyteomics reads PSI formats through psims, and XML through lxml.
PYTHON_REQUIREMENTS = ["mokapot==0.10.0", "pandas<2.2", "numpy<2", "pyteomics==5.0.2", "psims==1.4.0", "lxml==6.2.1"]
# A venv apart, so that its numpy and pandas need not agree with mokapot's; sagepy asks only for a connector
# of 0.4.6 or later, so the connector is pinned here.
SAGE_REQUIREMENTS = ["sagepy==0.4.6", "sagepy-connector==0.4.6"]
READY_MARKER = "ready"


class Unavailable(Exception):
    """A tool that cannot be prepared on this machine, and why."""


def tools_directory(cache):
    directory = os.path.join(os.path.abspath(cache), "downstream-tools")
    os.makedirs(directory, exist_ok=True)
    return directory


@contextlib.contextmanager
def locked(cache):
    """One preparer at a time: tests that run in parallel share the cache."""
    with open(os.path.join(tools_directory(cache), ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def run(command, what, **options):
    try:
        return subprocess.run(command, check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)
    except FileNotFoundError:
        raise Unavailable(f"{what}: {command[0]} is not installed") from None
    except subprocess.CalledProcessError as error:
        reason = (error.stderr or error.stdout or "").strip().splitlines()[-3:]
        raise Unavailable(f"{what} failed (status {error.returncode}): {' / '.join(reason)}") from None


def is_root():
    return os.geteuid() == 0


def download_package(package, into):
    """The package's .deb, fetched by apt; the lists are refreshed once if apt knows no such package yet."""
    what = f"apt-get download {package}"
    if shutil.which("apt-get") is None:
        raise Unavailable(f"{what}: apt-get is not installed (a Debian system is needed)")
    try:
        run(["apt-get", "download", package], what, cwd=into)
    except Unavailable:
        if not is_root():
            raise
        run(["apt-get", "update"], "apt-get update")
        run(["apt-get", "download", package], what, cwd=into)
    debs = glob.glob(os.path.join(into, f"{package}_*.deb"))
    if len(debs) != 1:
        raise Unavailable(f"{what} saved {len(debs)} packages")
    return debs[0]


def mzidentml_schema(cache):
    """The path of the cached mzIdentML 1.1.0 schema, fetched and checked first if need be."""
    target = os.path.join(tools_directory(cache), "mzIdentML1.1.0.xsd")
    with locked(cache):
        if os.path.isfile(target) and sha256_of(target) == SCHEMA_SHA256:
            return target
        with tempfile.TemporaryDirectory(dir=tools_directory(cache)) as scratch:
            # apt's unprivileged downloader must be able to write here.
            os.chmod(scratch, 0o777)
            deb = download_package(SCHEMA_PACKAGE, scratch)
            extracted = os.path.join(scratch, "extracted")
            run(["dpkg-deb", "-x", deb, extracted], f"dpkg-deb -x {os.path.basename(deb)}")
            schema = os.path.join(extracted, SCHEMA_MEMBER)
            if not os.path.isfile(schema):
                raise Unavailable(f"{os.path.basename(deb)} holds no {SCHEMA_MEMBER}")
            actual = sha256_of(schema)
            if actual != SCHEMA_SHA256:
                raise Unavailable(f"{SCHEMA_MEMBER} has SHA-256 {actual}, expected {SCHEMA_SHA256}")
            partial = target + ".partial"
            shutil.copyfile(schema, partial)
            os.replace(partial, target)
    return target


def can_make_venv(interpreter):
    return subprocess.run([interpreter, "-c", "import ensurepip, venv"], capture_output=True).returncode == 0


def venv_interpreter():
    """This Python if it can make a venv, else Debian's once python3-venv is installed."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if os.path.isfile(candidate) and can_make_venv(candidate):
            return candidate
    if not is_root():
        raise Unavailable("python3 -m venv needs python3-venv: apt-get install python3-venv")
    run(["apt-get", "install", "-y", "--no-install-recommends", "python3-venv"], "apt-get install python3-venv",
        env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    if not can_make_venv("/usr/bin/python3"):
        raise Unavailable("python3 -m venv is still missing after installing python3-venv")
    return "/usr/bin/python3"


def cached_venv(cache, prefix, requirements, check):
    """The interpreter of a cached venv with requirements, made (or remade, if a run before was cut short) if
    need be; check is Python code that must run in it."""
    listed = "\n".join(requirements) + "\n"
    name = prefix + "-" + hashlib.sha256(listed.encode()).hexdigest()[:12]
    venv = os.path.join(tools_directory(cache), name)
    python = os.path.join(venv, "bin", "python")
    marker = os.path.join(venv, READY_MARKER)
    with locked(cache):
        if os.path.isfile(marker) and os.path.isfile(python):
            with open(marker) as file:
                if file.read() == listed:
                    return python
        shutil.rmtree(venv, ignore_errors=True)
        run([venv_interpreter(), "-m", "venv", venv], "python3 -m venv")
        run([python, "-m", "pip", "install", "--disable-pip-version-check", "--no-input", "--quiet",
             *requirements], "pip install " + " ".join(requirements))
        run([python, "-c", check], "importing the venv's packages")
        partial = marker + ".partial"
        with open(partial, "w") as file:
            file.write(listed)
        os.replace(partial, marker)
    return python


def tools_python(cache):
    """The interpreter of the venv the tests read outputs with."""
    return cached_venv(cache, "python", PYTHON_REQUIREMENTS, "import mokapot, pyteomics.mzid, lxml")


def sage_python(cache):
    """The interpreter of the venv with Sage's Python API."""
    return cached_venv(cache, "sage", SAGE_REQUIREMENTS, "from sagepy.core import Scorer, SageSearchConfiguration")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cache", default=default_cache(), help="cache directory (default %(default)s)")
    cache = parser.parse_args().cache
    try:
        print(f"downstream_tools: schema {mzidentml_schema(cache)}", flush=True)
        print(f"downstream_tools: python {tools_python(cache)}")
    except Unavailable as error:
        sys.exit(f"downstream_tools: {error}")


if __name__ == "__main__":
    main()
