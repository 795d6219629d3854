"""Paints every text of texts/ with every producer and font into
pdf/<producer>/<font>/<text>.pdf, and writes truth/.

    build/accuracy-venv/bin/python bench/accuracy/generate.py [-p PRODUCER]... [-f FONT]... [-t TEXT]...

`make accuracy-pdfs` installs the producers first (producers/install.sh) and
runs this in a virtual environment that sees Debian's PyGObject and
WeasyPrint. The intermediate sources (.html, .fodt, .tex) go to
build/accuracy-src/ and can be looked at there; only the PDFs are committed.

A (font, text) pair is skipped when the font lacks an Arabic-script character
of the text: the producer would fall back to another font for it, and the PDF
would no longer be a PDF of that font. skipped.json lists what was skipped.
"""

from __future__ import annotations

import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import harness as H  # noqa: E402

ROOT = HERE.parent.parent
SRC = ROOT / "build" / "accuracy-src"
WORKERS = 2

PRODUCERS = ["libreoffice", "chromium", "weasyprint", "wkhtmltopdf", "pango", "xelatex", "lualatex", "reportlab"]
# Producers that paint only the texts that name them, in their own fonts.
SPECIAL = {"pdflatex": ["cm"]}
# LuaLaTeX also paints these texts in the harness's one-producer fonts.
ONE_PRODUCER = "lualatex"
ONE_PRODUCER_TEXTS = ["prose_ar", "vocalised_ar", "justified_ar", "persian_fa", "urdu_ur", "mixed_ar_en", "numbers_ar"]


def fonts_of(producer: str) -> list[str]:
    if producer in SPECIAL:
        return SPECIAL[producer]
    fonts = [f for f in H.FONTS if f != "cm"]
    return fonts + list(H.ONE_PRODUCER_FONTS) if producer == ONE_PRODUCER else fonts


def font_of(fid: str) -> H.Font:
    return H.FONTS[fid] if fid in H.FONTS else H.ONE_PRODUCER_FONTS[fid]

# Producers that draw glyphs from the font's presentation-form characters
# cannot use a font that has none.
PRESENTATION_FORMS_ONLY = {"reportlab"}

_cmaps: dict[str, set[int]] = {}


def cmap(font: H.Font) -> set[int]:
    if font.id not in _cmaps:
        from fontTools.ttLib import TTFont
        _cmaps[font.id] = set(TTFont(font.file, lazy=True).getBestCmap())
    return _cmaps[font.id]


def missing(producer: str, font: H.Font, text: H.Text) -> str:
    """The Arabic-script characters of the text that the font cannot show."""
    if not font.file:
        return ""
    chars = text.chars()
    if producer in PRESENTATION_FORMS_ONLY:
        chars = set(Visual.reshape(text.truth()))
    return "".join(sorted(c for c in chars if H.arabic_script(c) and ord(c) not in cmap(font)))


# --------------------------------------------------------------------------
# HTML: Chromium, WeasyPrint, wkhtmltopdf

CSS = """
@page { size: A4; margin: 2cm; }
body { font-family: %(family)s; font-size: 13pt; line-height: 1.6; margin: 0; }
h1 { font-size: 20pt; margin: 0 0 10pt 0; }
h2 { font-size: 16pt; margin: 12pt 0 6pt 0; }
h3 { font-size: 14pt; margin: 10pt 0 4pt 0; }
p { margin: 0 0 8pt 0; }
.justify p, .columns p { text-align: justify; }
.kashida p { text-align: justify; text-align-last: justify; -moz-text-align-last: justify; margin: 0; }
.lines p { margin: 0 0 3pt 0; font-size: 12pt; }
.cols { column-count: 2; -webkit-column-count: 2; column-gap: 1.2cm; -webkit-column-gap: 1.2cm; }
table { border-collapse: collapse; width: 100%%; margin-top: 6pt; }
th, td { padding: 4pt 8pt; text-align: start; font-weight: normal; }
table.ruled th, table.ruled td { border: 1px solid #000; }
.shadow h1 { text-shadow: 1.5pt 1.5pt 0 #999; }
"""


