"""inkra against PyMuPDF and pdftotext, whole documents, in one run.

    INKRA_BUILD_DIR=build/dev python3 bench/side_by_side.py [--runs N] [PDF ...]

Without PDFs it reads the TeX documentation that Debian's
texlive-lang-arabic and texlive-latex-recommended install, and a generated
Arabic book of about 300 pages (bench/make_arabic_book.py, made on first
use under build/bench/). Each tool runs in a process of its own, once to warm
up and then N times; the table gives the median time, pages per second, the
ratio to PyMuPDF's median and the process's peak resident memory. inkra runs
twice: with threads=1 and with its default, the process's shared workers.

What is timed: inkra, `Document(path).text`; PyMuPDF, `get_text()` over
every page; pdftotext, the command writing its text to a pipe.
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TEXLIVE_DOC = Path("/usr/share/doc/texlive-doc")
DEBIAN_DOCUMENTS = [
    ("Persian book, XeTeX (lshort-persian)", TEXLIVE_DOC / "latex/lshort-persian/lshort.pdf"),
    ("Arabic manual, pdfeTeX (arabi)", TEXLIVE_DOC / "latex/arabi/user_guide.pdf"),
    ("Latin manual, pdfTeX (KOMA-Script)", TEXLIVE_DOC / "latex/koma-script/scrguide-en.pdf"),
]
BOOK = ROOT / "build" / "bench" / "arabic-book.pdf"
TOOLS = ["inkra threads=1", "inkra", "PyMuPDF", "pdftotext"]
BASELINE = "PyMuPDF"


# ---- the worker: one tool, one document, in its own process ----

def accepts_threads(inkra) -> bool:
    """Whether this build of inkra takes `threads`: an older one refuses the
    argument itself (TypeError), a newer one only the bytes given."""
    try:
        inkra.Document(b"%PDF-1.4\n", threads=1)
    except TypeError:
        return False
    except Exception:
        return True
    return True


def extractor(tool: str):
    if tool.startswith("inkra"):
        build = os.environ.get("INKRA_BUILD_DIR")
        if build:
            sys.path.insert(0, str(Path(build).resolve()))
        import inkra

        # A build from before `threads` existed has one way only: measuring
        # it is how the figures before and after are compared.
        if not accepts_threads(inkra):
            return lambda path: inkra.Document(path).text
        threads = 1 if tool == "inkra threads=1" else None
        return lambda path: inkra.Document(path, threads=threads).text
    if tool == "PyMuPDF":
        import pymupdf

        def run(path):
            with pymupdf.open(path) as doc:
                return "".join(page.get_text() for page in doc)

        return run
    if tool == "pdftotext":
        return lambda path: subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], check=True,
                                           capture_output=True).stdout
    raise ValueError(tool)


def worker(tool: str, path: str, runs: int) -> None:
    extract = extractor(tool)
    extract(path)  # warm-up: caches, lazily made workers, the page cache
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        extract(path)
        times.append(time.perf_counter() - start)
    usage = resource.RUSAGE_CHILDREN if tool == "pdftotext" else resource.RUSAGE_SELF
    print(json.dumps({"times": times, "peak_kib": resource.getrusage(usage).ru_maxrss}))


# ---- the driver ----

def page_count(path: Path) -> int:
    out = subprocess.run(["pdfinfo", str(path)], check=True, capture_output=True, text=True).stdout
    return next(int(line.split()[1]) for line in out.splitlines() if line.startswith("Pages:"))


def measure(tool: str, path: Path, runs: int) -> dict:
    out = subprocess.run([sys.executable, __file__, "--worker", tool, str(path), "--runs", str(runs)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


def documents(paths: list[str]) -> list[tuple[str, Path]]:
    if paths:
        return [(Path(p).name, Path(p)) for p in paths]
    found = [(label, p) for label, p in DEBIAN_DOCUMENTS if p.exists()]
    for label, p in DEBIAN_DOCUMENTS:
        if not p.exists():
            print(f"missing {p}: apt-get install texlive-lang-arabic texlive-latex-recommended", file=sys.stderr)
    if not BOOK.exists():
        subprocess.run([sys.executable, str(ROOT / "bench" / "make_arabic_book.py"), str(BOOK)], check=True)
    return found + [("Arabic book, generated, XeTeX", BOOK)]


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("pdfs", nargs="*")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.worker, args.pdfs[0], args.runs)
        return
    tools = [t for t in TOOLS if t != "pdftotext" or shutil.which("pdftotext")]
    print(f"median of {args.runs} runs after a warm-up; {os.cpu_count()} cores")
    print(f"{'document':40} {'pages':>5}  {'tool':16} {'seconds':>8} {'pages/s':>8} {'× PyMuPDF':>9} {'peak MiB':>8}")
    for label, path in documents(args.pdfs):
        pages = page_count(path)
        results = {tool: measure(tool, path, args.runs) for tool in tools}
        base = statistics.median(results[BASELINE]["times"])
        for tool in tools:
            median = statistics.median(results[tool]["times"])
            print(f"{label[:40]:40} {pages:5d}  {tool:16} {median:8.3f} {pages / median:8.1f} "
                  f"{median / base:9.2f} {results[tool]['peak_kib'] / 1024:8.0f}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
