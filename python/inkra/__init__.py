"""Arabic PDF text extraction without OCR."""

from importlib import metadata as _metadata

# Listed in the order the names were always added to the module.
from ._inkra import (  # noqa: I001
    InkraError,
    PasswordError,
    Document,
    Page,
    Line,
    Word,
    TextBlock,
    ImageBlock,
    TableBlock,
    Cell,
    extract_text,
)

__all__ = [
    "InkraError",
    "PasswordError",
    "Document",
    "Page",
    "Line",
    "Word",
    "TextBlock",
    "ImageBlock",
    "TableBlock",
    "Cell",
    "extract_text",
]

# The compiled module is an implementation detail: every public name answers
# to `inkra`, as it did when the module was the whole package.
for _name in __all__:
    globals()[_name].__module__ = __name__
del _name

try:
    __version__: str = _metadata.version(__name__)
except _metadata.PackageNotFoundError:  # a source tree never built or installed
    __version__ = "0+unknown"
