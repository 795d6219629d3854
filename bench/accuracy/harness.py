"""What the accuracy harness shares between the generator, the scorer and the
regression test: the texts and their truth, the fonts, the normalisation, the
folds and the metrics.

A text (texts/<id>.txt) is a few `@key: value` lines, then blocks separated by
blank lines:

    # heading           (## and ### for lower levels)
    | cell | cell |     rows of a table, the first one its header row
    anything else       a paragraph; its source lines are joined by a space,
                        except in the `breaks` layout (each source line is a
                        forced line break) and the `lines` and `kashida`
                        layouts (each source line is a paragraph of its own)

Keys: lang (ar, fa, ur, ckb, en), dir (rtl, ltr), layout (flow, justify,
kashida, columns, breaks, lines, table-ruled, table-borderless), fonts
(the font ids to paint it in, when not every font: the fixtures of single
lines and paragraphs need producers more than fonts), producers (when not
the usual eight) and effect (shadow: the heading drawn twice, as a shadow).

The truth is the text in the order a reader reads it: blocks in order, a
table row by row with its cells in logical order (the first cell of a
right-to-left table is its rightmost one).
"""

from __future__ import annotations

import fnmatch
import json
import re
import unicodedata
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
TEXTS = HERE / "texts"
PDF = HERE / "pdf"
TRUTH = HERE / "truth"

# --------------------------------------------------------------------------
# Texts


@dataclass
class Block:
    kind: str  # "h", "p" or "table"
    level: int = 0  # heading level
    lines: list[str] = field(default_factory=list)  # paragraph lines (one unless forced breaks)
    rows: list[list[str]] = field(default_factory=list)  # table rows

    @property
    def text(self) -> str:
        return "\n".join(self.lines)


@dataclass
class Text:
    id: str
    lang: str
    dir: str
    layout: str
    blocks: list[Block]
    fonts: list[str] | None = None  # the fonts it is painted in, when not all
    producers: list[str] | None = None  # the producers that paint it, when not the usual ones
    effect: str = ""  # "shadow": the heading is drawn twice, offset, as a shadow

    @property
    def rtl(self) -> bool:
        return self.dir == "rtl"

    def truth(self) -> str:
        """The text in reading order, one output line per paragraph line,
        heading or table row (cells separated by a space)."""
        out = []
        for b in self.blocks:
            if b.kind == "table":
                out.extend(" ".join(row) for row in b.rows)
            else:
                out.extend(b.lines)
        return "\n".join(out) + "\n"

    def tables(self) -> list[list[list[str]]]:
        return [b.rows for b in self.blocks if b.kind == "table"]

    def chars(self) -> set[str]:
        return set(self.truth())


def parse_text(path: Path) -> Text:
    meta: dict[str, str] = {}
    body: list[str] = []
    for raw in path.read_text(encoding="utf-8").splitlines():
        m = re.match(r"^@(\w+):\s*(.*)$", raw)
        if m and not body:
            meta[m.group(1)] = m.group(2).strip()
        else:
            body.append(raw.rstrip())
    layout = meta.get("layout", "flow")
    blocks: list[Block] = []
    para: list[str] = []

    def flush():
        if para:
            if layout == "breaks":
                blocks.append(Block("p", lines=list(para)))
            else:
                blocks.append(Block("p", lines=[" ".join(para)]))
            para.clear()

    for line in body:
        if not line.strip():
            flush()
        elif line.startswith("#"):
            flush()
            level = len(line) - len(line.lstrip("#"))
            blocks.append(Block("h", level=level, lines=[line[level:].strip()]))
        elif line.startswith("|"):
            flush()
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if blocks and blocks[-1].kind == "table":
                blocks[-1].rows.append(cells)
            else:
                blocks.append(Block("table", rows=[cells]))
        elif layout in ("lines", "kashida"):
            flush()
            blocks.append(Block("p", lines=[line.strip()]))
        else:
            para.append(line.strip())
    flush()
    fonts = meta["fonts"].split() if "fonts" in meta else None
    producers = meta["producers"].split() if "producers" in meta else None
    return Text(path.stem, meta.get("lang", "ar"), meta.get("dir", "rtl"), layout, blocks, fonts, producers,
                meta.get("effect", ""))


def all_texts() -> dict[str, Text]:
    return {p.stem: parse_text(p) for p in sorted(TEXTS.glob("*.txt"))}


# --------------------------------------------------------------------------
# Fonts: varied on purpose. They differ in where mark origins sit, in
# near-zero advances of joining forms and in kerning, which is where line
# building breaks.


