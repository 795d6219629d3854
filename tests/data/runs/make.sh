#!/usr/bin/env bash
# Regenerates weasyprint-amiri.pdf: the text of weasyprint-amiri.txt set
# twice, a page each, by WeasyPrint 57 in Amiri. Its ToUnicode map hangs
# each run's text on one glyph, and the second page paints only glyphs the
# first painted before. Needs: apt-get install weasyprint fonts-hosny-amiri
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
import html
import weasyprint

text = open("weasyprint-amiri.txt", encoding="utf-8").read()
page = "".join(f"<p>{html.escape(line)}</p>" for line in text.splitlines() if line.strip())
body = f'<div style="page-break-after: always">{page}</div>' * 2
doc = ('<html dir="rtl" lang="ar"><head><meta charset="utf-8"><style>body{font-family:"Amiri";'
       f'font-size:13pt}}</style></head><body>{body}</body></html>')
weasyprint.HTML(string=doc).write_pdf("weasyprint-amiri.pdf")
PY
