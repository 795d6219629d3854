"""Every PDF of the shared corpus opens without a crash, a hang, a stray
exception, excessive memory or output.

Each file runs in a forked child, so one crash or hang costs only that file;
the child's peak memory comes from wait4 and its output from its own
descriptors 1 and 2.
"""
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

import inkra
from conftest import CORPUS

pytestmark = pytest.mark.skipif(not CORPUS.is_dir(), reason="shared corpus not present")

TIME_LIMIT = 20.0  # seconds per file
MEMORY_LIMIT = 2 << 30  # bytes of peak resident memory per file
# A child still running this long is killed as hung: six times what the
# slowest file's reader needs alone on an idle machine (READER_SLOW), since
# a loaded one (parallel builds, the sanitizers) stretches that fourfold.
HARD_STOP = 300.0
WORKERS = 2

# Files that the PDF object reader itself needs longer than the limit to
# load (or to give up on), measured with nothing of ours involved; they are
# held to HARD_STOP instead and listed in the test output.
READER_SLOW = {
    "damaged/qpdf__fuzz-69977a.pdf",  # qpdf alone: about 18 s to load
    "damaged/qpdf__fuzz-69977d.pdf",  # qpdf alone: about 44 s, then fails
}

ALLOWED = (FileNotFoundError, PermissionError, OSError, inkra.InkraError, IndexError)


def corpus_files():
    """Every PDF of the corpus, the reader-slow ones first so that they
    overlap with the rest."""
    files = sorted(p for p in CORPUS.rglob("*") if p.is_file() and p.suffix.lower() == ".pdf")
    return sorted(files, key=lambda p: p.relative_to(CORPUS).as_posix() not in READER_SLOW)


def run_child(path, result_path):
    """In the forked child: open one document and record what happened."""
    sink, name = tempfile.mkstemp()
    os.unlink(name)
    os.dup2(sink, 1)
    os.dup2(sink, 2)
    resource.setrlimit(resource.RLIMIT_AS, (2 * MEMORY_LIMIT, 2 * MEMORY_LIMIT))
    outcome = {"raised": None, "allowed": True}
    start = time.perf_counter()
    try:
        inkra.Document(str(path))
    except BaseException as e:  # noqa: BLE001 - every kind is recorded
        outcome["raised"] = f"{type(e).__name__}: {e}"[:300]
        outcome["allowed"] = isinstance(e, ALLOWED)
    outcome["seconds"] = time.perf_counter() - start
    outcome["printed"] = os.fstat(sink).st_size
    with open(result_path, "w") as f:
        json.dump(outcome, f)
    os._exit(0)


def run_corpus(files, tmp):
    results = {}
    pending = list(enumerate(files))
    running = {}  # pid -> (index, path, started)
    sys.stdout.flush()
    sys.stderr.flush()
    while pending or running:
        while pending and len(running) < WORKERS:
            i, path = pending.pop(0)
            pid = os.fork()
            if pid == 0:
                try:
                    run_child(path, tmp / f"{i}.json")
                finally:
                    os._exit(3)
            running[pid] = (i, path, time.monotonic())
        time.sleep(0.005)
        for pid, (i, path, started) in list(running.items()):
            done, status, usage = os.wait4(pid, os.WNOHANG)
            if done == 0:
                if time.monotonic() - started > HARD_STOP:
                    os.kill(pid, signal.SIGKILL)
                continue
            del running[pid]
            result_file = tmp / f"{i}.json"
            r = json.loads(result_file.read_text()) if result_file.exists() else {}
            r["status"] = status
            r["peak_bytes"] = usage.ru_maxrss * 1024
            r["wall"] = time.monotonic() - started
            results[path] = r
    return results


def test_every_corpus_file_opens_soundly(tmp_path):
    files = corpus_files()
    assert files, "corpus directory holds no PDF"
    results = run_corpus(files, tmp_path)
    faults, slow = [], []
    for path, r in sorted(results.items()):
        rel = path.relative_to(CORPUS).as_posix()
        limit = HARD_STOP if rel in READER_SLOW else TIME_LIMIT
        if os.WIFSIGNALED(r["status"]):
            faults.append(f"{rel}: killed by signal {os.WTERMSIG(r['status'])} after {r['wall']:.1f} s")
            continue
        if "seconds" not in r:
            faults.append(f"{rel}: child ended without a result (status {r['status']})")
            continue
        if not r["allowed"]:
            faults.append(f"{rel}: raised {r['raised']}")
        if r["seconds"] > limit:
            faults.append(f"{rel}: took {r['seconds']:.1f} s")
        if r["peak_bytes"] > MEMORY_LIMIT:
            faults.append(f"{rel}: peak memory {r['peak_bytes'] / 2**20:.0f} MiB")
        if r["printed"]:
            faults.append(f"{rel}: printed {r['printed']} bytes")
        if r["seconds"] > 2:
            slow.append(f"{rel}: {r['seconds']:.1f} s, {r['peak_bytes'] / 2**20:.0f} MiB")
    assert len(results) == len(files)
    if slow:
        print("slowest files:\n  " + "\n  ".join(slow))
    assert not faults, "\n".join(faults)


