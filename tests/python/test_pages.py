"""Page verdicts, document views and the repr forms, on built PDFs."""

import pytest

import inkra
from pdfbuilder import PdfBuilder, ref


def latin_font(b: PdfBuilder) -> str:
    widths = " ".join(["500"] * 95)
    f = b.add(f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
              f"/FirstChar 32 /LastChar 126 /Widths [{widths}] >>")
    return f"/Font << /F1 {ref(f)} >>"


def text_page(b, text, extra_ops="", fonts=None):
    content = f"BT /F1 12 Tf {extra_ops} 72 700 Td ({text}) Tj ET"
    return b.page(content=content, resources=f"<< {fonts or latin_font(b)} >>", extra="/MediaBox [0 0 612 792]")


def scan_page(b):
    img = b.add_stream(b"\x80" * 16, "/Type /XObject /Subtype /Image /Width 4 /Height 4 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 8")
    return b.page(content=b"q 612 0 0 792 0 0 cm /Im0 Do Q", resources=f"<< /XObject << /Im0 {ref(img)} >> >>",
                  extra="/MediaBox [0 0 612 792]")


def test_clean_page(tmp_path):
    b = PdfBuilder()
    text_page(b, "Hello world")
    doc = inkra.Document(b.write(tmp_path / "hello.pdf"))
    page = doc.page(1)
    assert (page.verdict, page.needs_ocr, page.reasons, page.confidence) == ("ok", False, [], 1.0)
    assert page.text == "Hello world" == str(page) == doc.text
    assert repr(page) == "<Page 1 612x792pt ok confidence=1.00>"
    [line] = page.lines
    assert (line.text, line.direction, line.font, line.color, line.confidence) == (
        "Hello world", "ltr", "F1", "#000000", 1.0)
    assert line.size == pytest.approx(12.0) and line.baseline == pytest.approx(700.0)
    assert str(line) == line.text
    assert repr(line) == '<Line 12.0pt "Hello world">'


def test_scan_and_text_pages(tmp_path):
    b = PdfBuilder()
    text_page(b, "First page")
    scan_page(b)
    doc = inkra.Document(b.write(tmp_path / "mixed.pdf"))
    first, scan = doc.pages
    assert scan.verdict == "needs_ocr" and scan.needs_ocr and scan.confidence == 0.0
    assert scan.reasons == ["no text layer: the page paints no glyphs at all"]
    assert doc.text == "First page"
    assert doc.pages_needing_ocr == [2]
    assert doc.confidence == pytest.approx(first.confidence / 2)
    assert repr(doc) == "<Document 2 page(s), confidence=0.50, 1 needing OCR>"


def test_invisible_text_is_degraded(tmp_path):
    b = PdfBuilder()
    text_page(b, "Hidden OCR layer", extra_ops="3 Tr")
    page = inkra.Document(b.write(tmp_path / "ocr-layer.pdf")).page(1)
    assert page.verdict == "degraded"
    assert page.reasons == ["text is painted invisibly \u2014 this looks like an OCR layer over a scan"]
    assert page.confidence == pytest.approx(0.9)


@pytest.mark.parametrize("length, shown", [(30, "x" * 30 + '"'), (31, "x" * 30 + '"\u2026')])
def test_line_repr_cuts_at_thirty_characters(tmp_path, length, shown):
    b = PdfBuilder()
    text_page(b, "x" * length)
    [line] = inkra.Document(b.write(tmp_path / "long.pdf")).page(1).lines
    assert repr(line) == f'<Line 12.0pt "{shown}>'


def test_glyph_flood_is_cut_off(tmp_path):
    # 20 KB of compressed content asks for ten million glyphs.
    b = PdfBuilder()
    b.page(content=b"BT /F1 10 Tf 10 10 Td (" + b"a" * 10_000_000 + b") Tj ET", resources=f"<< {latin_font(b)} >>",
           flate=True)
    page = inkra.Document(b.write(tmp_path / "flood.pdf")).page(1)
    assert page.verdict == "degraded"
    assert page.reasons == ["the page paints more than 262144 glyphs; only the first 262144 were read"]
    assert page.text == "a" * 262144


