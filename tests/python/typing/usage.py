"""A usage example that mypy checks in strict mode against inkra's stubs."""

from __future__ import annotations

import csv
import io
from pathlib import Path
from typing import Optional

import inkra


def summary(path: Path, password: Optional[str] = None) -> dict[str, object]:
    doc = inkra.Document(path, password=password, pages=range(1, 3))
    first: inkra.Page = doc.page(1)
    boxes: list[tuple[float, float, float, float]] = [w.bbox for w in first.words]
    fonts: set[Optional[str]] = {line.font_name for line in first.lines}
    title: Optional[str] = doc.metadata["title"]
    body, levels = doc.heading_sizes()
    return {
        "pages": len(doc),
        "labels": [p.label for p in doc],
        "boxes": boxes,
        "fonts": fonts,
        "title": title,
        "headings": [(size, level) for size, level in levels if size > body],
        "ocr": doc.pages_needing_ocr,
    }


def tables_to_csv(data: bytes, out: io.StringIO) -> int:
    writer = csv.writer(out)
    count = 0
    for page in inkra.Document(memoryview(data)):
        for block in page.blocks:
            if isinstance(block, inkra.TableBlock):
                writer.writerows(block.to_rows())
                count += block.row_count
            elif isinstance(block, inkra.ImageBlock) and block.data is not None:
                block.save(Path(block.file_name or "image"))
            elif isinstance(block, inkra.TextBlock):
                count += sum(1 for line in block.lines if line.direction == "rtl")
    return count


def markdown_with_images(path: str, images: Path) -> str:
    doc = inkra.Document(path)
    links: dict[inkra.ImageBlock, str] = {}
    for page in doc:
        for image in page.images:
            if image.data is not None and image.file_name:
                image.save(images / image.file_name)
                links[image] = f"{images.name}/{image.file_name}"
    return doc.to_markdown(image_links=links)


def safe_text(source: bytes) -> str:
    try:
        return inkra.extract_text(io.BytesIO(source), password="secret")
    except inkra.PasswordError as e:
        return f"locked: {e}"
    except inkra.InkraError:
        return ""


version: str = inkra.__version__
