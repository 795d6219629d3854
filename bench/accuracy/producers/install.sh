#!/usr/bin/env bash
# Installs the producers that paint the accuracy harness and the virtual
# environment generate.py runs in. Idempotent: apt runs only for what is
# missing. Needs root for apt (Debian 12).
set -euo pipefail

venv=${1:-build/accuracy-venv}

debs=(
  chromium libreoffice-writer weasyprint wkhtmltopdf pango1.0-tools
  python3-gi python3-gi-cairo gir1.2-pango-1.0 python3-cairo python3-venv python3-fonttools
  texlive-xetex texlive-luatex texlive-lang-arabic texlive-latex-recommended texlive-latex-extra
  # no cm-super: pdfLaTeX's T1 text must stay in Type3 bitmap fonts
  poppler-utils
  fonts-hosny-amiri fonts-noto-core fonts-dejavu-core fonts-kacst fonts-sil-scheherazade
  # faces LuaLaTeX alone paints
  fonts-arabeyes fonts-hosny-thabit fonts-lemonada fonts-farsiweb fonts-kacst-one fonts-paktype fonts-nafees
  fonts-sil-awami-nastaliq
)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's Python, so that PyGObject and WeasyPrint come from Debian; the
# visual-order tools from PyPI. python-bidi 0.4 is the pure-Python line that
# mirrors brackets in right-to-left runs, as the generators built on it do.
if [[ ! -x $venv/bin/python ]]; then
  /usr/bin/python3 -m venv --system-site-packages "$venv"
fi
"$venv/bin/python" -c 'import reportlab, arabic_reshaper, bidi.algorithm' 2>/dev/null ||
  "$venv/bin/python" -m pip install -q 'reportlab==5.1.3' 'arabic-reshaper==3.1.0' 'python-bidi==0.4.2'
