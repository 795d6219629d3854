"""The ``inkra`` command: PDF files in; text, Markdown, HTML, JSON or verdicts out."""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import sys
import threading
from dataclasses import dataclass, field
from pathlib import Path
from typing import IO, Callable, Iterator, Sequence

import inkra

EXTENSIONS = {
    "text": ".txt",
    "markdown": ".md",
    "html": ".html",
    "json": ".json",
    "jsonl": ".jsonl",
    "verdicts": ".tsv",
}

EPILOG = """\
examples:
  inkra report.pdf                          print the text
  inkra -f markdown report.pdf -o report.md
  inkra -f markdown --images img report.pdf -o report.md
                                            Markdown that links the images it wrote
  inkra --pages 1-3,7 --password s3cret letter.pdf
  inkra --verdicts scans/                   which pages need OCR, and why
  inkra -f jsonl --jobs 4 archive/ > pages.jsonl
                                            one JSON object per page, for pipelines
  inkra -f json archive/ -o out/            one .json per PDF, the tree mirrored

Several inputs (or a directory, searched recursively for *.pdf) go to
standard output one after another, each headed "==> FILE <==" (text and
Markdown), or into the directory -o names. A file that fails is reported on
standard error and the others go on.

exit status: 0 when every file was extracted, 1 when any failed, 2 for a
command line that makes no sense.
"""


def parse_pages(ranges: str) -> list[int]:
    """``1-3,7`` as ``[1, 2, 3, 7]``."""
    pages: list[int] = []
    for part in ranges.split(","):
        part = part.strip()
        first, dash, last = part.partition("-")
        try:
            lo = int(first)
            hi = int(last) if dash else lo
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a page range: {part!r} (write 1-3,7)") from None
        if lo < 1 or hi < lo:
            raise argparse.ArgumentTypeError(f"not a page range: {part!r} (pages count from 1)")
        pages.extend(range(lo, hi + 1))
    return pages


def positive(text: str) -> int:
    try:
        n = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if n < 0:
        raise argparse.ArgumentTypeError("must be 0 (one per processor) or more")
    return n or (os.cpu_count() or 1)


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="inkra",
        description="Extract the text of PDF files, above all Arabic (right-to-left) ones, without OCR.",
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument("inputs", nargs="+", metavar="FILE", help="PDF files, or directories to search for them")
    p.add_argument("-f", "--format", choices=["text", "markdown", "html", "json", "jsonl"], default="text",
                   help="what to write (default: text); jsonl is one JSON object per page")
    p.add_argument("--pages", type=parse_pages, metavar="RANGES",
                   help="only these pages, e.g. 1-3,7; the others are not read")
    p.add_argument("--password", help="the user or owner password of encrypted files")
    p.add_argument("--images", type=Path, metavar="DIR",
                   help="write every image to DIR, never overwriting a file; Markdown links to them")
    p.add_argument("--verdicts", action="store_true",
                   help="instead of the content, one line per page: number, verdict, confidence, reasons")
    p.add_argument("-o", "--output", type=Path, metavar="OUT",
                   help="a file, or a directory when there are several inputs (default: standard output)")
    p.add_argument("-j", "--jobs", type=positive, default=1, metavar="N",
                   help="extract N files at once (0: one per processor; default 1)")
    p.add_argument("--version", action="version", version=f"%(prog)s {inkra.__version__}")
    return p


@dataclass
class Job:
    source: Path
    output: Path | None  # None: standard output
    label: str           # how the file is named in messages and headers


@dataclass
class Settings:
    kind: str
    pages: list[int] | None
    password: str | None
    images: Path | None
    several: bool
    image_lock: threading.Lock = field(default_factory=threading.Lock)


def find_inputs(args: Sequence[str]) -> Iterator[tuple[Path, Path]]:
    """Each input file with the path its output is named after."""
    for arg in args:
        path = Path(arg)
        if path.is_dir():
            for found in sorted(path.rglob("*")):
                if found.suffix.lower() == ".pdf" and found.is_file():
                    yield found, found.relative_to(path)
        else:
            yield path, Path(path.name)


def plan(opts: argparse.Namespace, kind: str) -> tuple[list[Job], bool]:
    found = list(find_inputs(opts.inputs))
    several = len(found) > 1 or any(Path(a).is_dir() for a in opts.inputs)
    jobs: list[Job] = []
    taken: set[Path] = set()
    for source, named in found:
        output: Path | None = None
        if opts.output is not None and str(opts.output) != "-":
            if several or opts.output.is_dir():
                output = opts.output / named.with_suffix(EXTENSIONS[kind])
                stem, n = output.with_suffix(""), 2
                while output in taken:  # two inputs of one name
                    output = Path(f"{stem}-{n}{EXTENSIONS[kind]}")
                    n += 1
                taken.add(output)
            else:
                output = opts.output
        jobs.append(Job(source, output, str(source)))
    return jobs, several


def create_exclusive(directory: Path, name: str, data: bytes) -> Path:
    """Writes `data` under `name` in `directory`, or under name-1, name-2, ...
    when a file of that name exists; never replaces one."""
    stem, dot, ext = name.rpartition(".")
    if not dot:
        stem, ext = name, ""
    n = 0
    while True:
        candidate = directory / (name if n == 0 else f"{stem}-{n}{dot}{ext}")
        try:
            with open(candidate, "xb") as f:
                f.write(data)
            return candidate
        except FileExistsError:
            n += 1


