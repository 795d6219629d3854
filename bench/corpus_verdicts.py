"""Writes every page's verdict over a directory of PDFs, one line per page,
so that two runs (before and after a change) can be diffed.

    INKRA_BUILD_DIR=build/dev python3 bench/corpus_verdicts.py DIR > out.tsv
    python3 bench/corpus_verdicts.py --diff before.tsv after.tsv

Each file runs in its own process with a time limit, so that a slow or
failing file costs only its own line; a file whose run crashed, timed out
or wrote anything beyond its result, or that has no page, gets one line with
"crash", "timeout", "printed" or "no pages" for its verdict. Columns: file, page, verdict, confidence, reasons
joined by " | ".
"""

import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

TIME_LIMIT = 120  # seconds per file
WORKERS = 2

CHILD = r"""
import json, sys
import inkra
out = []
try:
    doc = inkra.Document(sys.argv[1])
    for p in doc:
        out.append([p.number, p.verdict, round(p.confidence, 3), list(p.reasons)])
except Exception as e:
    out.append([0, "error", 0.0, [type(e).__name__]])
print(json.dumps(out))
"""


def run_one(root, path):
    env = dict(os.environ)
    build = env.get("INKRA_BUILD_DIR")
    if build:
        env["PYTHONPATH"] = os.path.abspath(build) + os.pathsep + env.get("PYTHONPATH", "")
    name = path.relative_to(root).as_posix()
    try:
        r = subprocess.run([sys.executable, "-c", CHILD, str(path)], capture_output=True, text=True,
                           timeout=TIME_LIMIT, env=env)
        if r.returncode != 0 or not r.stdout.strip():
            pages = [[0, "crash", 0.0, []]]
        elif r.stderr.strip() or len(r.stdout.strip().splitlines()) != 1:
            pages = [[0, "printed", 0.0, []]]  # the library wrote to the console
        else:
            pages = json.loads(r.stdout) or [[0, "no pages", 0.0, []]]
    except subprocess.TimeoutExpired:
        pages = [[0, "timeout", 0.0, []]]
    return [f"{name}\t{n}\t{v}\t{c}\t{' | '.join(rs)}" for n, v, c, rs in pages]


def list_verdicts(root):
    root = Path(root)
    files = sorted(p for p in root.rglob("*") if p.is_file() and p.suffix.lower() == ".pdf")
    with ThreadPoolExecutor(WORKERS) as pool:
        for lines in pool.map(lambda p: run_one(root, p), files):
            for line in lines:
                print(line, flush=True)


def read(path):
    rows = {}
    for line in Path(path).read_text().splitlines():
        f, n, v, c, rs = (line.split("\t") + [""] * 5)[:5]
        rows[(f, n)] = (v, c, rs)
    return rows


def diff(before, after):
    a, b = read(before), read(after)
    for key in sorted(set(a) | set(b)):
        old, new = a.get(key, ("-", "", "")), b.get(key, ("-", "", ""))
        if old[0] != new[0]:
            print(f"{key[0]}\t{key[1]}\t{old[0]} -> {new[0]}\t{old[1]} -> {new[1]}\t{old[2]}\t=>\t{new[2]}")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--diff":
        diff(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 2:
        list_verdicts(sys.argv[1])
    else:
        sys.exit(__doc__)
