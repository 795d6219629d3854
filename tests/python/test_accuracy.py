"""inkra on the accuracy harness: no committed PDF's character error rate
rises above the ceiling recorded for it.

The ceilings (bench/accuracy/ceilings.json) are inkra's own CER when they
were recorded plus half a percentage point; after an improvement, record
them again with `make accuracy-ceilings` so that the gain is kept.
"""
import functools
import json
import multiprocessing
import sys

import pytest

import inkra
from conftest import ROOT

ACCURACY = ROOT / "bench" / "accuracy"
sys.path.insert(0, str(ACCURACY))
import harness as H  # noqa: E402

CEILINGS = json.loads((ACCURACY / "ceilings.json").read_text())
PDFS = list(H.committed_pdfs())
PRODUCERS = sorted({p for p, _, _, _ in PDFS})


def measure(job) -> tuple[float, int]:
    """A PDF's folded CER and its number of lines made only of marks."""
    producer, font, text, path = job
    doc = inkra.Document(str(path))
    out = "\n\n".join(p.text for p in doc)
    folds = H.folds_for(producer, font)
    cer = H.cer(H.fold(H.normalize(out), folds), H.fold(H.normalize(H.truth_of(text)), folds))
    return cer, H.mark_only_lines([line.text for page in doc for line in page.lines])


@functools.lru_cache(maxsize=None)
def measures_of_every_pdf() -> dict:
    """inkra's measures of every committed PDF, in two forked workers:
    extraction is most of the time this module takes."""
    with multiprocessing.get_context("fork").Pool(2) as pool:
        got = pool.map(measure, PDFS, chunksize=16)
    return {f"{p}/{f}/{t}": m for (p, f, t, _), m in zip(PDFS, got)}


def test_every_committed_pdf_has_a_ceiling_and_every_ceiling_a_pdf():
    keys = {f"{p}/{f}/{t}" for p, f, t, _ in PDFS}
    assert keys, "no harness PDFs committed"
    assert sorted(keys - CEILINGS.keys()) == [], "PDFs without a ceiling: run make accuracy-ceilings"
    assert sorted(CEILINGS.keys() - keys) == [], "ceilings of PDFs that are gone: run make accuracy-ceilings"


# One test per producer keeps the run short and still names where it broke.
@pytest.mark.parametrize("producer", PRODUCERS)
def test_cer_stays_under_its_ceiling(producer):
    risen = [f"{key}: CER {got:.4f} > ceiling {CEILINGS[key]:.4f}"
             for key, (got, _) in measures_of_every_pdf().items()
             if key.startswith(producer + "/") and got > CEILINGS[key]]
    assert risen == []


def test_no_line_is_made_only_of_marks():
    # Diacritics whose origins lie far off the baseline once made lines of
    # their own, printed after their paragraph.
    assert {key: n for key, (_, n) in measures_of_every_pdf().items() if n} == {}


def test_truth_files_are_their_texts():
    # A text edited without regenerating would be scored against the old truth.
    for text in H.all_texts().values():
        assert H.truth_of(text.id) == text.truth(), text.id
        tables = H.TRUTH / f"{text.id}.tables.json"
        assert (json.loads(tables.read_text()) if tables.exists() else []) == text.tables(), text.id


def test_a_table_reads_row_by_row_in_logical_order(tmp_path):
    src = tmp_path / "t.txt"
    src.write_text("@dir: rtl\n@layout: table-ruled\n# عنوان\n| أ | ب |\n| ١ | ٢ |\n\nسطر أول\nوتتمته\n", encoding="utf-8")
    text = H.parse_text(src)
    assert text.truth() == "عنوان\nأ ب\n١ ٢\nسطر أول وتتمته\n"
    assert text.tables() == [[["أ", "ب"], ["١", "٢"]]]


@pytest.mark.parametrize(
    "out, truth, cer",
    [
        # tatweel, format characters and white space do not count
        ("كتـــاب\u200f  جديد", "كتاب جديد", 0.0),
        # presentation forms are the letters they show
        ("\ufefb \ufe8d", "لا ا", 0.0),
        # one letter wrong out of four
        ("كتاب", "كتان", 0.25),
        # a lost mark is an error
        ("كتب", "كَتب", 0.25),
    ],
)
def test_scoring_normalises_both_sides(out, truth, cer):
    assert H.score(out, [], truth)["cer"] == pytest.approx(cer)