def html_doc(text: H.Text, font: H.Font) -> str:
    family = f'"{font.family}", "{H.LATIN_FONT.family}"'
    esc = html.escape
    body = []
    blocks = text.blocks
    heads = []
    if text.layout == "columns" and blocks and blocks[0].kind == "h":
        heads, blocks = blocks[:1], blocks[1:]

    def render(b: H.Block) -> str:
        if b.kind == "h":
            return f"<h{b.level}>{esc(b.text)}</h{b.level}>"
        if b.kind == "p":
            return "<p>" + "<br>".join(esc(x) for x in b.lines) + "</p>"
        cls = "ruled" if text.layout == "table-ruled" else "borderless"
        rows = [f"<thead><tr>{''.join(f'<th>{esc(c)}</th>' for c in b.rows[0])}</tr></thead><tbody>"]
        rows += [f"<tr>{''.join(f'<td>{esc(c)}</td>' for c in r)}</tr>" for r in b.rows[1:]]
        return f'<table class="{cls}">' + "".join(rows) + "</tbody></table>"

    body = [render(b) for b in heads]
    inner = "\n".join(render(b) for b in blocks)
    if text.layout == "columns":
        inner = f'<div class="cols">{inner}</div>'
    body.append(inner)
    return (f'<!DOCTYPE html>\n<html lang="{text.lang}" dir="{text.dir}"><head><meta charset="utf-8">'
            f"<title>{text.id}</title><style>{CSS % {'family': family}}</style></head>"
            f'<body class="{text.layout} {text.effect}">\n' + "\n".join(body) + "\n</body></html>\n")


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({r.returncode}): {r.stderr[-2000:]}")
    return r


def chromium(jobs):
    def one(job):
        text, font, out = job
        src = SRC / "chromium" / font.id / f"{text.id}.html"
        src.parent.mkdir(parents=True, exist_ok=True)
        src.write_text(html_doc(text, font), encoding="utf-8")
        with tempfile.TemporaryDirectory() as profile:
            run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-extensions", f"--user-data-dir={profile}", "--no-pdf-header-footer",
                 f"--print-to-pdf={out}", src.as_uri()], timeout=120)
    parallel(one, jobs, workers=3)


def wkhtmltopdf(jobs):
    def one(job):
        text, font, out = job
        src = SRC / "wkhtmltopdf" / font.id / f"{text.id}.html"
        src.parent.mkdir(parents=True, exist_ok=True)
        src.write_text(html_doc(text, font), encoding="utf-8")
        run(["wkhtmltopdf", "-q", "--page-size", "A4", "-T", "20mm", "-B", "20mm", "-L", "20mm", "-R", "20mm",
             "--enable-local-file-access", str(src), str(out)], timeout=120)
    parallel(one, jobs)


def weasyprint(jobs):
    import weasyprint as W
    for text, font, out in jobs:
        src = SRC / "weasyprint" / font.id / f"{text.id}.html"
        src.parent.mkdir(parents=True, exist_ok=True)
        doc = html_doc(text, font)
        src.write_text(doc, encoding="utf-8")
        W.HTML(string=doc, base_url=str(src.parent)).write_pdf(str(out))


FAILED: list[str] = []


def parallel(fn, jobs, workers=WORKERS):
    def guarded(job):
        try:
            fn(job)
        except Exception as e:  # one bad PDF must not stop the rest
            FAILED.append(f"{job[2]}: {e}")
            print(f"FAILED {job[2]}: {str(e)[-600:]}", file=sys.stderr, flush=True)
    with ThreadPoolExecutor(workers) as ex:
        list(ex.map(guarded, jobs))


# --------------------------------------------------------------------------
# LibreOffice Writer, from flat ODT

LO_LANG = {"ar": ("ar", "SA"), "fa": ("fa", "IR"), "ur": ("ur", "PK"), "ckb": ("ckb", "IQ"), "en": ("ar", "SA")}

FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="F" svg:font-family="'%(family)s'"/>
 <style:font-face style:name="L" svg:font-family="'%(latin)s'"/>