def test_resource_readers_over_every_page():
    """The four resource readers on every page, through the C++ driver."""
    build = os.environ.get("INKRA_BUILD_DIR")
    driver = Path(build) / "inkra_read_corpus" if build else None
    if not driver or not driver.exists():
        pytest.skip("inkra_read_corpus not built (configure with -DINKRA_TESTS=ON)")
    files = corpus_files()
    slow = [str(p) for p in files if p.relative_to(CORPUS).as_posix() in READER_SLOW]
    rest = [str(p) for p in files if p.relative_to(CORPUS).as_posix() not in READER_SLOW]
    procs = [
        subprocess.Popen([str(driver), *part], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for part in (slow, rest)
        if part
    ]
    lines = []
    for p in procs:
        out, err = p.communicate(timeout=30 * 60)
        assert err == ""
        lines += out.splitlines()
    assert len(lines) == len(files)
    faults = []
    for line in lines:
        path, status, seconds, peak_mib, *_ = line.split("\t")
        rel = Path(path).relative_to(CORPUS).as_posix()
        if status in ("ok", "unopenable"):
            continue
        if status == "timeout" and rel in READER_SLOW:
            continue  # the reader's own load, see READER_SLOW
        faults.append(f"{rel}: {status} after {seconds} s, {peak_mib} MiB")
    assert not faults, "\n".join(faults)


# Damaged files that failed whole or lost pages, with what they give now:
# (file, pages, a text the document's text starts with, words some page's
# first reason holds).
RECOVERED = [
    ("damaged/qpdf__content-stream-errors.pdf", 4, "Potato\n\nPotato\n\nPotato\n\nPotato", "syntax error"),
    ("damaged/qpdf__eof-in-inline-image.pdf", 1, "Potato", "syntax error"),
    ("damaged/qpdf__pages-loop.pdf", 1, "Potato", None),
    ("damaged/pymupdf__test_4942.pdf", 1, "WHITE PAPER", None),
    ("damaged/pdfjs__Pages-tree-refs.pdf", 1, "", None),
    ("damaged/pdfjs__poppler-90-0-fuzzed.pdf", 16, "", "could not read content stream"),
    ("damaged/qpdf__fuzz-69977e.pdf", 9, "", "could not read content stream"),
    ("damaged/qpdf__bad-data.pdf", 1, "", "could not read content stream"),
    ("damaged/pdfminer__patchelf.pdf", 1, "", "could not read content stream"),
]


@pytest.mark.parametrize("name, pages, text, reason", RECOVERED, ids=[r[0] for r in RECOVERED])
def test_damaged_files_keep_what_can_be_read(name, pages, text, reason):
    path = CORPUS / name
    if not path.exists():
        pytest.skip(f"{name} not in the corpus")
    doc = inkra.Document(path)
    assert len(doc) == pages
    assert doc.text.startswith(text)
    if reason:
        assert any(p.reasons and reason in p.reasons[0] for p in doc), [p.reasons for p in doc]



def test_bidi_sample_reads_in_logical_order():
    # Dates, brackets and guillemets around Arabic words, and an English
    # line quoting one: each in the order it was written, nothing turned.
    path = CORPUS / "rtl" / "pdfbox__BidiSample.pdf"
    if not path.exists():
        pytest.skip("pdfbox__BidiSample.pdf not in the corpus")
    lines = [line.text for page in inkra.Document(path) for line in page.lines]
    for want in ["14 april 1434", "١٤ إبريل ١٤٣٤", "١٤-إبريل-١٤٣٤", "(يناير)", "«إختبار ذاتي»",
                 "A line with an Arabic العربية word embedded."]:
        assert want in lines


@pytest.mark.parametrize("name", ["habibi", "habibi-oneline-cmap", "habibi-rotated"])
def test_run_on_one_glyph_maps_read_from_the_font(name):
    # WeasyPrint's map puts the whole word on one glyph and nothing on the
    # others; the letters come from the embedded font instead, and the
    # fatha stays on hah although the line has more Latin letters.
    path = CORPUS / "rtl" / f"pysamplefiles__{name}.pdf"
    if not path.exists():
        pytest.skip(f"{path.name} not in the corpus")
    pages = list(inkra.Document(path))
    assert pages
    for page in pages:
        assert page.verdict == "ok"
        assert sorted(page.text.split()) == ["habibi", "\u062d\u064e\u0628\u064a\u0628\u064a"]