def test_mark_only_lines_and_mark_recall():
    s = H.score("كتب\nَ ُ", ["كتب", "َ ُ"], "كَتَبُ")
    assert s["mark_lines"] == 1
    assert s["marks"] == 3
    assert s["mark_recall"] < 1


# Lines whose painting no reader can take back to one logical order:
# after a Greek letter the forward algorithm runs the next number into the
# letter's left-to-right run (rule W7), so the page shows "β < 0,78" beside
# "0,76" exactly as it would show the line "β < 0,78 < 0,76". Only a font
# program that shows the sign's glyph mirrored tells them apart (Chromium).
AMBIGUOUS_LINES = {"تقع القيمة في المجال 0,76 < β < 0,78 تقريبا."}


def _joined_runs(lines: list[str], longest: int = 3):
    """Each line, and each run of up to `longest` consecutive lines joined
    by a space: a producer may wrap a long line of the text."""
    for i in range(len(lines)):
        for j in range(i + 1, min(len(lines), i + longest) + 1):
            yield " ".join(lines[i:j])


@pytest.mark.parametrize("text", ["lines_mixed_rtl", "lines_mixed_ltr"])
def test_every_mixed_direction_line_reads_exactly(text):
    # Sentences quoting the other script at either end and in the middle,
    # numbers, dates, phone numbers, ranges, file names, code, comparisons,
    # brackets and quotes, in one paragraph direction, painted by every
    # producer and font of the harness: each line must come out as written.
    import difflib

    truth = [line for line in H.truth_of(text).splitlines() if line.strip()]
    wrong, checked, unreadable = [], 0, 0
    for producer, font, t, path in PDFS:
        if t != text or H.producer_fault(f"{producer}/{font}/{t}"):
            continue
        folds = H.folds_for(producer, font)
        norm = lambda s: " ".join(H.fold(H.normalize(s), folds).split())  # noqa: E731
        lines = [norm(line.text) for page in inkra.Document(str(path)) for line in page.lines]
        got = set(_joined_runs(lines))
        for want in truth:
            if norm(want) in got or want in AMBIGUOUS_LINES:
                checked += 1
                continue
            nearest = difflib.get_close_matches(norm(want), lines, n=1, cutoff=0)
            if nearest and "\ufffd" in nearest[0]:
                unreadable += 1  # a glyph no source names (XeTeX paints .notdef for a missing one)
                continue
            wrong.append(f"{producer}/{font}: {want!r} -> {nearest[0] if nearest else None!r}")
    assert wrong == []
    assert checked >= 10 * len(truth) and unreadable <= checked // 10


def test_persian_non_joiners_come_out_where_the_page_shows_them():
    # The zero-width non-joiner of می‌شود is no letter, and most producers
    # paint nothing for it: XeTeX and LuaTeX a space they take back,
    # reportlab only the unjoined forms on either side, LibreOffice a glyph
    # without width. The words written with one must come out with it, and
    # none may stand between letters that the text does not part. Pango
    # draws nothing at all and names base letters only, so its pages cannot
    # show it.
    import re

    shows = ("chromium", "libreoffice", "lualatex", "reportlab", "xelatex")
    truth = H.truth_of("persian_fa")
    want = [w for w in truth.split() if "\u200c" in w]
    parted = lambda s: set(re.findall(r"(?=(.\u200c.))", s))  # noqa: E731
    found = expected = 0
    misplaced = []
    for producer, font, text, path in PDFS:
        if text != "persian_fa" or producer not in shows:
            continue
        out = " ".join(p.text for p in inkra.Document(str(path)))
        found += sum(w in out.split() for w in want)
        expected += len(want)
        misplaced += [f"{producer}/{font}: {p!r}" for p in parted(out) - parted(truth)]
    assert misplaced == []
    assert expected > 0 and found >= 0.95 * expected