def write_images(doc: inkra.Document, job: Job, settings: Settings) -> dict[inkra.ImageBlock, str]:
    """Every decoded image written to the images directory; each one's link
    from where the output goes."""
    assert settings.images is not None
    settings.images.mkdir(parents=True, exist_ok=True)
    base = (job.output.parent if job.output is not None else Path.cwd()).resolve()
    links: dict[inkra.ImageBlock, str] = {}
    for page in doc:
        for image in page.images:
            data = image.data
            if data is None or image.file_name is None:
                continue
            name = f"{job.source.stem}-p{page.number}-{image.file_name}"
            with settings.image_lock:  # two jobs may want one name
                written = create_exclusive(settings.images, name, data)
            links[image] = Path(os.path.relpath(written.resolve(), base)).as_posix()
    return links


def verdict_lines(doc: inkra.Document, job: Job, settings: Settings) -> str:
    prefix = f"{job.label}\t" if settings.several and job.output is None else ""
    return "".join(
        f"{prefix}{p.number}\t{p.verdict}\t{p.confidence:.2f}\t{'; '.join(p.reasons)}\n" for p in doc
    )


def jsonl_lines(doc: inkra.Document, job: Job) -> str:
    out = []
    for p in doc:
        record = {
            "file": job.label,
            "page": p.number,
            "label": p.label,
            "width": p.width,
            "height": p.height,
            "verdict": p.verdict,
            "confidence": p.confidence,
            "reasons": p.reasons,
            "text": p.text,
        }
        out.append(json.dumps(record, ensure_ascii=False) + "\n")
    return "".join(out)


def render(job: Job, settings: Settings) -> str:
    """The job's whole output; the document is dropped when this returns."""
    doc = inkra.Document(job.source, password=settings.password, pages=settings.pages)
    links = write_images(doc, job, settings) if settings.images is not None else {}
    kind = settings.kind
    if kind == "verdicts":
        return verdict_lines(doc, job, settings)
    if kind == "jsonl":
        return jsonl_lines(doc, job)
    if kind == "json":
        return doc.to_json() + "\n"
    if kind == "html":
        return doc.to_html(title=doc.metadata["title"] or job.source.stem)
    text = doc.to_markdown(image_links=links) if kind == "markdown" else doc.text
    return text if text.endswith("\n") or not text else text + "\n"


def run_job(job: Job, settings: Settings) -> str | None:
    """Writes a job with a file of its own and returns None; returns the
    output meant for standard output."""
    out = render(job, settings)
    if job.output is None:
        return out
    job.output.parent.mkdir(parents=True, exist_ok=True)
    job.output.write_text(out, encoding="utf-8")
    return None


def progress(total: int) -> tuple[Callable[[], None], Callable[[str], None], Callable[[], None]]:
    """A bar on standard error when it is a terminal; silence otherwise."""
    def say(message: str) -> None:
        print(message, file=sys.stderr)

    if total > 1 and sys.stderr.isatty():
        try:
            from tqdm import tqdm  # type: ignore[import-untyped,unused-ignore]
        except ImportError:
            pass
        else:
            bar = tqdm(total=total, unit="file", file=sys.stderr)
            return bar.update, lambda m: bar.write(m, file=sys.stderr), bar.close
    return lambda: None, say, lambda: None


def main(argv: Sequence[str] | None = None) -> int:
    p = parser()
    opts = p.parse_args(argv)
    kind = "verdicts" if opts.verdicts else opts.format
    jobs, several = plan(opts, kind)
    to_stdout = any(j.output is None for j in jobs)
    if several and to_stdout and kind in ("json", "html"):
        p.error(f"several inputs in {kind} need -o DIR (or use -f jsonl)")
    settings = Settings(kind, opts.pages, opts.password, opts.images, several)
    stdout: IO[bytes] = sys.stdout.buffer

    def emit(job: Job, out: str) -> None:
        if several and kind in ("text", "markdown"):
            out = f"==> {job.label} <==\n{out}\n"
        stdout.write(out.encode("utf-8"))
        stdout.flush()

    advance, say, close = progress(len(jobs))
    failed = 0
    pending: dict[int, str | None] = {}
    next_to_emit = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        futures = {pool.submit(run_job, job, settings): i for i, job in enumerate(jobs)}
        try:
            for future in concurrent.futures.as_completed(futures):
                i = futures[future]
                try:
                    pending[i] = future.result()
                except Exception as e:  # one file's failure is reported, the run goes on
                    failed += 1
                    pending[i] = None
                    say(f"inkra: {jobs[i].label}: {e}")
                advance()
                # Standard output keeps the order of the inputs.
                while next_to_emit in pending:
                    out = pending.pop(next_to_emit)
                    if out is not None:
                        emit(jobs[next_to_emit], out)
                    next_to_emit += 1
        except KeyboardInterrupt:
            for f in futures:
                f.cancel()
            raise
        finally:
            close()
    if not jobs:
        say("inkra: no PDF files found")
        return 1
    return 1 if failed else 0