</office:font-face-decls>
<office:styles>
 <style:default-style style:family="paragraph">
  <style:paragraph-properties style:writing-mode="%(wm)s"/>
  <style:text-properties style:font-name="L" fo:font-size="13pt" fo:language="en" fo:country="US"
   style:font-name-complex="F" style:font-size-complex="13pt" style:language-complex="%(lang)s" style:country-complex="%(country)s"/>
 </style:default-style>
 <style:style style:name="Standard" style:family="paragraph" style:class="text">
  <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.25cm" fo:line-height="130%%" fo:text-align="start" style:writing-mode="%(wm)s"/>
 </style:style>
 <style:style style:name="Justify" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:text-align="justify"/>
 </style:style>
 <style:style style:name="Kashida" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:text-align="justify" fo:text-align-last="justify" fo:margin-bottom="0cm"/>
 </style:style>
 <style:style style:name="Line" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-bottom="0.1cm"/>
  <style:text-properties fo:font-size="12pt" style:font-size-complex="12pt"/>
 </style:style>
 <style:style style:name="Cell" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-bottom="0cm"/>
 </style:style>
 <style:style style:name="H1" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-top="0.2cm" fo:margin-bottom="0.3cm"/>
  <style:text-properties fo:font-size="20pt" style:font-size-complex="20pt" fo:font-weight="bold" style:font-weight-complex="bold"%(h1shadow)s/>
 </style:style>
 <style:style style:name="H2" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.2cm"/>
  <style:text-properties fo:font-size="16pt" style:font-size-complex="16pt" fo:font-weight="bold" style:font-weight-complex="bold"/>
 </style:style>
 <style:style style:name="H3" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-top="0.2cm" fo:margin-bottom="0.1cm"/>
  <style:text-properties fo:font-size="14pt" style:font-size-complex="14pt" fo:font-weight="bold" style:font-weight-complex="bold"/>
 </style:style>
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="pm1">
  <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm"
   fo:margin-left="2cm" fo:margin-right="2cm" style:writing-mode="%(wm)s"/>
 </style:page-layout>
 <style:style style:name="Sect" style:family="section">
  <style:section-properties style:writing-mode="%(wm)s"><style:columns fo:column-count="2" fo:column-gap="1.2cm"/></style:section-properties>
 </style:style>
 <style:style style:name="Tbl" style:family="table">
  <style:table-properties style:width="17cm" table:align="margins" fo:margin-top="0.2cm" style:writing-mode="%(wm)s"/>
 </style:style>
 <style:style style:name="CellR" style:family="table-cell">
  <style:table-cell-properties fo:padding="0.12cm" fo:border="0.5pt solid #000000"/>
 </style:style>
 <style:style style:name="CellB" style:family="table-cell">
  <style:table-cell-properties fo:padding="0.12cm" fo:border="none"/>
 </style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