@dataclass(frozen=True)
class Font:
    id: str
    family: str
    file: str
    package: str


FONTS = {
    f.id: f
    for f in [
        Font("amiri", "Amiri", "/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf", "fonts-hosny-amiri"),
        Font("notonaskh", "Noto Naskh Arabic", "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf", "fonts-noto-core"),
        Font("notosans", "Noto Sans Arabic", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "fonts-noto-core"),
        Font("dejavu", "DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core"),
        Font("kacst", "KacstBook", "/usr/share/fonts/truetype/kacst/KacstBook.ttf", "fonts-kacst"),
        Font("scheherazade", "Scheherazade", "/usr/share/fonts/truetype/scheherazade/Scheherazade-Regular.ttf", "fonts-sil-scheherazade"),
        # pdfLaTeX's own: Computer Modern as METAFONT bitmaps, ArabTeX's naskh
        Font("cm", "Computer Modern", "", "texlive-latex-base"),
    ]
}

# Faces painted by LuaLaTeX alone, on a few texts (generate.py's
# ONE_PRODUCER_TEXTS): display, calligraphic and Nastaliq fonts, and Naskh
# fonts with tails and marks unlike the six above, so that what line
# building learns from those six is tried on fonts it never saw.
ONE_PRODUCER_FONTS = {
    f.id: f
    for f in [
        Font("alarabiya", "AlArabiya", "/usr/share/fonts/truetype/fonts-arabeyes/ae_AlArabiya.ttf", "fonts-arabeyes"),
        Font("kayrawan", "Kayrawan", "/usr/share/fonts/truetype/fonts-arabeyes/ae_Kayrawan.ttf", "fonts-arabeyes"),
        Font("tholoth", "Tholoth", "/usr/share/fonts/truetype/fonts-arabeyes/ae_Tholoth.ttf", "fonts-arabeyes"),
        Font("thabit", "Thabit", "/usr/share/fonts/opentype/fonts-hosny-thabit/Thabit.ttf", "fonts-hosny-thabit"),
        Font("lemonada", "Lemonada", "/usr/share/fonts/opentype/lemonada/Lemonada-Regular.otf", "fonts-lemonada"),
        Font("nazli", "Nazli", "/usr/share/fonts/truetype/farsiweb/nazli.ttf", "fonts-farsiweb"),
        Font("titr", "Titr", "/usr/share/fonts/truetype/farsiweb/titr.ttf", "fonts-farsiweb"),
        Font("kacstone", "KacstOne", "/usr/share/fonts/truetype/kacst-one/KacstOne.ttf", "fonts-kacst-one"),
        Font("paktypenaskh", "PakType Naskh Basic", "/usr/share/fonts/truetype/paktype/PakType Naskh Basic.ttf",
             "fonts-paktype"),
        Font("paktypenaqsh", "PakType Naqsh", "/usr/share/fonts/truetype/paktype/PakType Naqsh.ttf", "fonts-paktype"),
        Font("nafees", "Nafees Web Naskh", "/usr/share/fonts/truetype/fonts-nafees/NafeesWeb.ttf", "fonts-nafees"),
        Font("awami", "Awami Nastaliq", "/usr/share/fonts/truetype/awami/AwamiNastaliq-Regular.ttf",
             "fonts-sil-awami-nastaliq"),
    ]
}

