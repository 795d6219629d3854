"""Dumps every test, corpus and accuracy PDF's text and JSON, so that two
builds' outputs can be compared byte for byte.

    INKRA_BUILD_DIR=build/dev python3 bench/identical.py OUT_DIR [--threads N]
    diff -r BEFORE_DIR AFTER_DIR

Each PDF gives OUT_DIR/<folder>/<relative path>.txt and .json; a file that
fails to open gives .error instead. Each file runs in a worker process with a
time limit, so that one slow or crashing file cannot stop the rest; a file
past the limit is written as .timeout and listed at the end.
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = {
    "tests": ROOT / "tests" / "data",
    "corpus": ROOT.parent / "shared" / "corpus",
    "accuracy": ROOT / "bench" / "accuracy" / "pdf",
}
LIMIT_SECONDS = 60


def _import_inkra():
    build = os.environ.get("INKRA_BUILD_DIR")
    if build:
        sys.path.insert(0, str(Path(build).resolve()))
    import inkra

    return inkra


def dump_one(pdf: str, target: str, threads) -> float:
    inkra = _import_inkra()
    start = time.perf_counter()
    kwargs = {} if threads is None else {"threads": threads}
    try:
        doc = inkra.Document(pdf, **kwargs)
        text, json_text = doc.text, doc.to_json()
    except Exception as e:  # a file inkra refuses is an output too
        Path(target + ".error").write_text(f"{type(e).__name__}: {e}\n", encoding="utf-8")
        return time.perf_counter() - start
    Path(target + ".txt").write_text(text, encoding="utf-8", errors="surrogatepass")
    Path(target + ".json").write_text(json_text, encoding="utf-8", errors="surrogatepass")
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("out", type=Path)
    parser.add_argument("--threads", type=int, default=None, help="passed to Document; default: not passed")
    args = parser.parse_args()

    jobs = []
    for folder, base in SOURCES.items():
        for pdf in sorted(base.rglob("*.pdf")):
            target = args.out / folder / pdf.relative_to(base)
            target.parent.mkdir(parents=True, exist_ok=True)
            jobs.append((str(pdf), str(target)))

    slow, total = [], 0.0
    ctx = multiprocessing.get_context("spawn")
    # One worker at a time, kept while it serves: the timing must not compete
    # with itself, and a worker that dies or hangs is replaced without losing
    # the others' files.
    pool = None
    for pdf, target in jobs:
        if pool is None:
            pool = concurrent.futures.ProcessPoolExecutor(1, mp_context=ctx)
        future = pool.submit(dump_one, pdf, target, args.threads)
        try:
            total += future.result(timeout=LIMIT_SECONDS)
            continue
        except concurrent.futures.TimeoutError:
            Path(target + ".timeout").write_text("", encoding="utf-8")
            slow.append(pdf)
        except Exception as e:
            Path(target + ".crash").write_text(f"{type(e).__name__}: {e}\n", encoding="utf-8")
        for process in list(pool._processes.values()):
            process.kill()
        pool.shutdown(wait=False, cancel_futures=True)
        pool = None
    if pool is not None:
        pool.shutdown()
    print(f"{len(jobs)} PDFs, {total:.1f} s inside inkra")
    for pdf in slow:
        print(f"over {LIMIT_SECONDS} s: {pdf}")


if __name__ == "__main__":
    main()