%(body)s
</office:text></office:body></office:document>
"""


def fodt(text: H.Text, font: H.Font) -> str:
    esc = lambda s: html.escape(s, quote=False)  # noqa: E731
    pstyle = {"justify": "Justify", "columns": "Justify", "kashida": "Kashida", "lines": "Line"}.get(text.layout, "Standard")
    cell = "CellR" if text.layout == "table-ruled" else "CellB"
    out, cols = [], []
    for b in text.blocks:
        if b.kind == "h":
            out.append(f'<text:h text:style-name="H{b.level}" text:outline-level="{b.level}">{esc(b.text)}</text:h>')
        elif b.kind == "p":
            (cols if text.layout == "columns" else out).append(
                f'<text:p text:style-name="{pstyle}">' + "<text:line-break/>".join(esc(x) for x in b.lines) + "</text:p>")
        else:
            n = len(b.rows[0])

            def row(r):
                return "<table:table-row>" + "".join(
                    f'<table:table-cell table:style-name="{cell}" office:value-type="string">'
                    f'<text:p text:style-name="Cell">{esc(c)}</text:p></table:table-cell>' for c in r) + "</table:table-row>"
            out.append(f'<table:table table:name="T{len(out)}" table:style-name="Tbl">'
                       f'<table:table-column table:number-columns-repeated="{n}"/>'
                       f"<table:table-header-rows>{row(b.rows[0])}</table:table-header-rows>"
                       + "".join(row(r) for r in b.rows[1:]) + "</table:table>")
    if cols:
        out.append('<text:section text:style-name="Sect" text:name="Columns">' + "\n".join(cols) + "</text:section>")
    lang, country = LO_LANG[text.lang]
    return FODT % {"h1shadow": ' fo:text-shadow="1.5pt 1.5pt"' if text.effect == "shadow" else "", "family": font.family, "latin": H.LATIN_FONT.family, "wm": "rl-tb" if text.rtl else "lr-tb",
                   "lang": lang, "country": country, "body": "\n".join(out)}


def libreoffice(jobs):
    # One soffice run per output directory and tagging: starting it is the
    # slow part. Two-column documents are exported tagged, as a document
    # meant to be accessible would be; the rest as Writer exports by default.
    groups: dict[tuple[Path, bool], list] = {}
    for text, font, out in jobs:
        src = SRC / "libreoffice" / font.id / f"{text.id}.fodt"
        src.parent.mkdir(parents=True, exist_ok=True)
        src.write_text(fodt(text, font), encoding="utf-8")
        groups.setdefault((out.parent, text.layout == "columns"), []).append(src)
    for (outdir, tagged), srcs in groups.items():
        target = "pdf:writer_pdf_Export"
        if tagged:
            target += ':{"UseTaggedPDF":{"type":"boolean","value":"true"}}'
        with tempfile.TemporaryDirectory() as profile:
            run(["soffice", f"-env:UserInstallation={Path(profile).as_uri()}", "--headless", "--norestore",
                 "--convert-to", target, "--outdir", str(outdir)] + [str(s) for s in srcs], timeout=600)


# --------------------------------------------------------------------------
# LaTeX: XeLaTeX (polyglossia + bidi; xepersian for Persian) and LuaLaTeX
# (babel, bidi=basic)

TEX_ESC = {"\\": r"\textbackslash{}", "{": r"\{", "}": r"\}", "$": r"\$", "&": r"\&", "#": r"\#",
           "^": r"\textasciicircum{}", "_": r"\_", "%": r"\%", "~": r"\textasciitilde{}"}


def tex_escape(s: str) -> str:
    return "".join(TEX_ESC.get(c, c) for c in s)


def _has_arabic_letter(w: str) -> bool:
    return any(H.arabic_script(c) and unicodedata.category(c).startswith("L") for c in w)


def _has_latin_letter(w: str) -> bool:
    return any(unicodedata.category(c).startswith("L") and not H.arabic_script(c) for c in w)


def mark_runs(s: str, rtl: bool, lr: str, rl: str) -> str:
    """Escapes a line for XeTeX's bidi, wrapping the runs of the other
    direction as an author must there: in a right-to-left paragraph, the
    words with Latin letters (and the neutral words between them), in a
    left-to-right one the words with Arabic letters."""
    words = s.split(" ")
    # Bidi reverses European numbers with separators (12.75 shows as 75.12)
    # unless they are marked left to right too.
    other = (lambda w: _has_latin_letter(w) or bool(re.search(r"[0-9]", w))) if rtl else _has_arabic_letter
    own = _has_arabic_letter if rtl else _has_latin_letter
    out, i = [], 0
    while i < len(words):
        if other(words[i]):
            j, k = i, i + 1
            while k < len(words) and not own(words[k]):
                if other(words[k]):
                    j = k
                k += 1
            run_ = " ".join(words[i:j + 1])
            # Arabic punctuation that ends or starts the run belongs to the
            # surrounding right-to-left text.
            m = re.match(r"^([،؛؟«»\"]*)(.*?)([،؛؟.!«»\"]*)$", run_) if rtl else re.match(r"^([\"]*)(.*?)([\",.;:!?]*)$", run_)
            pre, core, post = m.groups()
            wrap = lr if rtl else rl
            out.append(tex_escape(pre) + wrap + "{" + tex_escape(core) + "}" + tex_escape(post))
            i = j + 1
        else:
            out.append(tex_escape(words[i]))
            i += 1
    return " ".join(out)


XE_LANG = {"ar": "arabic", "ur": "urdu", "ckb": "arabic", "en": "english"}


def tex_body(text: H.Text, line_markup) -> str:
    out = []
    blocks = text.blocks
    head = {1: r"\section*", 2: r"\subsection*", 3: r"\subsubsection*"}
    cols = text.layout == "columns"
    in_cols = False
    for b in blocks:
        if b.kind == "h":
            out.append(f"{head[b.level]}{{{line_markup(b.text)}}}")
            continue
        if cols and not in_cols:
            out.append(r"\begin{multicols}{2}")
            in_cols = True
        if b.kind == "p":
            if text.layout == "kashida":
                out.append(r"{\parfillskip=0pt " + line_markup(b.text) + r"\par}")
            else:
                out.append(" \\\\\n".join(line_markup(x) for x in b.lines) + "\n")
        else:
            n = len(b.rows[0])
            ruled = text.layout == "table-ruled"
            col_format = ("|" + "|".join("l" for _ in range(n)) + "|") if ruled else " ".join("l" for _ in range(n))
            rule = r" \hline" if ruled else ""
            rows = [" & ".join(line_markup(c) for c in r) + r" \\" + rule for r in b.rows]
            out.append(r"\begin{tabular}{" + col_format + "}" + rule + "\n" + "\n".join(rows) + "\n\\end{tabular}\n")
    if in_cols:
        out.append(r"\end{multicols}")
    return "\n".join(out)


TEX_COMMON = r"""\documentclass[12pt]{article}
\usepackage[a4paper,margin=2cm]{geometry}
\usepackage{multicol}
\usepackage{array}
"""
TEX_TAIL = r"""\pagestyle{empty}
\setlength{\parindent}{0pt}
\setlength{\parskip}{6pt}
\begin{document}
%s
\end{document}
"""


def xelatex_source(text: H.Text, font: H.Font) -> str:
    if text.lang == "fa":
        pre = (TEX_COMMON + "\\usepackage{xepersian}\n"
               f"\\settextfont[Scale=1]{{{font.family}}}\n\\setlatintextfont{{{H.LATIN_FONT.family}}}\n")
        markup = lambda s: mark_runs(s, True, r"\lr", r"\rl")  # noqa: E731
        return pre + TEX_TAIL % tex_body(text, markup)
    lang = XE_LANG[text.lang]
    pre = TEX_COMMON + "\\usepackage{fontspec}\n\\usepackage{polyglossia}\n"
    if text.rtl:
        pre += (f"\\setmainlanguage{{{lang}}}\n\\setotherlanguage{{english}}\n"
                f"\\setmainfont{{{H.LATIN_FONT.family}}}\n"
                f"\\newfontfamily\\{lang}font[Script=Arabic]{{{font.family}}}\n")
        markup = lambda s: mark_runs(s, True, r"\textenglish", r"\textarabic")  # noqa: E731
    else:
        pre += ("\\setmainlanguage{english}\n\\setotherlanguage{arabic}\n"
                f"\\setmainfont{{{H.LATIN_FONT.family}}}\n"
                f"\\newfontfamily\\arabicfont[Script=Arabic]{{{font.family}}}\n")
        markup = lambda s: mark_runs(s, False, r"\textenglish", r"\textarabic")  # noqa: E731
    return pre + TEX_TAIL % tex_body(text, markup)


BABEL_LANG = {"ar": "arabic", "fa": "persian", "ur": "urdu", "ckb": "centralkurdish", "en": "english"}


def lualatex_source(text: H.Text, font: H.Font) -> str:
    pre = TEX_COMMON
    if text.rtl:
        pre += ("\\usepackage[bidi=basic,layout=columns.tabular]{babel}\n"
                f"\\babelprovide[import,main]{{{BABEL_LANG[text.lang]}}}\n"
                "\\babelprovide[import,onchar=ids fonts]{english}\n"
                "\\babelprovide[import,onchar=ids fonts]{greek}\n"
                f"\\babelfont[greek]{{rm}}{{{H.LATIN_FONT.family}}}\n"
                f"\\babelfont{{rm}}[Renderer=HarfBuzz]{{{font.family}}}\n"
                f"\\babelfont[english]{{rm}}{{{H.LATIN_FONT.family}}}\n")
    else:
        pre += ("\\usepackage[bidi=basic]{babel}\n"
                "\\babelprovide[import,main]{english}\n"
                "\\babelprovide[import,onchar=ids fonts]{arabic}\n"
                f"\\babelfont{{rm}}{{{H.LATIN_FONT.family}}}\n"
                f"\\babelfont[arabic]{{rm}}[Renderer=HarfBuzz]{{{font.family}}}\n")
    return pre + TEX_TAIL % tex_body(text, tex_escape)


def latex(engine: str, source):
    def one(job):
        text, font, out = job
        d = SRC / engine / font.id
        d.mkdir(parents=True, exist_ok=True)
        tex = d / f"{text.id}.tex"
        tex.write_text(source(text, font), encoding="utf-8")
        env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000", FORCE_SOURCE_DATE="1")
        r = subprocess.run([engine, "-interaction=nonstopmode", "-halt-on-error", tex.name], cwd=d,
                           capture_output=True, text=True, timeout=600, env=env)
        if r.returncode != 0:
            raise RuntimeError(f"{engine} {tex}: {r.stdout[-1500:]}")
        shutil.copyfile(d / f"{text.id}.pdf", out)
    return one


def pdflatex_source(text: H.Text, font: H.Font) -> str:
    """pdfLaTeX as many older documents were made: T1 text in Computer
    Modern without scalable fonts (so METAFONT bitmaps in Type3 fonts), and
    Arabic through ArabTeX, whose fonts carry no usable text at all."""
    pre = TEX_COMMON + "\\usepackage[T1]{fontenc}\n"
    if text.rtl:
        pre += "\\usepackage{arabtex}\n\\usepackage{utf8}\n"
        body = "\\setcode{utf8}\n" + "\n".join(
            "\\begin{arabtext}\n" + b.text + "\n\\end{arabtext}\n" for b in text.blocks if b.kind == "p")
        return pre + TEX_TAIL % body
    return pre + TEX_TAIL % tex_body(text, tex_escape)


def pdflatex(jobs):
    # Without cm-super, T1 text falls back to bitmap fonts; keep it so.
    if subprocess.run(["kpsewhich", "sfrm1000.pfb"], capture_output=True, text=True).stdout.strip():
        raise RuntimeError("cm-super is installed: pdfLaTeX's T1 text would no longer be in Type3 bitmap fonts")
    parallel(latex("pdflatex", pdflatex_source), jobs)


def xelatex(jobs):
    parallel(latex("xelatex", xelatex_source), jobs)


def lualatex(jobs):
    # The first run builds luaotfload's font database; let it happen once.
    if jobs:
        latex("lualatex", lualatex_source)(jobs[0])
    parallel(latex("lualatex", lualatex_source), jobs[1:])


# --------------------------------------------------------------------------
# Pango/cairo through PangoCairo: paragraphs laid out by Pango, table cells
# drawn as stroked rectangles, columns filled line by line, as cairo
# documents are.

PAGE_W, PAGE_H, MARGIN = 595.28, 841.89, 56.7


def pango(jobs):
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    import cairo
    from gi.repository import Pango, PangoCairo

    S = Pango.SCALE

    def layout(cr, s, width, size, text, justify=False, last=False):
        lay = PangoCairo.create_layout(cr)
        lay.get_context().set_base_dir(Pango.Direction.RTL if text.rtl else Pango.Direction.LTR)
        lay.set_auto_dir(False)
        lay.set_font_description(Pango.FontDescription(f"{fam},{H.LATIN_FONT.family} {size}"))
        lay.set_width(int(width * S))
        lay.set_wrap(Pango.WrapMode.WORD)
        lay.set_alignment(Pango.Alignment.RIGHT if text.rtl else Pango.Alignment.LEFT)
        lay.set_justify(justify)
        if last and hasattr(lay, "set_justify_last_line"):
            lay.set_justify_last_line(True)
        lay.set_text(s, -1)
        return lay

    for text, font, out in jobs:
        fam = font.family
        surf = cairo.PDFSurface(str(out), PAGE_W, PAGE_H)
        # A fixed date, so that painting again changes only what changed.
        surf.set_metadata(cairo.PDFMetadata.CREATE_DATE, "2024-01-01T00:00:00Z")
        cr = cairo.Context(surf)
        width = PAGE_W - 2 * MARGIN
        y = MARGIN
        sizes = {1: 20, 2: 16, 3: 14}
        flow_lines = []  # (layout line, height, baseline, width) for the columns layout

        def room(y, h):
            """Where something h high goes: here, or atop a new page."""
            if y + h <= PAGE_H - MARGIN:
                return y
            cr.show_page()
            return MARGIN
        for b in text.blocks:
            if b.kind == "h":
                lay = layout(cr, b.text, width, sizes[b.level], text)
                y = room(y, lay.get_extents()[1].height / S)
                if text.effect == "shadow":  # the same glyphs again, offset and grey, underneath
                    cr.set_source_rgb(0.6, 0.6, 0.6)
                    cr.move_to(MARGIN + 1.5, y + 1.5)
                    PangoCairo.show_layout(cr, lay)
                    cr.set_source_rgb(0, 0, 0)
                cr.move_to(MARGIN, y)
                PangoCairo.show_layout(cr, lay)
                y += lay.get_extents()[1].height / S + 8
            elif b.kind == "p":
                size = 12 if text.layout == "lines" else 13
                just = text.layout in ("justify", "kashida", "columns")
                if text.layout == "columns":
                    lay = layout(cr, b.text, (width - 34) / 2, size, text, justify=True)
                    it = lay.get_iter()
                    while True:
                        ext = it.get_line_extents()[1]
                        flow_lines.append((it.get_line_readonly(), ext.height / S, it.get_baseline() / S - ext.y / S, ext.width / S))
                        if not it.next_line():
                            break
                    flow_lines.append(None)  # paragraph gap
                    continue
                lay = layout(cr, b.text.replace("\n", "\u2028"), width, size, text, justify=just,
                             last=text.layout == "kashida")
                y = room(y, lay.get_extents()[1].height / S)
                cr.move_to(MARGIN, y)
                PangoCairo.show_layout(cr, lay)
                y += lay.get_extents()[1].height / S + (0 if text.layout == "kashida" else 4 if text.layout == "lines" else 8)
            else:
                n = len(b.rows[0])
                cw, pad = width / n, 5
                for r in b.rows:
                    lays = [layout(cr, c, cw - 2 * pad, 12, text) for c in r]
                    h = max(lay.get_extents()[1].height / S for lay in lays) + 2 * pad
                    y = room(y, h)
                    for i, lay in enumerate(lays):
                        x = MARGIN + (width - (i + 1) * cw if text.rtl else i * cw)
                        cr.move_to(x + pad, y + pad)
                        PangoCairo.show_layout(cr, lay)
                        if text.layout == "table-ruled":
                            cr.rectangle(x, y, cw, h)
                            cr.set_line_width(0.6)
                            cr.stroke()
                    y += h
                y += 8
        if flow_lines:
            colw = (width - 34) / 2
            total = sum(fl[1] if fl else 6 for fl in flow_lines)
            cols = [MARGIN + width - colw, MARGIN] if text.rtl else [MARGIN, MARGIN + width - colw]
            col, top, yy = 0, y, y
            for fl in flow_lines:
                if fl is None:
                    yy += 6
                    continue
                line, h, base, w = fl
                if col == 0 and yy - top + h > total / 2 + h / 2:
                    col, yy = 1, top
                x = cols[col] + (colw - w if text.rtl else 0)
                cr.move_to(x, yy + base)
                PangoCairo.show_layout_line(cr, line)
                yy += h
        surf.finish()


# --------------------------------------------------------------------------
# Visual order, as many real PDFs are made: reportlab draws the presentation
# forms that arabic-reshaper chose, in the order python-bidi displays them,
# left to right, one line at a time.


class Visual:
    _reshaper = None

    @classmethod
    def reshape(cls, s: str) -> str:
        if cls._reshaper is None:
            import arabic_reshaper
            cls._reshaper = arabic_reshaper.ArabicReshaper(configuration={"delete_harakat": False, "support_ligatures": True})
        # The font has no glyph for a joining control; shaping already used it.
        return cls._reshaper.reshape(s).replace("\u200c", "").replace("\u200d", "")


def reportlab(jobs):
    from bidi.algorithm import get_display
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas

    pdfmetrics.registerFont(TTFont("Latin", H.LATIN_FONT.file))
    for text, font, out in jobs:
        fname = "F-" + font.id
        if fname not in pdfmetrics.getRegisteredFontNames():
            pdfmetrics.registerFont(TTFont(fname, font.file))
        fcmap = cmap(font)
        c = canvas.Canvas(str(out), pagesize=(PAGE_W, PAGE_H), invariant=1, pageCompression=1)
        width = PAGE_W - 2 * MARGIN

        def segments(vis, size):
            """Runs of the visual string by the font that has their glyphs."""
            segs = []
            for ch in vis:
                f = fname if (ord(ch) in fcmap or ch == " ") else "Latin"
                if segs and segs[-1][0] == f:
                    segs[-1][1] += ch
                else:
                    segs.append([f, ch])
            return [(f, s, pdfmetrics.stringWidth(s, f, size)) for f, s in segs]

        def vwidth(s, size):
            return sum(w for _, _, w in segments(s, size))

        def draw(vis, x, y, size, w_avail=None):
            """Draws a visual line from x; spreads its words over w_avail."""
            if w_avail:
                words = vis.split(" ")
                ws = [vwidth(w, size) for w in words]
                gap = (w_avail - sum(ws)) / max(1, len(words) - 1)
                for w, wd in zip(words, ws):
                    draw(w, x, y, size)
                    x += wd + gap
                return
            for f, s, w in segments(vis, size):
                c.setFont(f, size)
                c.drawString(x, y, s)
                x += w

        def lines_of(s, w_max, size):
            """Breaks a logical paragraph into logical lines that fit."""
            out_, cur = [], []
            for word in s.split(" "):
                cand = " ".join(cur + [word])
                if cur and vwidth(Visual.reshape(cand), size) > w_max:
                    out_.append(" ".join(cur))
                    cur = [word]
                else:
                    cur.append(word)
            if cur:
                out_.append(" ".join(cur))
            return out_

        def visual(s):
            return get_display(Visual.reshape(s), base_dir="R" if text.rtl else "L")

        def place(vis, left, w_box, size, y, justify=False):
            if justify:
                draw(vis, left, y, size, w_box)
            elif text.rtl:
                draw(vis, left + w_box - vwidth(vis, size), y, size)
            else:
                draw(vis, left, y, size)

        y = PAGE_H - MARGIN
        sizes = {1: 20, 2: 16, 3: 14}
        flow = []

        def room(y, h):
            """Where the next baseline h below y goes: there, or on a new page."""
            if y - h >= MARGIN:
                return y
            c.showPage()
            return PAGE_H - MARGIN
        for b in text.blocks:
            if b.kind == "h":
                size = sizes[b.level]
                y = room(y, size * 1.3)
                y -= size * 1.3
                if text.effect == "shadow":
                    c.setFillGray(0.6)
                    place(visual(b.text), MARGIN + 1.5, width, size, y - 1.5)
                    c.setFillGray(0)
                place(visual(b.text), MARGIN, width, size, y)
                y -= 6
            elif b.kind == "p":
                size = 12 if text.layout == "lines" else 13
                if text.layout == "columns":
                    lines = lines_of(b.text, (width - 34) / 2, size)
                    flow += [(ln, i < len(lines) - 1) for i, ln in enumerate(lines)] + [None]
                    continue
                for src in b.lines:
                    lines = lines_of(src, width, size)
                    for i, ln in enumerate(lines):
                        y = room(y, size * 1.5)
                        y -= size * 1.5
                        last = i == len(lines) - 1
                        place(visual(ln), MARGIN, width, size, y,
                              justify=(text.layout == "justify" and not last) or text.layout == "kashida")
                y -= 4 if text.layout == "lines" else 0 if text.layout == "kashida" else 8
            else:
                n = len(b.rows[0])
                cw, pad, size = width / n, 5, 12
                for r in b.rows:
                    h = size * 1.6 + 2 * pad
                    y = room(y, h)
                    for i, cell in enumerate(r):
                        x = MARGIN + (width - (i + 1) * cw if text.rtl else i * cw)
                        place(visual(cell), x + pad, cw - 2 * pad, size, y - h + pad + size * 0.45)
                        if text.layout == "table-ruled":
                            c.setLineWidth(0.6)
                            c.rect(x, y - h, cw, h, stroke=1, fill=0)
                    y -= h
                y -= 8
        if flow:
            size, colw = 13, (width - 34) / 2
            total = sum(size * 1.5 if f else 6 for f in flow)
            cols = [MARGIN + width - colw, MARGIN] if text.rtl else [MARGIN, MARGIN + width - colw]
            col, top = 0, y
            for f in flow:
                if f is None:
                    y -= 6
                    continue
                if col == 0 and top - y + size * 1.5 > total / 2 + size:
                    col, y = 1, top
                y -= size * 1.5
                place(visual(f[0]), cols[col], colw, size, y, justify=f[1])
        c.showPage()
        c.save()


# --------------------------------------------------------------------------

RUNNERS = {"pdflatex": pdflatex, "libreoffice": libreoffice, "chromium": chromium, "weasyprint": weasyprint, "wkhtmltopdf": wkhtmltopdf,
           "pango": pango, "xelatex": xelatex, "lualatex": lualatex, "reportlab": reportlab}


def tool_versions() -> dict:
    """The versions of what painted the PDFs, for the report."""
    v = {}
    debs = ["chromium", "libreoffice-writer", "weasyprint", "wkhtmltopdf", "libpango-1.0-0", "libcairo2",
            "texlive-xetex", "texlive-luatex", "texlive-lang-arabic"] + sorted(
                {f.package for f in [*H.FONTS.values(), *H.ONE_PRODUCER_FONTS.values()]})
    for d in debs:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", d], capture_output=True, text=True)
        v[f"deb {d}"] = r.stdout.strip() or "not installed"
    from importlib.metadata import version, PackageNotFoundError
    for p in ["reportlab", "arabic-reshaper", "python-bidi", "PyGObject", "pycairo"]:
        try:
            v[f"pypi {p}"] = version(p)
        except PackageNotFoundError:
            v[f"pypi {p}"] = "not installed"
    return v


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-p", "--producer", action="append", choices=PRODUCERS + list(SPECIAL))
    ap.add_argument("-f", "--font", action="append", choices=list(H.FONTS) + list(H.ONE_PRODUCER_FONTS))
    ap.add_argument("-t", "--text", action="append")
    args = ap.parse_args(argv)
    texts = H.all_texts()
    H.write_truths()
    (HERE / "versions.json").write_text(json.dumps(tool_versions(), indent=1) + "\n")
    skipped_file = HERE / "skipped.json"
    skipped = json.loads(skipped_file.read_text()) if skipped_file.exists() else {}
    for producer in args.producer or PRODUCERS + list(SPECIAL):
        jobs = []
        for fid in args.font or fonts_of(producer):
            if fid not in fonts_of(producer):
                continue
            font = font_of(fid)
            for tid in args.text or list(texts):
                text = texts[tid]
                if fid in H.ONE_PRODUCER_FONTS and tid not in ONE_PRODUCER_TEXTS:
                    continue
                if text.fonts and fid not in text.fonts and producer not in SPECIAL:
                    continue
                if (text.producers or PRODUCERS) and producer not in (text.producers or PRODUCERS):
                    continue
                out = H.pdf_path(producer, fid, tid)
                key = f"{producer}/{fid}/{tid}"
                lack = missing(producer, font, text)
                if lack:
                    skipped[key] = lack
                    out.unlink(missing_ok=True)
                    continue
                skipped.pop(key, None)
                out.parent.mkdir(parents=True, exist_ok=True)
                jobs.append((text, font, out))
        print(f"{producer}: {len(jobs)} PDFs", flush=True)
        try:
            RUNNERS[producer](jobs)
        except Exception as e:
            FAILED.append(f"{producer}: {e}")
            print(f"FAILED {producer}: {e}", file=sys.stderr, flush=True)
    skipped_file.write_text(json.dumps(dict(sorted(skipped.items())), ensure_ascii=False, indent=1) + "\n")
    if FAILED:
        sys.exit(f"{len(FAILED)} failed")


if __name__ == "__main__":
    main()
