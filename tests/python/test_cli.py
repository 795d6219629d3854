"""The command line, end to end: `python -m inkra` in a child process."""

import fcntl
import json
import os
import pty
import shutil
import struct
import subprocess
import sys
import termios
from pathlib import Path

import html5lib
import pytest

import inkra
from conftest import CORPUS, ROOT
from pdfbuilder import PdfBuilder
from test_api import arabic_pdf

E2E = ROOT / "tests" / "data" / "e2e"
PHOTO = ROOT / "tests" / "data" / "images" / "photo.pdf"
EXAMPLE = ROOT / "examples" / "arabic.pdf"
ENV = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}


def inkra_cli(*args, cwd=None, check=None):
    r = subprocess.run([sys.executable, "-m", "inkra", *map(str, args)], capture_output=True, text=True, env=ENV,
                       cwd=cwd)
    if check is not None:
        assert r.returncode == check, r.stderr
    return r


def scan_page(b):
    """A page that paints an image and no text: it needs OCR."""
    img = b.add_stream(b"\x80" * 64, "/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                       "/ColorSpace /DeviceGray /BitsPerComponent 8")
    return b.page(content=b"q 612 0 0 792 0 0 cm /Im0 Do Q", resources=f"<< /XObject << /Im0 {img} 0 R >> >>",
                  extra="/MediaBox [0 0 612 792]")


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    d = tmp_path_factory.mktemp("cli")
    three = arabic_pdf(d / "three.pdf")
    b = PdfBuilder()
    font, codes = b.unicode_font("abc ")
    b.page(content=b.show(codes, "abc", 72, 700), resources=f"<< /Font << /F1 {font} 0 R >> >>")
    scan_page(b)
    mixed = b.write(d / "mixed.pdf")
    broken = d / "broken.pdf"
    broken.write_bytes(b"%PDF-1.7 this is not a PDF")
    return {"three": three, "mixed": mixed, "broken": broken}


def test_help_has_examples_and_the_version():
    r = inkra_cli("--help", check=0)
    assert "examples:" in r.stdout and "inkra --verdicts scans/" in r.stdout and "exit status" in r.stdout
    for option in ("--format", "--pages", "--password", "--images", "--verdicts", "--output", "--jobs"):
        assert option in r.stdout
    assert inkra_cli("--version", check=0).stdout.strip() == f"inkra {inkra.__version__}"


@pytest.mark.parametrize("pdf", sorted(E2E.glob("*.pdf")) + [EXAMPLE], ids=lambda p: p.name)
def test_text_is_the_documents(pdf):
    r = inkra_cli(pdf, check=0)
    assert r.stdout == inkra.extract_text(pdf) + "\n" and r.stderr == ""


def test_every_format(files, tmp_path):
    doc = inkra.Document(files["three"])
    md = inkra_cli("-f", "markdown", files["three"], check=0).stdout
    assert md == doc.to_markdown()
    html = inkra_cli("--format", "html", files["three"], check=0).stdout
    html5lib.HTMLParser(strict=True).parse(html)
    assert "<title>three</title>" in html
    assert json.loads(inkra_cli("-f", "json", files["three"], check=0).stdout) == json.loads(doc.to_json())
    records = [json.loads(line) for line in inkra_cli("-f", "jsonl", files["three"], check=0).stdout.splitlines()]
    assert [(r["file"], r["page"], r["verdict"]) for r in records] == [(str(files["three"]), n, "ok") for n in (1, 2, 3)]
    assert [r["text"] for r in records] == [p.text for p in doc]
    out = tmp_path / "out.md"
    inkra_cli("-f", "markdown", files["three"], "-o", out, check=0)
    assert out.read_text(encoding="utf-8") == md


def test_pages_and_verdicts(files):
    r = inkra_cli("--pages", "1,3", "-f", "jsonl", files["three"], check=0)
    assert [json.loads(line)["page"] for line in r.stdout.splitlines()] == [1, 3]
    assert inkra_cli("--pages", "2-3", files["three"], check=0).stdout.rstrip("\n").endswith("three")
    v = inkra_cli("--verdicts", files["mixed"], check=0).stdout.splitlines()
    assert v[0] == "1\tok\t1.00\t"
    number, verdict, confidence, reasons = v[1].split("\t")
    assert (number, verdict, confidence) == ("2", "needs_ocr", "0.00") and reasons
    r = inkra_cli("--pages", "1-x", files["three"])
    assert r.returncode == 2 and "not a page range" in r.stderr


@pytest.mark.skipif(not CORPUS.is_dir(), reason="shared corpus not present")
def test_password(tmp_path):
    pdf = CORPUS / "encrypted" / "pdfminer__aes-256.pdf"
    r = inkra_cli(pdf)
    assert r.returncode == 1 and "a password is needed" in r.stderr
    assert inkra_cli("--password", "foo", pdf, check=0).stdout == inkra.extract_text(pdf, password="foo") + "\n"


def test_images_are_written_never_overwritten_and_linked(tmp_path):
    img = tmp_path / "img"
    out = tmp_path / "md" / "photo.md"
    inkra_cli("-f", "markdown", "--images", img, PHOTO, "-o", out, check=0)
    first = sorted(img.iterdir())
    assert first and all(p.name.startswith("photo-p1-") for p in first)
    before = {p: p.read_bytes() for p in first}
    md = out.read_text(encoding="utf-8")
    for p in first:  # linked relative to the Markdown file
        assert f"](<../img/{p.name}>)" in md
    inkra_cli("-f", "markdown", "--images", img, PHOTO, "-o", out, check=0)
    second = sorted(img.iterdir())
    assert len(second) == 2 * len(first)
    assert {p: p.read_bytes() for p in first} == before
    for p in set(second) - set(first):
        assert f"](<../img/{p.name}>)" in out.read_text(encoding="utf-8")


def test_many_files_and_a_failure(files, tmp_path):
    tree = tmp_path / "tree"
    (tree / "sub").mkdir(parents=True)
    shutil.copy(files["three"], tree / "a.pdf")
    shutil.copy(files["mixed"], tree / "sub" / "b.PDF")
    (tree / "notes.txt").write_text("not a pdf")
    out = tmp_path / "out"
    r = inkra_cli("-f", "json", "--jobs", "2", tree, files["broken"], "-o", out)
    assert r.returncode == 1
    assert r.stderr.startswith(f"inkra: {files['broken']}: malformed PDF") and r.stderr.count("\n") == 1
    written = sorted(p.relative_to(out).as_posix() for p in out.rglob("*") if p.is_file())
    assert written == ["a.json", "sub/b.json"]
    assert json.loads((out / "sub" / "b.json").read_text())["pages_needing_ocr"] == [2]

    # To standard output, in the order given, each headed, whatever --jobs.
    serial = inkra_cli(files["three"], files["mixed"], check=0).stdout
    assert serial.startswith(f"==> {files['three']} <==\n") and f"==> {files['mixed']} <==\n" in serial
    assert inkra_cli("--jobs", "2", files["three"], files["mixed"], check=0).stdout == serial
    r = inkra_cli("-f", "json", files["three"], files["mixed"])
    assert r.returncode == 2 and "need -o DIR" in r.stderr


def test_progress_bar_only_on_a_terminal(files):
    quiet = inkra_cli(files["three"], files["mixed"], check=0)
    assert quiet.stderr == ""
    main, child = pty.openpty()
    fcntl.ioctl(child, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    p = subprocess.Popen([sys.executable, "-m", "inkra", str(files["three"]), str(files["mixed"])],
                         stdout=subprocess.DEVNULL, stderr=child, env=ENV)
    os.close(child)
    seen = b""
    while True:
        try:
            chunk = os.read(main, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    assert p.wait() == 0
    os.close(main)
    assert b"2/2" in seen and b"file" in seen
