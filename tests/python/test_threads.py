"""Pages worked on in parallel, and fonts shared between pages, change
nothing in what a document gives."""

import shutil
import subprocess
import threading

import pytest

import inkra
from conftest import ROOT
from pdfbuilder import PdfBuilder, ref

SOURCES = sorted((ROOT / "tests" / "data").rglob("*.pdf"))


@pytest.fixture(scope="module")
def merged(tmp_path_factory):
    """Every test PDF's pages in one document, the first sources twice, so
    that pages of one file share their fonts and forms."""
    if shutil.which("qpdf") is None:
        pytest.skip("the qpdf command is not installed")
    out = tmp_path_factory.mktemp("threads") / "merged.pdf"
    files = [str(p) for p in SOURCES + SOURCES[:3]]
    subprocess.run(["qpdf", "--empty", "--pages", *files, "--", str(out)], check=True)
    return out


def shared_font_document(path):
    """Six pages painting through one font object: under /F1 on some pages,
    under /F2 on others, and inside a form on the last."""
    b = PdfBuilder()
    words = ["سلام", "عليكم", "hello", "world"]
    font, codes = b.unicode_font("".join(words) + " ")
    other, other_codes = b.unicode_font("abc")
    for number in range(6):
        name = "F1" if number % 2 == 0 else "F2"
        text = " ".join(words[(number + i) % len(words)] for i in range(3))
        content = b.show(codes, text[::-1] if number % 3 == 0 else text, 72, 700).replace(b"/F1", f"/{name}".encode())
        resources = f"<< /Font << /{name} {ref(font)} /G {ref(other)} >> >>"
        if number == 5:
            form = b.add_stream(content, f"/Type /XObject /Subtype /Form /BBox [0 0 600 800] "
                                         f"/Resources {resources}")
            content = b"/Fm0 Do\n"
            resources = f"<< /XObject << /Fm0 {ref(form)} >> >>"
        b.page(content + b.show(other_codes, "abc", 72, 650).replace(b"/F1", b"/G"), resources,
               "/MediaBox [0 0 600 800]")
    return b.write(path)


def outputs(doc):
    return doc.text, doc.to_json()


@pytest.mark.parametrize("threads", [None, 2, 3, 64])
def test_threads_give_what_one_thread_gives(merged, threads):
    serial = inkra.Document(merged, threads=1)
    assert len(serial) >= len(SOURCES) + 3
    assert outputs(inkra.Document(merged, threads=threads)) == outputs(serial)
    assert inkra.extract_text(merged, threads=threads) == serial.text


def test_documents_on_many_python_threads_share_the_workers(merged, tmp_path):
    shared = shared_font_document(tmp_path / "shared.pdf")
    paths = [merged, shared, merged, shared, merged]
    expected = {p: outputs(inkra.Document(p, threads=1)) for p in set(paths)}
    got = [None] * len(paths)

    def work(i):
        got[i] = outputs(inkra.Document(paths[i]))

    workers = [threading.Thread(target=work, args=(i,)) for i in range(len(paths))]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    assert got == [expected[p] for p in paths]


def test_a_shared_font_reads_alike_whichever_page_meets_it_first(tmp_path):
    path = shared_font_document(tmp_path / "shared.pdf")
    whole = inkra.Document(path, threads=1)
    assert len(whole) == 6
    for order in ([6, 5, 4, 3, 2, 1], [2], [5], [6, 1]):
        for threads in (1, None):
            part = inkra.Document(path, pages=order, threads=threads)
            for page in part.pages:
                alone = whole.page(page.number)
                assert page.text == alone.text, (order, page.number)
                assert [(l.text, l.font) for l in page.lines] == [(l.text, l.font) for l in alone.lines]
    assert "سلام" in whole.text and "hello" in whole.text


@pytest.mark.parametrize("threads, error", [
    (0, ValueError),
    (-2, ValueError),
    (2**40, ValueError),
    ("2", TypeError),
    (2.0, TypeError),
    (True, TypeError),
])
def test_bad_thread_counts_are_refused(threads, error):
    source = SOURCES[0]
    with pytest.raises(error, match="threads"):
        inkra.Document(source, threads=threads)
    with pytest.raises(error, match="threads"):
        inkra.extract_text(source, threads=threads)