def test_form_drawn_a_million_times_is_cut_short(tmp_path):
    # A few kilobytes that would run a 4000-operation form two million times.
    b = PdfBuilder()
    font = latin_font(b)
    form = b.add_stream(b"BT /F1 10 Tf " + b"10 10 Td (ab) Tj " * 1000 + b"ET",
                        f"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << {font} >>", flate=True)
    b.page(content=b"/Fm0 Do " * 2_000_000, resources=f"<< /XObject << /Fm0 {ref(form)} >> >>", flate=True)
    page = inkra.Document(b.write(tmp_path / "forms.pdf")).page(1)
    assert page.verdict == "degraded"
    assert "the page runs more than 33554432 content operations; only the first 33554432 were run" in page.reasons


def test_image_drawn_millions_of_times_is_kept_a_bounded_number_of_times(tmp_path):
    b = PdfBuilder()
    img = b.add_stream(b"\x80" * 16, "/Type /XObject /Subtype /Image /Width 4 /Height 4 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 8")
    b.page(content=b"q 10 0 0 10 0 0 cm /Im0 Do Q " * 1_000_000, resources=f"<< /XObject << /Im0 {ref(img)} >> >>",
           flate=True)
    page = inkra.Document(b.write(tmp_path / "images.pdf")).page(1)
    assert len(page.images) == 65536


def tagged_doc(tmp_path, tree, note=None):
    """Two tagged pages, each painting MCIDs 0 and 1 as one line apiece;
    `tree(b, pages)` gives the structure tree root's /K. A `note` is shown
    by a free-text annotation on each page."""
    b = PdfBuilder()
    fonts = latin_font(b)
    pages = []
    for n in (1, 2):
        content = "".join(f"/P <</MCID {m}>> BDC BT /F1 12 Tf 72 {700 - 20 * m} Td (Page {n} line {m}) Tj ET EMC "
                          for m in (0, 1))
        extra = "/MediaBox [0 0 612 792]"
        if note:
            ap = b.add_stream(f"BT /F1 12 Tf 0 5 Td ({note}) Tj ET",
                              f"/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << {fonts} >>")
            annot = b.add(f"<< /Type /Annot /Subtype /FreeText /Rect [72 400 172 420] /AP << /N {ref(ap)} >> >>")
            extra += f" /Annots [{ref(annot)}]"
        pages.append(b.page(content=content, resources=f"<< {fonts} >>", extra=extra))
    root = b.reserve()
    b.set(root, f"<< /Type /StructTreeRoot /K {tree(b, pages)} >>")
    return inkra.Document(b.write(tmp_path / "tagged.pdf",
                                  catalog_extra=f"/StructTreeRoot {ref(root)} /MarkInfo << /Marked true >>"))


def paragraphs(b, pages, element_page, reference_page):
    """A Document of one P per (page, MCID); each P names its page when
    `element_page`, each reference when `reference_page`."""
    kids = []
    for p in pages:
        for m in (0, 1):
            pg = f"/Pg {ref(p)}" if reference_page else ""
            own = f"/Pg {ref(p)}" if element_page else ""
            kids.append(b.add(f"<< /Type /StructElem /S /P {own} /K [<< /Type /MCR {pg} /MCID {m} >>] >>"))
    return b.add(f"<< /Type /StructElem /S /Document /K [{' '.join(ref(k) for k in kids)}] >>")


def sections(b, pages):
    """One Sect per page naming it; its Ps and their references name none."""
    sects = []
    for p in pages:
        ps = [b.add(f"<< /Type /StructElem /S /P /K [<< /Type /MCR /MCID {m} >>] >>") for m in (0, 1)]
        sects.append(b.add(f"<< /Type /StructElem /S /Sect /Pg {ref(p)} /K [{' '.join(ref(k) for k in ps)}] >>"))
    return f"[{' '.join(ref(s) for s in sects)}]"


def claimed_twice(b, pages):
    """Pages named on the elements; a Figure after the text claims each
    page's MCID 0 again."""
    doc = paragraphs(b, pages, True, False)
    again = [b.add(f"<< /Type /StructElem /S /Figure /Pg {ref(p)} /K 0 >>") for p in pages]
    return f"[{ref(doc)} {' '.join(ref(a) for a in again)}]"


