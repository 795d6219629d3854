"""Writes a generated Arabic book of about 300 pages with XeLaTeX.

    python3 bench/make_arabic_book.py [OUT.pdf]   (default: build/bench/arabic-book.pdf)

Chapters of running text with vowelled words, numbers, a Latin word now
and then, footnotes and a table in each chapter, set in Amiri. The words
come from a fixed list through a seeded generator, so every run writes the
same book. The PDF is made on demand and kept out of the repository.
"""

import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_OUT = ROOT / "build" / "bench" / "arabic-book.pdf"
CHAPTERS = 30
PARAGRAPHS_PER_CHAPTER = 45
SEED = 14

WORDS = (
    "كتاب مدرسة العلم المعرفة الطالب المعلم الدرس الجامعة البحث اللغة العربية الأدب التاريخ "
    "الحضارة المدينة القرية الشمس القمر السماء الأرض البحر النهر الجبل الطريق البيت الباب "
    "النافذة الكلمة الجملة الصفحة الفصل الباب الأول الثاني الثالث كبير صغير جميل جديد قديم "
    "يكتب يقرأ يدرس يعمل يذهب يرجع يفكر يتعلم يسافر يبني قال كان أصبح ليس بين على إلى من في "
    "عن مع هذا هذه ذلك تلك الذي التي الذين حيث عندما لأن لكن ثم أو و فقد قد سوف لم لن "
    "مُحَمَّدٌ عَلِيٌّ فَاطِمَةُ السَّلَامُ عَلَيْكُمْ بِسْمِ اللَّهِ الرَّحْمَنِ الرَّحِيمِ"
).split()
LATIN = ["PDF", "Unicode", "XeTeX", "OpenType", "ISO 8859-6", "UTF-8"]


def sentence(rng: random.Random) -> str:
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 16))]
    if rng.random() < 0.15:
        words.insert(rng.randrange(len(words)), "\\LR{" + rng.choice(LATIN) + "}")
    if rng.random() < 0.2:
        words.insert(rng.randrange(len(words)), str(rng.randint(1, 2026)))
    return " ".join(words) + rng.choice([".", ".", "،", "؟", "!"])


def paragraph(rng: random.Random) -> str:
    text = " ".join(sentence(rng) for _ in range(rng.randint(3, 7)))
    if rng.random() < 0.1:
        text += "\\footnote{" + sentence(rng) + "}"
    return text


def table(rng: random.Random) -> str:
    rows = [" & ".join([rng.choice(WORDS), str(rng.randint(10, 999)), rng.choice(WORDS)]) + " \\\\ \\hline"
            for _ in range(6)]
    return ("\\begin{center}\\begin{tabular}{|c|c|c|}\\hline\n" + "\n".join(rows) +
            "\n\\end{tabular}\\end{center}\n")


def source() -> str:
    rng = random.Random(SEED)
    body = []
    for chapter in range(1, CHAPTERS + 1):
        body.append(f"\\chapter{{{' '.join(rng.choice(WORDS) for _ in range(3))}}}")
        for i in range(PARAGRAPHS_PER_CHAPTER):
            if i % 12 == 5:
                body.append(f"\\section{{{' '.join(rng.choice(WORDS) for _ in range(4))}}}")
            if i == PARAGRAPHS_PER_CHAPTER // 2:
                body.append(table(rng))
            body.append(paragraph(rng) + "\n")
    return ("\\documentclass[12pt]{book}\n\\usepackage{fontspec}\n\\usepackage{polyglossia}\n"
            "\\setmainlanguage{arabic}\n\\setotherlanguage{english}\n"
            "\\newfontfamily\\arabicfont[Script=Arabic]{Amiri}\n\\setmainfont{Amiri}\n"
            "\\begin{document}\n" + "\n".join(body) + "\n\\end{document}\n")


def main() -> None:
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUT
    if shutil.which("xelatex") is None:
        sys.exit("xelatex is needed (Debian: texlive-xetex, texlive-lang-arabic, fonts-hosny-amiri)")
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        tex = Path(tmp) / "book.tex"
        tex.write_text(source(), encoding="utf-8")
        subprocess.run(["xelatex", "-interaction=batchmode", "-halt-on-error", tex.name], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)
        shutil.copyfile(Path(tmp) / "book.pdf", out)
    print(out)


if __name__ == "__main__":
    main()
