"""What a document is read from, which pages, with which password; and what
it says beyond its text: metadata, page labels, words, line boxes and fonts."""

import csv
import io
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import inkra
from conftest import CORPUS, ROOT
from pdfbuilder import PdfBuilder

E2E = ROOT / "tests" / "data" / "e2e"
EXAMPLE = ROOT / "examples" / "arabic.pdf"

SALAM, KITAB = "\u0633\u0644\u0627\u0645", "\u0643\u062a\u0627\u0628"


def arabic_pdf(path, pages=("one", "two", "three"), info="", catalog_extra=""):
    """One Arabic line per page ("<word> <page word>"), painted right to
    left as producers do, with whatever Info and catalog entries a test wants."""
    b = PdfBuilder()
    font, codes = b.unicode_font(SALAM + KITAB + " abcdefghijklmnopqrstuvwxyz\u0625")
    for word in pages:
        line = f"{SALAM} {KITAB} {word}" if word.isascii() else f"{SALAM} {word}"
        visual = line[::-1] if not word.isascii() else f"{word} {KITAB[::-1]} {SALAM[::-1]}"
        b.page(content=b.show(codes, visual, 72, 700), resources=f"<< /Font << /F1 {font} 0 R >> >>",
               extra="/MediaBox [0 0 612 792]")
    b.trailer_extra = info
    return b.write(path, catalog_extra=catalog_extra)


@pytest.fixture(scope="module")
def three(tmp_path_factory):
    return arabic_pdf(tmp_path_factory.mktemp("api") / "three.pdf")


def test_every_kind_of_source_gives_the_same_document(three):
    want = inkra.extract_text(three)
    data = three.read_bytes()
    sources = [str(three), three, data, bytearray(data), memoryview(data), io.BytesIO(data)]
    with open(three, "rb") as f:
        sources.append(f)
        for source in sources:
            assert inkra.Document(source).text == want, type(source)
            if isinstance(source, io.BytesIO):
                source.seek(0)
    assert inkra.extract_text(data) == want
    assert "one" in want and "three" in want


