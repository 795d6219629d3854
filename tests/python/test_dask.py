"""The Dask recipe of examples/ on a local cluster: worker processes talking
to their scheduler over loopback, files in, JSON lines out."""

import importlib.util
import json
import os
import shutil
import sys

import pytest

import inkra
from conftest import ROOT
from test_api import arabic_pdf

pytest.importorskip("dask.distributed")


def load_recipe():
    found = importlib.util.spec_from_file_location("dask_batch", ROOT / "examples" / "dask_batch.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.mark.parametrize("send_bytes", [False, True], ids=["paths", "bytes"])
def test_recipe_maps_files_to_json_lines(tmp_path, monkeypatch, send_bytes):
    # The workers are new processes: they find inkra where this one did.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(sys.path))
    files = tmp_path / "files"
    (files / "deeper").mkdir(parents=True)
    arabic_pdf(files / "a.pdf")
    arabic_pdf(files / "deeper" / "b.pdf", pages=("one",))
    shutil.copy(ROOT / "examples" / "arabic.pdf", files / "c.pdf")
    (files / "broken.pdf").write_bytes(b"%PDF-1.4 nothing else")
    out = tmp_path / "out.jsonl"
    args = [str(files), "-o", str(out), "--workers", "2", "--in-flight", "2"]
    status = load_recipe().main(args + (["--send-bytes"] if send_bytes else []))
    assert status == 1  # the broken file
    records = {r["file"]: r for r in map(json.loads, out.read_text(encoding="utf-8").splitlines())}
    assert sorted(records) == sorted(str(p) for p in files.rglob("*.pdf"))
    assert records[str(files / "broken.pdf")]["error"].startswith("InkraError: malformed PDF")
    for name in ("a.pdf", "deeper/b.pdf", "c.pdf"):
        doc = inkra.Document(files / name)
        r = records[str(files / name)]
        assert r["page_count"] == len(doc) and r["metadata"] == doc.metadata
        assert [p["text"] for p in r["pages"]] == [p.text for p in doc]
