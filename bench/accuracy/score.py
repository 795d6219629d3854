"""Scores inkra, and pdftotext beside it, on every committed harness PDF.

    python3 bench/accuracy/score.py                 # prints the producer x font table
    python3 bench/accuracy/score.py --report        # also writes REPORT.md and results.json
    python3 bench/accuracy/score.py --record-ceilings   # after an improvement: new ceilings.json
    python3 bench/accuracy/score.py --only xelatex/amiri --show   # one slice, PDF by PDF
    python3 bench/accuracy/score.py --only pango/amiri/quranic_ar --text   # and what each tool read
    python3 bench/accuracy/score.py --compare OLD.json   # what changed since an earlier results.json

inkra's text is each page's `page.text`, whatever its verdict (the verdicts
are counted separately): this measures the extraction, not the decision to
withhold it. pdftotext runs in its default (reading order) mode.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import harness as H  # noqa: E402

ROOT = HERE.parent.parent
CEILINGS = HERE / "ceilings.json"
RESULTS = HERE / "results.json"
REPORT = HERE / "REPORT.md"
NOTES = HERE / "notes.md"
MARGIN = 0.005  # ceilings sit half a percentage point above the recorded CER


def import_inkra():
    build = os.environ.get("INKRA_BUILD_DIR") or str(ROOT / "build" / "dev")
    if Path(build).is_dir():
        sys.path.insert(0, build)
    import inkra
    return inkra


def inkra_extract(inkra, path: Path) -> dict:
    doc = inkra.Document(str(path))
    pages = list(doc)
    tables = [t.to_rows() for p in pages for t in p.tables]
    return {
        "text": "\n\n".join(p.text for p in pages),
        "lines": [ln.text for p in pages for ln in p.lines],
        "verdicts": [p.verdict for p in pages],
        "tables": tables,
    }


def pdftotext_extract(path: Path) -> dict:
    r = subprocess.run(["pdftotext", "-enc", "UTF-8", str(path), "-"], capture_output=True, text=True)
    return {"text": r.stdout, "lines": r.stdout.splitlines()}


def table_score(found: list, truth: list) -> float | None:
    """The share of the truth's cells found at their row and column in the
    best-matching extracted table (column 0 is the first cell in logical
    order, the rightmost of a right-to-left table)."""
    if not truth:
        return None
    best = 0.0
    for t in truth:
        cells = sum(len(r) for r in t)
        for f in found or [[]]:
            hit = sum(1 for i, r in enumerate(t) for j, c in enumerate(r)
                      if i < len(f) and j < len(f[i]) and H.normalize(f[i][j] or "") == H.normalize(c))
            best = max(best, hit / cells)
    return best


def score_one(producer, font, text, path, extracted: dict, texts) -> dict:
    truth = H.truth_of(text)
    s = H.score(extracted["text"], extracted["lines"], truth, H.folds_for(producer, font))
    if "verdicts" in extracted:
        s["not_ok"] = sum(1 for v in extracted["verdicts"] if v != "ok")
        s["tables"] = table_score(extracted["tables"], texts[text].tables()) if texts[text].tables() else None
    return s


def run_inkra(pdfs, texts, show_text=False):
    inkra = import_inkra()
    out = {}
    for p, f, t, path in pdfs:
        extracted = inkra_extract(inkra, path)
        out[f"{p}/{f}/{t}"] = score_one(p, f, t, path, extracted, texts)
        if show_text:
            print(f"===== {p}/{f}/{t}\n--- truth\n{H.truth_of(t)}--- inkra\n{extracted['text']}\n"
                  f"--- pdftotext\n{pdftotext_extract(path)['text']}")
    return out


def run_pdftotext(pdfs, texts):
    with ThreadPoolExecutor(4) as ex:
        outs = list(ex.map(lambda x: pdftotext_extract(x[3]), pdfs))
    return {f"{p}/{f}/{t}": score_one(p, f, t, path, o, texts) for (p, f, t, path), o in zip(pdfs, outs)}


# --------------------------------------------------------------------------


def aggregate(results: dict, keys) -> dict:
    rs = [results[k] for k in keys]
    marks = sum(r["marks"] for r in rs)
    found = sum(r["mark_recall"] * r["marks"] for r in rs if r["mark_recall"] is not None)
    out = {
        "n": len(rs),
        "cer": statistics.mean(r["cer_folded"] for r in rs),
        "cer_max": max(r["cer_folded"] for r in rs),
        "wer": statistics.mean(r["wer"] for r in rs),
        "ratio_min": min(r["word_ratio"] for r in rs),
        "ratio_max": max(r["word_ratio"] for r in rs),
        "mark_lines": sum(r["mark_lines"] for r in rs),
        "mark_recall": found / marks if marks else None,
    }
    if rs and "not_ok" in rs[0]:
        out["not_ok"] = sum(r["not_ok"] for r in rs)
    return out


def pct(x):
    return "–" if x is None else f"{100 * x:.1f}"


def cells(a: dict) -> list[str]:
    return [pct(a["cer"]), pct(a["wer"]), f"{a['ratio_min']:.2f}–{a['ratio_max']:.2f}", str(a["mark_lines"]), pct(a["mark_recall"])]


def table(results: dict, groups: dict[str, list[str]], first_col: str) -> list[str]:
    head = ["CER %", "WER %", "words", "mark lines", "mark recall %"]
    rows = [f"| {first_col} | PDFs | " + " | ".join(f"inkra {h}" for h in head) + " | not ok | "
            + " | ".join(f"pdftotext {h}" for h in head) + " |",
            "|" + "---|" * (3 + 2 * len(head)) ]
    for name, keys in groups.items():
        a = aggregate(results["inkra"], keys)
        b = aggregate(results["pdftotext"], keys) if results.get("pdftotext") else None
        rows.append(f"| {name} | {a['n']} | " + " | ".join(cells(a)) + f" | {a.get('not_ok', '')} | "
                    + (" | ".join(cells(b)) if b else " | ".join("" for _ in head)) + " |")
    return rows


def versions() -> dict:
    v = {}
    try:
        git = ["git", "-C", str(ROOT)]
        head = subprocess.run(git + ["rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
        code = subprocess.run(git + ["log", "-1", "--format=%h", "--", "core", "python", "CMakeLists.txt"],
                              capture_output=True, text=True).stdout.strip()
        v["inkra commit"] = f"{head} (last change to core/ or python/: {code})"
    except OSError:
        pass
    r = subprocess.run(["pdftotext", "-v"], capture_output=True, text=True)
    v["pdftotext"] = (r.stderr or r.stdout).splitlines()[0].split()[-1] if (r.stderr or r.stdout) else "?"
    return v


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--report", action="store_true", help="write REPORT.md and results.json")
    ap.add_argument("--record-ceilings", action="store_true", help="write ceilings.json from inkra's CER now")
    ap.add_argument("--no-pdftotext", action="store_true")
    ap.add_argument("--only", help="producer, producer/font or producer/font/text prefix")
    ap.add_argument("--show", action="store_true", help="print each PDF's scores")
    ap.add_argument("--text", action="store_true", help="print the truth and each tool's text of each PDF")
    ap.add_argument("--json", type=Path, help="write the results here (default with --report: results.json)")
    ap.add_argument("--compare", type=Path, help="an earlier results.json: list the PDFs whose inkra CER changed")
    args = ap.parse_args(argv)

    texts = H.all_texts()
    pdfs = [x for x in H.committed_pdfs() if not args.only or f"{x[0]}/{x[1]}/{x[2]}".startswith(args.only)]
    if not pdfs:
        sys.exit("no harness PDFs (make accuracy-pdfs)")
    results = {"inkra": run_inkra(pdfs, texts, args.text)}
    if not args.no_pdftotext:
        results["pdftotext"] = run_pdftotext(pdfs, texts)

    by_pf: dict[str, list[str]] = {}
    by_p: dict[str, list[str]] = {}
    by_t: dict[str, list[str]] = {}
    for p, f, t, _ in pdfs:
        k = f"{p}/{f}/{t}"
        by_pf.setdefault(f"{p} / {f}", []).append(k)
        by_p.setdefault(p, []).append(k)
        by_t.setdefault(t, []).append(k)
    every = {"all": [f"{p}/{f}/{t}" for p, f, t, _ in pdfs]}
    usable = [k for k in every["all"] if not H.producer_fault(k)]
    if usable and len(usable) < len(every["all"]):
        every["all but the producer faults"] = usable
    out = ["## By producer and font", ""] + table(results, by_pf, "producer / font")
    out += ["", "## By producer", ""] + table(results, by_p, "producer") + table(results, every, "")[2:]
    out += ["", "(*producer faults*: " + ", ".join(f"`{x}`" for x in H.PRODUCER_FAULTS)
            + ", whose text layers lack the text or whose text runs off the page; see the notes.)"]
    out += ["", "## By text", ""] + table(results, by_t, "text")
    print("\n".join(out))
    if args.show:
        for k, r in results["inkra"].items():
            q = results.get("pdftotext", {}).get(k, {})
            print(f"{k}: inkra CER {pct(r['cer_folded'])} WER {pct(r['wer'])} words {r['word_ratio']:.2f} "
                  f"mark lines {r['mark_lines']} | pdftotext CER {pct(q.get('cer_folded'))}")

    if args.compare:
        old = json.loads(args.compare.read_text())["results"]["inkra"]
        compare({k: v for k, v in old.items() if k.startswith(args.only or "")}, results["inkra"])
    if args.report or args.json:
        (args.json or RESULTS).write_text(json.dumps({"versions": versions(), "results": results}, indent=1,
                                                      ensure_ascii=False, sort_keys=True) + "\n")
    if args.report:
        write_report(results, out, pdfs)
    if args.record_ceilings:
        ceilings = json.loads(CEILINGS.read_text()) if CEILINGS.exists() and args.only else {}
        for k, r in results["inkra"].items():
            ceilings[k] = round(r["cer_folded"] + MARGIN, 4)
        CEILINGS.write_text(json.dumps(dict(sorted(ceilings.items())), indent=1) + "\n")
        print(f"recorded {len(results['inkra'])} ceilings in {CEILINGS.relative_to(ROOT)}")


def compare(old: dict, new: dict, step: float = 0.001):
    """Prints the PDFs whose inkra CER moved by more than `step`, the worse
    ones first."""
    moved = [(new[k]["cer_folded"] - old[k]["cer_folded"], k) for k in new.keys() & old.keys()
             if abs(new[k]["cer_folded"] - old[k]["cer_folded"]) > step]
    worse = sorted((d, k) for d, k in moved if d > 0)[::-1]
    better = sorted((d, k) for d, k in moved if d < 0)
    print(f"\ncompared with the earlier results: {len(worse)} worse, {len(better)} better, "
          f"{len(new.keys() & old.keys()) - len(moved)} unchanged, {len(new.keys() - old.keys())} new, "
          f"{len(old.keys() - new.keys())} gone")
    for d, k in worse + better:
        print(f"  {k}: CER {pct(old[k]['cer_folded'])} -> {pct(new[k]['cer_folded'])} ({100 * d:+.1f})")


def write_report(results, tables, pdfs):
    gen = json.loads((HERE / "versions.json").read_text()) if (HERE / "versions.json").exists() else {}
    v = versions()
    skipped = json.loads((HERE / "skipped.json").read_text()) if (HERE / "skipped.json").exists() else {}
    lines = ["# Accuracy harness: the latest run", "",
             "Written by `python3 bench/accuracy/score.py --report` (`make accuracy-report`); do not edit by hand:",
             "the notes at the end come from `notes.md`.", "",
             "CER is the folded character error rate (`harness.FOLDS`), after NFKC, without tatweel and format",
             "characters, white space collapsed; WER likewise on words; *words* is the range of output words over",
             "truth words; *mark lines* counts output lines made only of combining marks; *mark recall* is the",
             "share of the truth's combining marks found in place by a character alignment; *not ok* counts pages",
             "whose verdict is not `ok`. inkra is scored on each page's `page.text` whatever its verdict.", "",
             "## Versions", "", f"- inkra commit: `{v.get('inkra commit')}`; pdftotext (poppler) {v.get('pdftotext')}"]
    for k, val in sorted(gen.items()):
        lines.append(f"- {k}: {val}")
    lines += [""] + tables
    ink, ptt = results["inkra"], results.get("pdftotext", {})
    usable = sorted((k for k in ink if not H.producer_fault(k)), key=lambda k: -ink[k]["cer_folded"])
    worst = usable[:40]
    producers = sorted({k.split("/")[0] for k in ink})
    for p in producers:  # and each producer's three worst, whatever its text layer
        worst += [k for k in sorted(ink, key=lambda k: -ink[k]["cer_folded"]) if k.startswith(p + "/")][:3]
    worst = list(dict.fromkeys(worst))
    lines += ["", "## The worst PDFs for inkra", "",
              "The 40 worst but the producer faults, then each producer's three worst.", "",
              "| PDF | inkra CER % | WER % | words | mark lines | mark recall % | table cells % | pdftotext CER % |",
              "|---|---|---|---|---|---|---|---|"]
    for k in worst:
        r = ink[k]
        lines.append(f"| `{k}` | {pct(r['cer_folded'])} | {pct(r['wer'])} | {r['word_ratio']:.2f} | {r['mark_lines']} | "
                     f"{pct(r['mark_recall'])} | {pct(r.get('tables'))} | {pct(ptt.get(k, {}).get('cer_folded'))} |")
    tab = {k: r["tables"] for k, r in ink.items() if r.get("tables") is not None}
    if tab:
        lines += ["", "## Tables", "", "The share of the truth's cells that inkra's best table holds at their row and column "
                  "(column 0 the rightmost in a right-to-left table).", "", "| PDF | cells in place % |", "|---|---|"]
        lines += [f"| `{k}` | {pct(x)} |" for k, x in sorted(tab.items())]
    if skipped:
        by_ft: dict[tuple[str, str], tuple[str, list[str]]] = {}
        for k, miss in skipped.items():
            p, f, t = k.split("/")
            by_ft.setdefault((f, t), (miss, []))[1].append(p)
        lines += ["", "## Skipped: the font lacks a character of the text", "",
                  "Reportlab draws presentation forms, so it also needs the font to map them.", "",
                  "| font | text | missing | producers |", "|---|---|---|---|"]
        lines += [f"| {f} | {t} | {' '.join(f'U+{ord(c):04X}' for c in miss)} | {', '.join(sorted(ps))} |"
                  for (f, t), (miss, ps) in sorted(by_ft.items())]
    if NOTES.exists():
        lines += ["", NOTES.read_text(encoding="utf-8").strip()]
    REPORT.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
