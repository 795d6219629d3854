"""The wheel `make wheel` builds installs into a fresh virtual environment
and works with the build's -dev packages and the system's copies of the
libraries it bundles hidden, giving exactly what the build tree gives.

`make test` passes the wheel in INKRA_WHEEL."""

import json
import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import inkra
from conftest import ROOT

WHEEL = os.environ.get("INKRA_WHEEL")
pytestmark = pytest.mark.skipif(not WHEEL, reason="no wheel given (make test builds one and sets INKRA_WHEEL)")

LIBDIRS = [Path("/usr/lib/x86_64-linux-gnu"), Path("/usr/lib/aarch64-linux-gnu"), Path("/usr/local/lib")]
# The system's copies of what the wheel bundles: they must not be needed.
HIDDEN = ("libqpdf.so*", "libicu*.so*", "libpng16.so*", "libjpeg.so*", "libgnutls.so*", "libnettle.so*")
FIXTURES = sorted((ROOT / "tests" / "data").glob("*/*.pdf")) + [ROOT / "examples" / "arabic.pdf"]

PROBE = """
import json, sys, inkra
print(json.dumps({"version": inkra.__version__, "file": inkra.__file__,
                  "json": {p: inkra.Document(p).to_json() for p in sys.argv[1:]}}))
"""


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    path = tmp_path_factory.mktemp("wheel") / "venv"
    subprocess.run([sys.executable, "-m", "venv", path], check=True)
    subprocess.run([path / "bin" / "python", "-m", "pip", "install", "-q", WHEEL], check=True)
    return path


def hidden_run(args, **kw):
    """Runs `args` in a mount namespace where the -dev headers and the
    system's copies of the bundled libraries are gone, when this machine
    lets us make one (root); as it is otherwise."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return subprocess.run(args, capture_output=True, text=True, **kw)
    masks = [str(f) for d in LIBDIRS if d.is_dir() for pattern in HIDDEN for f in d.glob(pattern)]
    cmd = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
           'mount -t tmpfs none /usr/include && for f in $INKRA_MASKS; do mount --bind /dev/null "$f"; done && exec "$@"',
           "sh", *map(str, args)]
    env = {**kw.pop("env", os.environ), "INKRA_MASKS": " ".join(masks)}
    return subprocess.run(cmd, capture_output=True, text=True, env=env, **kw)


def test_wheel_is_manylinux_small_and_complete():
    name = Path(WHEEL).name
    assert "-manylinux_" in name, name
    assert Path(WHEEL).stat().st_size < 8 << 20
    with zipfile.ZipFile(WHEEL) as z:
        names = z.namelist()
        sizes = {n: z.getinfo(n).file_size for n in names}
        metadata = z.read(next(n for n in names if n.endswith(".dist-info/METADATA"))).decode()
    for shipped in ("inkra/__init__.py", "inkra/__init__.pyi", "inkra/py.typed", "inkra/cli.py",
                    "inkra/document.schema.json"):
        assert shipped in names
    assert any(n.endswith("/licenses/LICENSE") for n in names)
    assert "Project-URL: Source," in metadata and "License-Expression: MIT" in metadata
    # ICU's data cut down to what inkra loads: kilobytes, not 30 MB.
    [icudata] = [n for n in names if "libicudata" in n]
    assert sizes[icudata] < 200_000


def test_installed_wheel_works_without_the_build_libraries(venv):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "INKRA_BUILD_DIR")}
    text = hidden_run([venv / "bin" / "inkra", ROOT / "examples" / "arabic.pdf"], env=env)
    assert text.returncode == 0, text.stderr
    assert text.stdout == inkra.extract_text(ROOT / "examples" / "arabic.pdf") + "\n"

    probe = hidden_run([venv / "bin" / "python", "-c", PROBE, *map(str, FIXTURES)], env=env, cwd="/")
    assert probe.returncode == 0, probe.stderr
    got = json.loads(probe.stdout)
    assert got["file"].startswith(str(venv))
    assert got["version"] == inkra.__version__ != "0+unknown"
    # The trimmed ICU data normalises exactly as the whole of it does.
    for pdf in FIXTURES:
        assert got["json"][str(pdf)] == inkra.Document(pdf).to_json(), pdf.name


def test_module_needs_nothing_outside_the_wheel_but_the_c_library(venv):
    [module] = (venv / "lib").rglob("_inkra*.so")
    out = subprocess.run(["ldd", module], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if "=>" not in line:
            continue
        name, path = (s.strip() for s in line.split("=>", 1))
        if "inkra.libs" in path:
            continue
        assert name.split(".so")[0] in ("libc", "libm", "libstdc++", "libgcc_s", "libpthread", "libdl", "libz",
                                        "librt"), line