@pytest.mark.parametrize("source, message", [
    (3, "expected a path, bytes or a binary file object, not int"),
    (None, "expected a path, bytes or a binary file object, not NoneType"),
    (io.StringIO("%PDF-1.7"), "read() returned str, not bytes; open the file in binary mode"),
])
def test_sources_of_the_wrong_kind(source, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        inkra.Document(source)


def test_bytes_that_are_no_pdf():
    with pytest.raises(inkra.InkraError, match="^malformed PDF: "):
        inkra.Document(b"hello")


def test_only_the_pages_asked_for(three):
    doc = inkra.Document(three, pages=[3, 1, 3])
    assert [p.number for p in doc] == [1, 3]
    assert "two" not in doc.text and "three" in doc.text
    assert doc.page(3) is doc.pages[1]
    with pytest.raises(IndexError, match="^no page 2: it was not among the pages extracted$"):
        doc.page(2)
    assert inkra.extract_text(three, pages=range(2, 3)).endswith("two")


@pytest.mark.parametrize("pages, error, message", [
    ([4], IndexError, "^page 4 does not exist in this document$"),
    ([0], IndexError, "^page 0 does not exist in this document$"),
    ([-1], IndexError, "^page -1 does not exist in this document$"),
    ([2**70], IndexError, f"^page {2**70} does not exist in this document$"),
    ("12", TypeError, "expected an iterable of page numbers, not str"),
    (3, TypeError, "expected an iterable of page numbers, not int"),
    ([1.0], TypeError, "must be an integer, not 'float'"),
])
def test_bad_pages(three, pages, error, message):
    with pytest.raises(error, match=message):
        inkra.Document(three, pages=pages)


@pytest.mark.parametrize("number, error, message", [
    (-1, IndexError, "^no page -1$"),
    (0, IndexError, "^no page 0$"),
    (4, IndexError, "^no page 4$"),
    (2**40, IndexError, f"^no page {2**40}$"),
    ("1", TypeError, "^page number must be an integer, not 'str'$"),
    (1.0, TypeError, "^page number must be an integer, not 'float'$"),
    (None, TypeError, "^page number must be an integer, not 'NoneType'$"),
])
def test_bad_page_numbers_in_pythons_words(three, number, error, message):
    with pytest.raises(error, match=message):
        inkra.Document(three).page(number)


def test_pages_not_asked_for_are_never_interpreted(tmp_path):
    # With INKRA_DBG set, line building writes each line's pieces on
    # standard error: a page never asked for builds none.
    path = arabic_pdf(tmp_path / "dbg.pdf", pages=("one", "\u0625\u0625", "three"))
    script = "import sys, inkra; inkra.Document(sys.argv[1], pages=[int(p) for p in sys.argv[2:]])"
    env = {**os.environ, "INKRA_DBG": "1", "PYTHONPATH": os.pathsep.join(sys.path)}

    def stderr(*pages):
        return subprocess.run([sys.executable, "-c", script, str(path), *pages], env=env,
                              capture_output=True, text=True, check=True).stderr
    alef, one, three = '"\u0625"', '"o"', '"t"'
    page_2 = stderr("2")
    assert "PIECES" in page_2 and alef in page_2
    assert one not in page_2 and three not in page_2
    pages_1_3 = stderr("1", "3")
    assert one in pages_1_3 and three in pages_1_3 and alef not in pages_1_3


def test_metadata_from_info_and_xmp(tmp_path):
    b = PdfBuilder()
    xmp = b.add_stream('<x:xmpmeta><rdf:Description pdf:Producer="XMP producer">'
                       "<dc:creator><rdf:Seq><rdf:li>\u0623\u062d\u0645\u062f</rdf:li></rdf:Seq></dc:creator>"
                       "</rdf:Description></x:xmpmeta>".encode(), "/Type /Metadata /Subtype /XML")
    b.page()
    title = "\u062a\u0642\u0631\u064a\u0631".encode("utf-16-be").hex()
    b.trailer_extra = f"/Info << /Title <FEFF{title}> /Keywords (pdf, tables) /ModDate (D:20240301101500+03'00') >>"
    doc = inkra.Document(b.write(tmp_path / "meta.pdf", catalog_extra=f"/Metadata {xmp} 0 R"))
    meta = doc.metadata
    assert meta == {
        "title": "\u062a\u0642\u0631\u064a\u0631", "author": "\u0623\u062d\u0645\u062f", "subject": None,
        "keywords": "pdf, tables", "creator": None, "producer": "XMP producer", "creation_date": None,
        "modification_date": "2024-03-01T10:15:00+03:00",
    }
    assert doc.metadata is not meta  # a new dict every time
    assert inkra.Document(EXAMPLE).metadata["producer"].startswith("cairo")


def test_page_labels(tmp_path):
    labels = "/PageLabels << /Nums [0 << /S /r >> 1 << /S /A /P (App-) /St 3 >>] >>"
    doc = inkra.Document(arabic_pdf(tmp_path / "labels.pdf", catalog_extra=labels))
    assert [p.label for p in doc] == ["i", "App-C", "App-D"]
    assert [p.label for p in inkra.Document(tmp_path / "labels.pdf", pages=[3])] == ["App-D"]
    assert inkra.Document(EXAMPLE).page(1).label is None


def test_words_of_a_built_arabic_line(three):
    page = inkra.Document(three).page(1)
    [line] = page.lines
    assert line.text == f"{SALAM} {KITAB} one"
    assert [w.text for w in page.words] == [SALAM, KITAB, "one"]
    assert all(w.line is line for w in page.words)
    # Painted right to left: the first word is the rightmost, each word
    # inside the line's box.
    x0s = [w.bbox[0] for w in page.words]
    assert x0s == sorted(x0s, reverse=True)
    for w in page.words:
        assert line.bbox[0] - 1e-6 <= w.bbox[0] < w.bbox[2] <= line.bbox[2] + 1e-6
    assert str(page.words[0]) == SALAM and repr(page.words[2]).startswith('<Word "one" (')


@pytest.mark.parametrize("pdf", sorted(E2E.glob("*.pdf")), ids=lambda p: p.name)
def test_words_line_boxes_and_font_names_on_real_documents(pdf):
    for page in inkra.Document(pdf):
        words = page.words
        for line in page.lines:
            own = [w for w in words if w.line is line]
            assert " ".join(w.text for w in own) == line.text
            x0, y0, x1, y1 = line.bbox
            for w in own:
                assert x0 - 0.5 <= w.bbox[0] <= w.bbox[2] <= x1 + 0.5 and y0 - 0.5 <= w.bbox[1] <= w.bbox[3] <= y1 + 0.5
            assert line.font_name is None or not re.match(r"^[A-Z]{6}\+", line.font_name)
        assert any(line.font_name for line in page.lines)


def corpus_passwords():
    """(file, user password or None) from the corpus manifest."""
    rows = csv.reader((CORPUS / "MANIFEST.tsv").open(encoding="utf-8"), delimiter="\t")
    next(rows)
    for row in rows:
        name, what = row[0], row[-1]
        if not name.startswith("encrypted/"):
            continue
        m = re.search(r"user password: (\S+)", what)
        password = m.group(1) if m else None
        if password and "x4 +" in what:  # written out as a pattern
            head, tail = re.search(r"user password: (\w+) x4 \+ (\w+)", what).groups()
            password = head * 4 + tail
        yield name, password, what


# Their owner password is empty: nothing is needed to open them.
OWNER_EMPTY = {"encrypted/pypdf__r5-user-password.pdf", "encrypted/pypdf__r6-user-password.pdf"}


@pytest.mark.skipif(not CORPUS.is_dir(), reason="shared corpus not present")
def test_encrypted_corpus_opens_with_its_password():
    checked = 0
    for name, password, what in corpus_passwords():
        path = CORPUS / name
        if "public-key security handler" in what:
            with pytest.raises(inkra.InkraError) as e:
                inkra.Document(path)
            assert not isinstance(e.value, inkra.PasswordError), name
            continue
        if password is None:
            if "opens with empty user password" in what or "unencrypted" in what:
                inkra.Document(path)
                inkra.Document(path, password="not needed")
            continue
        doc = inkra.Document(path.read_bytes(), password=password)
        assert len(doc) > 0, name
        if name in OWNER_EMPTY:
            continue
        with pytest.raises(inkra.PasswordError, match="a password is needed"):
            inkra.Document(path)
        with pytest.raises(inkra.PasswordError, match="^wrong password"):
            inkra.Document(path, password="x" + password)
        checked += 1
    assert checked >= 30


def test_password_of_the_wrong_type(three):
    with pytest.raises(TypeError):
        inkra.Document(three, password=1234)
