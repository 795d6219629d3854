"""Extract a large collection of PDFs on a Dask cluster, one JSON line per file.

    python examples/dask_batch.py archive/ -o results.jsonl
    python examples/dask_batch.py archive/ -o results.jsonl --scheduler tcp://SCHEDULER:8786

Without --scheduler it starts a cluster of local worker processes. With one,
every worker must have inkra installed (`pip install inkra`) and see the
files at the same paths (a shared file system), or pass --send-bytes to ship
each file's bytes from here instead.

Each result line holds the file, its page count, the pages needing OCR, the
confidence, the metadata and the text of every page, or the error that file
met; lines come in the order the files finish. A worker keeps a document only
while it turns it into that small record, and at most --in-flight files are
out at once, so neither the workers nor this client hold the collection in
memory.
"""

from __future__ import annotations

import argparse
import itertools
import json
import sys
from pathlib import Path
from typing import Any, Iterator, Union

from dask.distributed import Client, LocalCluster, as_completed

import inkra


def extract_record(name: str, source: Union[str, bytes], password: str | None = None) -> dict[str, Any]:
    """One file's result; runs on a worker. The Document dies when this returns."""
    try:
        doc = inkra.Document(source, password=password)
    except Exception as e:  # a broken file is a result too, not a lost task
        return {"file": name, "error": f"{type(e).__name__}: {e}"}
    return {
        "file": name,
        "page_count": len(doc),
        "pages_needing_ocr": doc.pages_needing_ocr,
        "confidence": doc.confidence,
        "metadata": doc.metadata,
        "pages": [
            {"page": p.number, "label": p.label, "verdict": p.verdict, "confidence": p.confidence, "text": p.text}
            for p in doc
        ],
    }


def pdf_files(paths: list[str]) -> Iterator[Path]:
    for arg in paths:
        path = Path(arg)
        if path.is_dir():
            yield from sorted(p for p in path.rglob("*") if p.suffix.lower() == ".pdf" and p.is_file())
        else:
            yield path


def run(client: Client, files: list[Path], out: Any, *, send_bytes: bool = False, in_flight: int = 64,
        password: str | None = None) -> int:
    """Writes one JSON line per file to `out`; returns how many failed."""
    todo = iter(files)

    def submit(path: Path) -> Any:
        source: Union[str, bytes] = path.read_bytes() if send_bytes else str(path.resolve())
        # pure=False: two files with the same bytes are still two results.
        return client.submit(extract_record, str(path), source, password, pure=False)

    running = as_completed([submit(p) for p in itertools.islice(todo, in_flight)])
    failed = 0
    for future in running:
        record = future.result()
        future.release()
        failed += "error" in record
        out.write(json.dumps(record, ensure_ascii=False) + "\n")
        next_path = next(todo, None)
        if next_path is not None:
            running.add(submit(next_path))
    return failed


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("inputs", nargs="+", help="PDF files or directories")
    p.add_argument("-o", "--output", required=True, help="the JSONL file to write")
    p.add_argument("--scheduler", help="address of a running scheduler, e.g. tcp://SCHEDULER:8786")
    p.add_argument("--workers", type=int, default=2, help="local worker processes without --scheduler")
    p.add_argument("--send-bytes", action="store_true", help="ship each file's bytes to the workers")
    p.add_argument("--in-flight", type=int, default=64, help="files submitted but not yet written")
    p.add_argument("--password", help="for encrypted files")
    args = p.parse_args(argv)

    files = list(pdf_files(args.inputs))
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        # Extraction releases the interpreter lock, but one process per core
        # keeps a crash in one file from taking the others down with it.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address=None)
        client = Client(cluster)
    try:
        with open(args.output, "w", encoding="utf-8") as out:
            failed = run(client, files, out, send_bytes=args.send_bytes, in_flight=args.in_flight,
                         password=args.password)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print(f"{len(files) - failed} extracted, {failed} failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
