"""Damaged documents keep everything that can be read: a broken stream, form,
font or image costs its own page only what it held, with a reason; a syntax
error costs the damaged token; a broken page tree or page object still
yields its pages."""
import zlib

import pytest

import inkra
from pdfbuilder import PdfBuilder, ref

CORRUPT_FLATE = b"<< /Length 5 /Filter /FlateDecode >>\nstream\nnot z\nendstream"


def font(b: PdfBuilder, extra: str = "", more: str = "") -> str:
    """F1, with `extra` in its dictionary, and `more` fonts after it."""
    f = b.add(f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding {extra} >>")
    return f"/Font << /F1 {ref(f)} {more} >>"


def show(text: str, y: int = 700) -> str:
    return f"BT /F1 12 Tf 72 {y} Td ({text}) Tj ET"


def test_corrupt_content_on_one_page_keeps_the_others(tmp_path):
    b = PdfBuilder()
    fonts = font(b)
    b.page(content=show("Page one"), resources=f"<< {fonts} >>")
    b.page(contents=ref(b.add(CORRUPT_FLATE)), resources=f"<< {fonts} >>")
    b.page(content=show("Page three"), resources=f"<< {fonts} >>", flate=True)
    doc = inkra.Document(b.write(tmp_path / "three.pdf"))
    one, two, three = doc.pages
    assert (one.text, one.verdict, three.text, three.verdict) == ("Page one", "ok", "Page three", "ok")
    assert two.text == "" and two.verdict == "needs_ocr"
    assert two.reasons[0].startswith("could not read content stream ")
    assert "incorrect header check" in two.reasons[0]
    assert two.reasons[1:] == ["no text layer: the page paints no glyphs at all"]
    assert doc.text == "Page one\n\nPage three" == inkra.extract_text(tmp_path / "three.pdf")
    assert doc.pages_needing_ocr == [2]


def test_syntax_error_after_the_text_keeps_it(tmp_path):
    b = PdfBuilder()
    content = show("Kept") + " BT (never closed"
    b.page(content=content, resources=f"<< {font(b)} >>")
    page = inkra.Document(b.write(tmp_path / "syntax.pdf")).page(1)
    assert page.text == "Kept"
    assert page.verdict == "degraded"
    assert page.reasons == [f"the content has a syntax error at byte {content.index('(never')} of the page's "
                            "content; reading resumed after it"]


def corrupt_form(b):
    return ref(b.add(b"<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] " + CORRUPT_FLATE[3:]))


def broken_form(b):
    return ref(b.add_stream(show("In form") + " ] " + show("After", 600),
                            "/Type /XObject /Subtype /Form /BBox [0 0 600 800]"))


def broken_image(b):
    return ref(b.add(b"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                     b"/BitsPerComponent 8 " + CORRUPT_FLATE[3:]))


def truncated_content(b):
    data = zlib.compress((show("Line") + "\n").encode() * 200)[:60]
    return ref(b.add(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"))


# Each case: what the page holds besides its own "Page" text, the text it
# gives, and the start of its first reason.
CASES = {
    "missing content stream": dict(contents=lambda b: f"[{ref(b.add_stream(show('Page')))} 99 0 R]",
                                   text="Page", reason="could not read content stream 99 0: the object is missing"),
    "unknown filter": dict(contents=lambda b: f"[{ref(b.add_stream(show('Page')))} "
                                              f"{ref(b.add_stream('x', '/Filter /BrotliDecode'))}]",
                           text="Page", reason="could not read content stream ", detail="(BrotliDecode) cannot"),
    "truncated stream": dict(contents=truncated_content, text_starts="Line", reason="could not read content stream"),
    "corrupt form": dict(xobject=corrupt_form, text="Page", reason="could not read form X: "),
    "syntax error in a form": dict(xobject=broken_form, text="In form\nAfter\nPage",
                                   reason=f"the content has a syntax error at byte {len(show('In form')) + 1} of form X;"),
    "corrupt image": dict(xobject=broken_image, text="Page", reason="could not read image X: "),
    "corrupt annotation appearance": dict(
        annot=lambda b: f"<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] /AP << /N {corrupt_form(b)} >> >>",
        text="Page", reason="could not read form annot0: "),
    "corrupt ToUnicode": dict(font_extra=lambda b: f"/ToUnicode {ref(b.add(CORRUPT_FLATE))}", text="Page",
                              reason="could not read font F1: its /ToUnicode stream: "),
    # What the page never uses costs it nothing.
    "corrupt form never drawn": dict(xobject=corrupt_form, draw="", text="Page", reason=None),
    "corrupt font never used": dict(extra_font=lambda b: ref(b.add(
        f"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
        f"/ToUnicode {ref(b.add(CORRUPT_FLATE))} >>")),
        text="Page", reason=None),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_damaged_part_is_named_and_the_rest_kept(tmp_path, case):
    c = CASES[case]
    b = PdfBuilder()
    fonts = font(b, c["font_extra"](b) if "font_extra" in c else "",
                 f"/F2 {c['extra_font'](b)}" if "extra_font" in c else "")
    resources = f"<< {fonts} /XObject << /X {c['xobject'](b)} >> >>" if "xobject" in c else f"<< {fonts} >>"
    draw = c.get("draw", "q 1 0 0 1 0 0 cm /X Do Q " if "xobject" in c else "")
    contents = c["contents"](b) if "contents" in c else None
    extra = f"/Annots [{ref(b.add(c['annot'](b)))}]" if "annot" in c else ""
    b.page(content=draw + show("Page", 100), resources=resources, contents=contents, extra=extra)
    page = inkra.Document(b.write(tmp_path / "case.pdf")).page(1)
    if "text" in c:
        assert page.text == c["text"]
    else:
        assert page.text.startswith(c["text_starts"]) and page.text.count("Line") < 200
    if c["reason"] is None:
        assert (page.verdict, page.reasons) == ("ok", [])
        return
    assert page.verdict == "degraded"
    assert page.reasons[0].startswith(c["reason"]), page.reasons
    assert c.get("detail", "") in page.reasons[0]
    if case == "corrupt image":
        [image] = page.images
        assert image.unsupported_reason.startswith("could not be read: ")
        assert image.data is None


def test_loop_in_the_page_tree_keeps_the_reachable_pages_in_order(tmp_path):
    # The root lists page 1 and a node that lists page 2 and the root again.
    b = PdfBuilder()
    fonts = font(b)
    root = b.root()
    node = b.reserve()
    p1 = b.page(content=show("First"), resources=f"<< {fonts} >>", parent=root)
    p2 = b.page(content=show("Second"), resources=f"<< {fonts} >>", parent=node)
    b.pages_node([p2, root], 2, parent=root, number=node)
    b.pages_node([p1, node], 2, number=root)
    doc = inkra.Document(b.write(tmp_path / "loop.pdf"))
    assert [p.text for p in doc] == ["First", "Second"]
    assert [p.number for p in doc] == [1, 2]


@pytest.mark.parametrize("value", ["99999999999999999999999", "<< /A " * 3000 + ">> " * 3000,
                                   "[" * 3000 + "]" * 3000],
                         ids=["integer out of range", "deep dictionary", "deep array"])
def test_page_with_one_unparsable_value_keeps_its_content(tmp_path, value):
    b = PdfBuilder()
    fonts = font(b)
    b.page(content=show("Page one"), resources=f"<< {fonts} >>")
    b.page(content=show("Page two"), resources=f"<< {fonts} >>", extra=f"/PieceInfo {value} /MediaBox [0 0 300 400]")
    doc = inkra.Document(b.write(tmp_path / "value.pdf"))
    assert [p.text for p in doc] == ["Page one", "Page two"]
    assert (doc.page(2).width, doc.page(2).height) == (300, 400)


def form(b, content, resources=""):
    return ref(b.add_stream(content, f"/Type /XObject /Subtype /Form /BBox [0 0 600 800] {resources}"))


def test_forms_are_drawn_every_time_they_are_used(tmp_path):
    # Logo is drawn by the page and from inside Box; Box and Card share one
    # resource dictionary, each drawing Logo through it.
    b = PdfBuilder()
    fonts = font(b)
    logo = form(b, show("Logo"), f"/Resources << {fonts} >>")
    shared = b.add(f"<< {fonts} /XObject << /Logo {logo} >> >>")
    box = form(b, "q 1 0 0 1 0 -100 cm /Logo Do Q", f"/Resources {ref(shared)}")
    card = form(b, "q 1 0 0 1 0 -200 cm /Logo Do Q", f"/Resources {ref(shared)}")
    b.page(content="/Logo Do /Box Do /Card Do", resources=f"<< /XObject << /Box {box} /Card {card} /Logo {logo} >> >>")
    page = inkra.Document(b.write(tmp_path / "forms.pdf")).page(1)
    assert page.text == "Logo\nLogo\nLogo"
    assert page.verdict == "ok"


def test_a_form_cannot_change_the_page_state_after_it(tmp_path):
    # The form pops more than it pushed and sets red: the page's blue, set
    # before the form, still colours the text after it.
    b = PdfBuilder()
    fonts = font(b)
    messy = form(b, "Q Q 1 0 0 rg q")
    b.page(content="0 0 1 rg q /Fm0 Do " + show("After") + " Q",
           resources=f"<< {fonts} /XObject << /Fm0 {messy} >> >>")
    [line] = inkra.Document(b.write(tmp_path / "state.pdf")).page(1).lines
    assert (line.text, line.color) == ("After", "#0000ff")
