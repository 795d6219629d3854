"""The stubs: mypy in strict mode accepts the usage example and rejects
misuse, and stubtest finds the stubs and the compiled module in agreement."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import inkra

HERE = Path(__file__).resolve().parent
PACKAGE = Path(inkra.__file__).resolve().parent


def mypy(*args):
    # The package as installed or laid out in the build tree, stub and all.
    env = {**os.environ, "MYPYPATH": str(PACKAGE.parent), "PYTHONPATH": os.pathsep.join(sys.path)}
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, env=env, cwd=HERE)


def test_stub_and_marker_ship_with_the_package():
    assert (PACKAGE / "py.typed").is_file() and (PACKAGE / "__init__.pyi").is_file()


def test_strict_mypy_accepts_the_usage_example():
    r = mypy("mypy", "--strict", "--no-incremental", "typing/usage.py")
    assert r.returncode == 0, r.stdout + r.stderr


@pytest.mark.parametrize("code, complaint", [
    ("inkra.Document('a.pdf').page('1')", 'incompatible type "str"; expected "int"'),
    ("x: int = inkra.extract_text(b'')", 'expression has type "str", variable has type "int"'),
    ("inkra.Document('a.pdf', 'secret')", "Too many positional arguments"),
    ("inkra.Document('a.pdf').page(1).words[0].line.bbox[4]", "out of range"),
    ("inkra.Document('a.pdf').metadata['titel']", 'TypedDict "_Metadata" has no key "titel"'),
])
def test_strict_mypy_rejects_misuse(code, complaint):
    r = mypy("mypy", "--strict", "--no-incremental", "-c", f"import inkra\n{code}\n")
    assert r.returncode == 1 and complaint in r.stdout, r.stdout


def test_stubtest_finds_stub_and_module_in_agreement():
    r = mypy("mypy.stubtest", "inkra", "--allowlist", str(HERE / "typing" / "stubtest-allowlist"))
    assert r.returncode == 0, r.stdout + r.stderr
