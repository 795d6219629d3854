"""Real producers' Arabic documents come out as their source text."""

import unicodedata
from pathlib import Path

import pytest

import inkra

DATA = Path(__file__).resolve().parent.parent / "data"


def normalised(text: str) -> str:
    # What the library does to every line: compatibility forms folded,
    # kashida dropped, runs of white space made one space.
    text = unicodedata.normalize("NFKC", text).replace("\u0640", "")
    return " ".join(text.split())


CASES = sorted(p.with_suffix("") for p in (DATA / "e2e").glob("*.pdf"))


@pytest.mark.parametrize("stem", CASES, ids=[c.name for c in CASES])
def test_text_matches_source(stem):
    source = stem.with_suffix(".txt").read_text(encoding="utf-8")
    doc = inkra.Document(stem.with_suffix(".pdf"))
    assert doc.pages_needing_ocr == []
    assert normalised(doc.text) == normalised(source)
    assert all(line.direction == "rtl" for page in doc for line in page.lines if any(
        "\u0600" <= ch <= "\u06ff" for ch in line.text))


def test_tagged_document_reports_tagged():
    doc = inkra.Document(DATA / "e2e" / "chromium-columns.pdf")
    assert [p.tagged for p in doc] == [True]


def test_example_in_readme():
    example = DATA.parent.parent / "examples"
    text = inkra.extract_text(example / "arabic.pdf")
    assert normalised(text) == normalised((example / "arabic.txt").read_text(encoding="utf-8"))


def test_runs_hung_on_one_glyph_teach_the_pages_after():
    # WeasyPrint's map hangs each run's text on one glyph and nothing on the
    # others: lined up with the glyphs painted for it, that text names them.
    # The second page paints only glyphs the first painted before, so it is
    # read only through what the first taught, also when asked for alone.
    # Amiri draws some words with more glyphs than letters: those glyphs
    # stay unread, but none may be taught a wrong letter.
    path = DATA / "runs" / "weasyprint-amiri.pdf"
    truth = normalised((DATA / "runs" / "weasyprint-amiri.txt").read_text(encoding="utf-8")).split()
    whole = inkra.Document(path)
    alone = inkra.Document(path, pages=[2])
    texts = [page.text for page in whole] + [alone.pages[0].text]
    assert texts[0] == texts[1] == texts[2]
    words = normalised(texts[0]).split()
    # each unread glyph stands for at most one letter of its word
    import re
    fits = lambda w: any(re.fullmatch("".join(".?" if c == "\ufffd" else re.escape(c) for c in w), t)
                         for t in truth)  # noqa: E731
    assert [w for w in words if not fits(w)] == []
    assert sum(w in words for w in truth) >= 0.5 * len(truth)
    assert [page.verdict for page in whole] == ["degraded", "degraded"]