# Latin text beside the Arabic font, for fonts that have no Latin letters.
LATIN_FONT = Font("dejavuserif", "DejaVu Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "fonts-dejavu-core")


def arabic_script(c: str) -> bool:
    o = ord(c)
    return (0x0600 <= o <= 0x06FF or 0x0750 <= o <= 0x077F or 0x08A0 <= o <= 0x08FF
            or 0xFB50 <= o <= 0xFDFF or 0xFE70 <= o <= 0xFEFF)


# --------------------------------------------------------------------------
# Normalisation and metrics

_SPACE = re.compile(r"\s+")


def normalize(s: str) -> str:
    """NFKC, without tatweel and format characters, white space collapsed."""
    s = unicodedata.normalize("NFKC", s)
    s = "".join(c for c in s if c != "\u0640" and unicodedata.category(c) != "Cf")
    return _SPACE.sub(" ", s).strip()


def is_mark(c: str) -> bool:
    return unicodedata.category(c) in ("Mn", "Mc", "Me")


def mark_only_lines(lines) -> int:
    """Lines with something on them, all of it combining marks."""
    n = 0
    for line in lines:
        t = normalize(line).replace(" ", "")
        if t and all(is_mark(c) for c in t):
            n += 1
    return n


# Producer quirks that no extractor can undo, folded on both sides before the
# folded CER is taken. Each entry: (producer or "*", font or "*", {char: char},
# why). This is the only place where folds live.
FOLDS: list[tuple[str, str, dict[str, str], str]] = [
    # TeX's font mapping (fontspec's default Ligatures=TeX for the Latin
    # font) turns a typed " into a right double quotation mark: the PDF
    # paints U+201D and its ToUnicode says so.
    ("xelatex", "*", {"\u201d": '"', "\u201c": '"'}, "TeX maps \" to a curly quotation mark"),
    ("lualatex", "*", {"\u201d": '"', "\u201c": '"'}, "TeX maps \" to a curly quotation mark"),
    # Noto Naskh Arabic draws the joined forms of Kurdish ae (U+06D5) with
    # the glyphs of heh, and XeTeX's ToUnicode names them heh; so does the
    # font's own cmap, which is all WeasyPrint's and wkhtmltopdf's maps
    # leave to read: one glyph, two letters, and nothing tells them apart.
    ("xelatex", "notonaskh", {"\u06d5": "\u0647"}, "joined ae shares heh's glyphs in the ToUnicode map"),
    ("weasyprint", "notonaskh", {"\u06d5": "\u0647"}, "joined ae shares heh's glyphs in the font's cmap"),
    ("wkhtmltopdf", "notonaskh", {"\u06d5": "\u0647"}, "joined ae shares heh's glyphs in the font's cmap"),
]


# PDFs that a producer spoiled for every reader (notes.md has the evidence):
# their ToUnicode maps lack the text, or the text runs off the page. They
# stay scored, but the summary also shows the rest on its own.
PRODUCER_FAULTS = ("weasyprint/*", "wkhtmltopdf/*", "pdflatex/cm/arabtex_ar")


def producer_fault(key: str) -> bool:
    return any(fnmatch.fnmatchcase(key, pattern) for pattern in PRODUCER_FAULTS)


def folds_for(producer: str, font: str) -> dict[str, str]:
    table: dict[str, str] = {}
    for p, f, mapping, _why in FOLDS:
        if p in ("*", producer) and f in ("*", font):
            table.update(mapping)
    return table


def fold(s: str, table: dict[str, str]) -> str:
    if not table:
        return s
    return "".join(table.get(c, c) for c in s)


def _distance():
    from rapidfuzz.distance import Levenshtein
    return Levenshtein


def cer(out: str, truth: str) -> float:
    """Character edit distance over the truth's length, both normalised."""
    return _distance().distance(out, truth) / max(1, len(truth))


def score(out_text: str, out_lines, truth: str, folds: dict[str, str] | None = None) -> dict:
    """Every metric of one extraction against its truth."""
    lev = _distance()
    o, t = normalize(out_text), normalize(truth)
    ow, tw = o.split(), t.split()
    fo, ft = fold(o, folds or {}), fold(t, folds or {})
    marks_truth = sum(1 for c in t if is_mark(c))
    found = 0
    if marks_truth:
        for tag, i1, i2, j1, j2 in lev.opcodes(t, o).as_list():
            if tag == "equal":
                found += sum(1 for c in t[i1:i2] if is_mark(c))
    return {
        "cer": lev.distance(o, t) / max(1, len(t)),
        "cer_folded": lev.distance(fo, ft) / max(1, len(ft)),
        "wer": lev.distance(ow, tw) / max(1, len(tw)),
        "word_ratio": len(ow) / max(1, len(tw)),
        "mark_lines": mark_only_lines(out_lines),
        "marks": marks_truth,
        "mark_recall": (found / marks_truth) if marks_truth else None,
        "chars": len(t),
    }


# --------------------------------------------------------------------------
# The committed PDFs


def pdf_path(producer: str, font: str, text: str) -> Path:
    return PDF / producer / font / f"{text}.pdf"


def committed_pdfs():
    """(producer, font, text, path) for every committed harness PDF."""
    for p in sorted(PDF.glob("*/*/*.pdf")):
        yield p.parent.parent.name, p.parent.name, p.stem, p


def truth_of(text_id: str) -> str:
    return (TRUTH / f"{text_id}.txt").read_text(encoding="utf-8")


def write_truths():
    TRUTH.mkdir(exist_ok=True)
    for t in all_texts().values():
        (TRUTH / f"{t.id}.txt").write_text(t.truth(), encoding="utf-8")
        if t.tables():
            (TRUTH / f"{t.id}.tables.json").write_text(
                json.dumps(t.tables(), ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