# Chromium names the page only on the marked-content references: read
# without them, every element claimed its MCIDs on every page, and each
# page's text came out once per page of the document.
@pytest.mark.parametrize("tree", [
    pytest.param(lambda b, pages: ref(paragraphs(b, pages, False, True)), id="pages on the references only"),
    pytest.param(lambda b, pages: ref(paragraphs(b, pages, True, False)), id="pages on the elements only"),
    pytest.param(sections, id="pages inherited from the enclosing section"),
    pytest.param(claimed_twice, id="an MCID claimed by two elements"),
])
def test_tagged_pages_read_each_marked_sequence_once(tmp_path, tree):
    doc = tagged_doc(tmp_path, tree)
    for page in doc.pages:
        assert page.tagged
        assert page.text == f"Page {page.number} line 0\nPage {page.number} line 1"


def test_tagged_pages_read_their_annotations_after_their_text(tmp_path):
    # A tagged file refers to annotations as objects, never by marked
    # content: their text is not the structure's to drop.
    doc = tagged_doc(tmp_path, lambda b, pages: ref(paragraphs(b, pages, True, False)), note="Note")
    for page in doc.pages:
        assert page.tagged
        assert page.text == f"Page {page.number} line 0\nPage {page.number} line 1\nNote"


def test_annotation_appearances_are_read_where_they_stand(tmp_path):
    # Filled form fields and free-text notes paint their text only in an
    # annotation's appearance stream. Each is set on its rectangle (here
    # scaled twice, and turned a quarter by its own matrix), in the state it
    # is in; hidden annotations and popups are not seen, and a button drawn
    # over the label the page paints itself does not repeat it.
    b = PdfBuilder()
    fonts = latin_font(b)

    def appearance(text, bbox="0 0 100 20", matrix=""):
        return ref(b.add_stream(f"BT /F1 10 Tf 2 5 Td ({text}) Tj ET",
                                f"/Type /XObject /Subtype /Form /BBox [{bbox}] {matrix} /Resources << {fonts} >>"))

    annots = [
        f"<< /Type /Annot /Subtype /FreeText /Rect [72 600 272 640] /AP << /N {appearance('Filled in')} >> >>",
        f"<< /Type /Annot /Subtype /FreeText /F 2 /Rect [72 500 272 540] /AP << /N {appearance('Hidden')} >> >>",
        f"<< /Type /Annot /Subtype /Popup /Rect [72 400 272 440] /AP << /N {appearance('Popup')} >> >>",
        f"<< /Type /Annot /Subtype /Widget /Rect [72 300 272 340] /AS /On "
        f"/AP << /N << /On {appearance('Chosen')} /Off {appearance('Not chosen')} >> >> >>",
        f"<< /Type /Annot /Subtype /Widget /Rect [400 100 440 300] "
        f"/AP << /N {appearance('Turned', matrix='/Matrix [0 1 -1 0 0 0]')} >> >>",
        f"<< /Type /Annot /Subtype /Widget /Rect [70 195 170 215] /AP << /N {appearance('Send')} >> >>",
    ]
    content = "BT /F1 12 Tf 72 700 Td (Page text) Tj ET BT /F1 10 Tf 72 200 Td (Send) Tj ET"
    b.page(content=content, resources=f"<< {fonts} >>",
           extra=f"/MediaBox [0 0 612 792] /Annots [{' '.join(ref(b.add(a)) for a in annots)}]")
    page = inkra.Document(b.write(tmp_path / "annots.pdf")).page(1)
    assert page.verdict == "ok"
    lines = {line.text: line for line in page.lines}
    texts = sorted(line.text for line in page.lines)
    assert texts == sorted(lines) == ["Chosen", "Filled in", "Page text", "Send", "Turned"]
    filled = lines["Filled in"]
    assert filled.size == pytest.approx(20.0) and filled.baseline == pytest.approx(610.0)
    assert lines["Turned"].size == pytest.approx(20.0)
