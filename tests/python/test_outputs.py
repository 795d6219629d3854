"""Markdown, the JSON schema and strict HTML, over real and hand-made PDFs."""

import json
import re
import unicodedata
from pathlib import Path

import html5lib
import jsonschema
import pytest

import inkra
from conftest import CORPUS, ROOT
from pdfbuilder import PdfBuilder
from test_api import arabic_pdf
from test_cli import scan_page

DATA = ROOT / "tests" / "data"
FIXTURES = sorted(DATA.glob("*/*.pdf")) + [ROOT / "examples" / "arabic.pdf"]
SCHEMA = json.loads((Path(inkra.__file__).parent / "document.schema.json").read_text())
BIDI_CONTROLS = re.compile("[\u200e\u200f\u202a-\u202e\u2066-\u2069]")


def corpus_sample():
    """A spread of the corpus: every folder, a few files each."""
    if not CORPUS.is_dir():
        return []
    out = []
    for folder in sorted(p for p in CORPUS.iterdir() if p.is_dir()):
        out += sorted(folder.glob("*.pdf"))[:6]
    return out


def openable(paths):
    for p in paths:
        try:
            yield p, inkra.Document(p)
        except (inkra.InkraError, OSError):
            continue


# ---- Markdown ----

@pytest.mark.parametrize("pdf", sorted((DATA / "e2e").glob("*.pdf")), ids=lambda p: p.name)
def test_markdown_keeps_every_line_in_logical_order(pdf):
    doc = inkra.Document(pdf)
    md = doc.to_markdown()
    assert md.startswith("<!-- page 1 -->\n\n") and md.endswith("\n") and not md.endswith("\n\n")
    assert not BIDI_CONTROLS.search(md)
    flat = " ".join(md.replace("\\", "").split())
    for page in doc:
        for block in page.blocks:
            if block.kind == "text":
                assert " ".join(" ".join(line.text for line in block.lines).split()) in flat


def test_markdown_headings_tables_notes_and_images(tmp_path):
    b = PdfBuilder()
    font, codes = b.unicode_font("Title *body_ #1.")
    b.page(content=b.show(codes, "Title", 72, 740, size=24) + b.show(codes, "*body_ #1.", 72, 700),
           resources=f"<< /Font << /F1 {font} 0 R >> >>", extra="/MediaBox [0 0 612 792]")
    scan_page(b)
    doc = inkra.Document(b.write(tmp_path / "md.pdf"))
    md = doc.to_markdown()
    assert "# Title\n\n\\*body\\_ #1.\n\n" in md
    note = "> **Page 2 needs OCR**: it has no usable text layer ("
    assert note in md and md.index(note) > md.index("<!-- page 2 -->")
    [image] = doc.page(2).images
    assert f"![{image.file_name}](<{image.file_name}>)" in md
    linked = doc.to_markdown(image_links={image: Path("figures") / "scan one.png"})
    assert f"![{image.file_name}](<figures/scan one.png>)" in linked
    with pytest.raises(TypeError, match="image_links"):
        doc.to_markdown(image_links=["x"])


def test_markdown_of_a_needs_ocr_page_leaves_its_text_out(tmp_path):
    # Page 2 paints codes its font cannot decode: text of a sort, not to be trusted.
    b = PdfBuilder()
    font, codes = b.unicode_font("ab ")
    res = f"<< /Font << /F1 {font} 0 R >> >>"
    b.page(content=b.show(codes, "ab", 72, 700), resources=res)
    b.page(content=b"BT /F1 12 Tf 72 700 Td <2A2B2C2D2E2F> Tj ET", resources=res)
    doc = inkra.Document(b.write(tmp_path / "garbage.pdf"))
    page = doc.page(2)
    assert page.needs_ocr and page.text
    md = doc.to_markdown()
    assert page.text not in md and "> **Page 2 needs OCR**" in md and "ab" in md


@pytest.mark.parametrize("pdf", sorted((DATA / "tables").glob("*.pdf")), ids=lambda p: p.name)
def test_markdown_tables_are_pipe_tables_in_reading_order(pdf):
    doc = inkra.Document(pdf)
    md = doc.to_markdown()
    tables = [t for p in doc for t in p.tables]
    assert tables
    for table in tables:
        rows = table.to_rows()
        width = max(len(r) for r in rows)
        header = "| " + " | ".join(c.replace("|", "\\|") for c in rows[0]) + " |"
        assert header + "\n|" + " --- |" * width + "\n" in md
        # Column 0 comes first: on a right-to-left page, the rightmost cell.
        assert [c.column for c in table.rows[0]] == list(range(len(rows[0])))


# ---- JSON ----

@pytest.mark.parametrize("pdf, doc", list(openable(FIXTURES + corpus_sample())),
                         ids=lambda x: x.name if isinstance(x, Path) else "")
def test_json_follows_the_schema(pdf, doc):
    data = json.loads(doc.to_json())
    jsonschema.Draft202012Validator(SCHEMA).validate(data)
    assert data["confidence"] == doc.confidence
    assert data["pages_needing_ocr"] == doc.pages_needing_ocr
    assert data["metadata"] == doc.metadata
    assert [p["label"] for p in data["pages"]] == [p.label for p in doc]


def test_schema_is_a_valid_schema_that_rejects_a_missing_key():
    jsonschema.Draft202012Validator.check_schema(SCHEMA)
    doc = json.loads(inkra.Document(ROOT / "examples" / "arabic.pdf").to_json())
    del doc["pages"][0]["blocks"][0]["lines"][0]["direction"]
    with pytest.raises(jsonschema.ValidationError):
        jsonschema.validate(doc, SCHEMA)


# ---- HTML ----

@pytest.mark.parametrize("pdf, doc", list(openable(FIXTURES + corpus_sample())),
                         ids=lambda x: x.name if isinstance(x, Path) else "")
def test_html_parses_strictly(pdf, doc):
    html5lib.HTMLParser(strict=True).parse(doc.to_html(include_images=False))


def test_control_characters_never_reach_the_html(tmp_path):
    b = PdfBuilder()
    font, codes = b.unicode_font(["a", "\x01", "\x0b", "\x7f", "\u0085", "\ufdd0", "b"])
    b.page(content=b.show(codes, "a\x01\x0b\x7f\u0085\ufdd0b", 72, 700),
           resources=f"<< /Font << /F1 {font} 0 R >> >>")
    doc = inkra.Document(b.write(tmp_path / "controls.pdf"))
    assert any(unicodedata.category(c) == "Cc" for c in doc.text)
    html = doc.to_html()
    html5lib.HTMLParser(strict=True).parse(html)
    assert not re.search("[\x00-\x08\x0b\x0e-\x1f\x7f-\x9f\ufdd0]", html)
    assert not re.search("[\x00-\x08\x0b\x0e-\x1f\x7f-\x9f]", doc.to_markdown())


def test_html_images_at_their_size_on_the_page_between_their_text():
    doc = inkra.Document(DATA / "images" / "photo.pdf")
    html = doc.to_html()
    page = doc.page(1)
    kinds = [b.kind for b in page.blocks]
    shown = [b for b in page.images if b.bbox and b.data]
    assert shown
    for image in shown:
        x0, y0, x1, y1 = image.bbox
        tag = re.search(f'<img[^>]* alt="{re.escape(image.file_name)}"[^>]*>', html).group(0)
        width, height = (int(v) for v in re.search(r'width="(\d+)" height="(\d+)"', tag).groups())
        assert (width, height) == (round((x1 - x0) * 4 / 3), round((y1 - y0) * 4 / 3))
    # In reading order among the text: the page's blocks as HTML elements.
    elements = re.findall(r"<(img|p|h\d|table)[ >]", html.split('<div class="page-number">1</div>')[1])
    assert ["image" if e == "img" else "table" if e == "table" else "text" for e in elements] == \
        [k for k, b in zip(kinds, page.blocks) if k != "text" or b.text]
