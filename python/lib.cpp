// The Python module `inkra`: read-only snapshots of the core's records.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "arabic.hpp"
#include "document.hpp"
#include "headings.hpp"
#include "html.hpp"
#include "json.hpp"
#include "markdown.hpp"

namespace py = pybind11;

namespace {

// The exception type raised for Error::Kind::MalformedPdf, and the base class of g_password_error.
// The module initialiser creates it before any function can raise it.
PyObject* g_inkra_error = nullptr;     // owned by the module object
PyObject* g_password_error = nullptr;  // likewise

// Formats in two passes. The first snprintf, given no buffer, returns the length n. The string is
// sized to n, and the second call writes n characters plus the terminator into the slot
// std::string keeps after its last character. For "%.2f" and 0.5 the first pass returns 4 and the
// result is "0.50".
std::string format(const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

// Maps a core error to a Python exception by its kind, sets that exception as the pending Python
// error, and throws error_already_set so pybind11 passes it to the caller with its message.
// Setting the error needs the GIL, so callers reach this only after any release has ended.
[[noreturn]] void raise(const inkra::Error& e) {
    PyObject* type = nullptr;
    switch (e.kind) {
    case inkra::Error::Kind::Io:
        // I/O errors become the matching OSError subclass, so `except FileNotFoundError` works
        // here as it does around open().
        type = e.is_not_found() ? PyExc_FileNotFoundError
             : e.is_permission_denied() ? PyExc_PermissionError
             : PyExc_OSError;
        break;
    case inkra::Error::Kind::MalformedPdf: type = g_inkra_error; break;
    case inkra::Error::Kind::PageNotFound: type = PyExc_IndexError; break;
    // Both password kinds share PasswordError, which derives from InkraError, so catching
    // InkraError also catches them.
    case inkra::Error::Kind::PasswordNeeded:
    case inkra::Error::Kind::PasswordWrong: type = g_password_error; break;
    }
    // The message is the core error's own text.
    PyErr_SetString(type, e.text().c_str());
    throw py::error_already_set();
}

// str or path-like, through os.fspath, then the file-system encoding.
std::string fs_path(const py::object& path) {
    // PyOS_FSPath returns a new reference, or null with a TypeError set. That error is cleared and
    // replaced by one that names the argument.
    PyObject* p = PyOS_FSPath(path.ptr());
    if (!p) {
        PyErr_Clear();
        throw py::type_error("argument 'path': expected str or os.PathLike, not " +
                             std::string(Py_TYPE(path.ptr())->tp_name));
    }
    py::object fspath = py::reinterpret_steal<py::object>(p);
    // A str is encoded to bytes with the file-system encoding, while bytes from os.fspath pass
    // through unchanged. If encoding fails, the stolen pointer is null and the next line raises
    // the pending encoding error.
    if (PyUnicode_Check(p)) fspath = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(p));
    if (!fspath) throw py::error_already_set();
    std::string out = py::bytes(fspath);
    // A path the system cannot take: Python's own error for it.
    if (out.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return out;
}

// The type name that the TypeError messages below quote for a rejected argument.
std::string type_name(const py::handle& o) { return Py_TYPE(o.ptr())->tp_name; }

// What a document is read from: a file's path, or the file's bytes.
struct Source {
    std::optional<std::string> path;
    std::string bytes;
};

// A path (str or path-like), a bytes-like object, or a binary file object
// read to its end.
Source source_of(const py::object& source) {
    // The buffer protocol is tested first, so bytes, bytearray, memoryview and any other buffer
    // exporter are copied as data. The size is the item count times the item size: a memoryview
    // over three 4-byte integers copies 12 bytes.
    if (PyObject_CheckBuffer(source.ptr()) && !PyUnicode_Check(source.ptr())) {
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(source).request();
        const auto size = static_cast<std::size_t>(info.size * info.itemsize);
        return {std::nullopt, std::string(static_cast<const char*>(info.ptr), size)};
    }
    // A file object is anything with read() that is not path-like, so an object offering both is
    // taken as a path. read() is called once without arguments, which takes the rest of the
    // stream.
    if (!PyUnicode_Check(source.ptr()) && py::hasattr(source, "read") && !py::hasattr(source, "__fspath__")) {
        py::object data = source.attr("read")();
        // A text-mode file returns str, which is refused with a hint instead of being encoded.
        if (!PyObject_CheckBuffer(data.ptr()) || PyUnicode_Check(data.ptr()))
            throw py::type_error("argument 'source': the file object's read() returned " + type_name(data) +
                                 ", not bytes; open the file in binary mode ('rb')");
        // The recursion goes straight to the buffer branch, since data has just been checked to be
        // a buffer and not a str.
        return source_of(data);
    }
    // Only str and os.PathLike objects reach fs_path. An int, None or a list stops here with a
    // TypeError that names its type.
    if (!PyUnicode_Check(source.ptr()) && !py::hasattr(source, "__fspath__"))
        throw py::type_error("argument 'source': expected a path, bytes or a binary file object, not " +
                             type_name(source));
    return {fs_path(source), {}};
}

// A page number as Python's own sequences take an index: anything with
// __index__, bools aside from nothing. Absent when it lies beyond uint32.
std::optional<std::uint32_t> page_number(const py::handle& value, const char* what) {
    // PyNumber_Index accepts int, its subclasses and any object that defines __index__. True reads
    // as page 1, while 2.0 raises TypeError, as list indexing would.
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be an integer, not '" + type_name(value) + "'");
    }
    py::int_ n = py::reinterpret_steal<py::int_>(index);
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    // Negative values, values above UINT32_MAX and values beyond long long (overflow flagged, no
    // error set) all come back absent, and the caller chooses the error. For example -1, 2**32 and
    // 2**70 each give nullopt.
    if (overflow || v < 0 || v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The message shows the caller's own object through str(), so page 2**40 is reported as that
// integer and not as a truncated one.
[[noreturn]] void no_such_page(const py::handle& number) {
    throw py::index_error("page " + std::string(py::str(number)) + " does not exist in this document");
}

std::optional<std::vector<std::uint32_t>> pages_of(const py::object& pages) {
    // None becomes an absent selection in the options passed to the core.
    if (pages.is_none()) return std::nullopt;
    // str and bytes are iterable but are refused. Iterating b"\x01\x02" yields the ints 1 and 2,
    // which would quietly select pages 1 and 2.
    if (PyUnicode_Check(pages.ptr()) || PyBytes_Check(pages.ptr()) || !py::isinstance<py::iterable>(pages))
        throw py::type_error("argument 'pages': expected an iterable of page numbers, not " + type_name(pages));
    std::vector<std::uint32_t> out;
    // Numbers are kept in the order given, repeats included. One out of range raises IndexError
    // before anything is opened.
    for (py::handle item : pages) {
        auto n = page_number(item, "a page number in 'pages'");
        if (!n) no_such_page(item);
        out.push_back(*n);
    }
    return out;
}

// None: the shared workers, as many pages at once as they can take.
std::optional<unsigned> threads_of(const py::object& threads) {
    if (threads.is_none()) return std::nullopt;
    // bool is a subclass of int, so it is refused by name. Unlike page numbers, objects that only
    // define __index__ are refused too.
    if (PyBool_Check(threads.ptr()) || !PyLong_Check(threads.ptr()))
        throw py::type_error("argument 'threads': expected an int or None, not " + type_name(threads));
    const long long n = PyLong_AsLongLong(threads.ptr());
    // An int beyond long long makes PyLong_AsLongLong return -1 with OverflowError set. The error
    // is cleared, so the range check below raises ValueError for it, as it does for 0 and -5.
    if (n == -1 && PyErr_Occurred()) PyErr_Clear();
    // The upper bound keeps the cast exact: where unsigned is 32 bits, 2**32 is refused instead of
    // wrapping to 0.
    if (n < 1 || n > std::numeric_limits<unsigned>::max())
        throw py::value_error("argument 'threads': expected at least 1, or None");
    return static_cast<unsigned>(n);
}

// Converts every argument while the GIL is held, because source_of may call a Python read() and
// pages_of iterates Python objects. Only the extraction itself runs with the GIL dropped, so other
// Python threads run meanwhile.
inkra::Document open_document(const py::object& source, const std::optional<std::string>& password,
                              const py::object& pages, const py::object& threads) {
    Source from = source_of(source);
    inkra::OpenOptions options{password, pages_of(pages), threads_of(threads)};
    inkra::Result<inkra::Document> doc;
    {
        py::gil_scoped_release unlocked;
        // With a path the core reads the file itself; otherwise the copied bytes are handed over.
        doc = from.path ? inkra::Document::open(*from.path, options)
                        : inkra::Document::from_bytes(std::move(from.bytes), options);
    }
    // Raised only after the release block has closed, because setting a Python error needs the
    // GIL.
    if (!doc) raise(doc.error());
    return std::move(*doc);
}

// The text as a double-quoted literal, escaped so that a repr never shows
// invisible or combining characters raw; at most `limit` characters, with an
// ellipsis when there were more (unless the caller writes its own).
std::string quoted(std::string_view text, std::size_t limit, bool mark_cut = true) {
    // Escapes the text one code point at a time, decoded with ICU's U8_NEXT. The count is in code
    // points, not bytes, so a two-byte Arabic letter counts once towards limit.
    std::string out = "\"";
    std::size_t count = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto n = static_cast<std::int32_t>(text.size());
    std::int32_t pos = 0;
    while (pos < n) {
        // The cut is tested before each character is read, so text of exactly limit characters
        // ends without an ellipsis. With mark_cut false the caller gets only the closing quote and
        // adds its own mark.
        if (count == limit) return out + (mark_cut ? "\"\u2026" : "\"");
        std::int32_t start = pos;
        UChar32 c;
        // U8_NEXT moves pos past one sequence and yields a negative value for an ill-formed one.
        // That value is read as U+FFFD for the tests below.
        U8_NEXT(s, pos, n, c);
        ++count;
        if (c < 0) c = 0xFFFD;
        switch (c) {
        // The usual backslash escapes cover the quote, the backslash and three common controls,
        // with \0 for NUL. Each counts as one character towards limit.
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        auto cat = U_GET_GC_MASK(c);
        bool invisible = (cat & (U_GC_C_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) || ((cat & U_GC_ZS_MASK) && c != ' ');
        // Grapheme extenders such as combining marks are escaped too, so a mark never visually
        // joins the quote or escape before it.
        if (invisible || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out += buf;
        } else {
            // Any other character is copied as the bytes it was read from.
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start)));
        }
    }
    return out + "\"";
}

// Returns the box in x0, y0, x1, y1 order, the order every bbox property documents.
py::tuple as_tuple(const inkra::Rect& r) { return py::make_tuple(r.x0, r.y0, r.x1, r.y1); }

// A copy of one core line, holding only owned values. The font's name is looked up on the page
// once, at construction.
struct PyLine {
    std::string text;
    double baseline = 0;
    bool rtl = false;
    std::string font;
    std::optional<std::string> font_name;
    double size = 0;
    std::string color;
    double confidence = 1.0;
    inkra::Rect bbox;

    PyLine(const inkra::TextLine& l, const inkra::Page& page)
        : text(l.text), baseline(l.baseline), rtl(l.rtl), font(l.font), font_name(page.font_name(l.font)),
          size(l.size), color(l.color.to_css_hex()),
          confidence(l.glyph_count == 0 ? 1.0
                                        : 1.0 - static_cast<double>(l.unresolved) / static_cast<double>(l.glyph_count)),
          bbox(l.bbox) {}
};

// line holds the very Line object stored in the page's lines, not a copy, so a word's line is
// identical to an element of page.lines.
struct PyWord {
    std::string text;
    inkra::Rect bbox;
    py::object line;
};

// Returns a new list on every call, holding the same objects. Changing the returned list leaves
// the stored vector untouched, and the objects keep their identity.
py::list as_list(const std::vector<py::object>& items) {
    py::list out;
    for (const auto& o : items) out.append(o);
    return out;
}

struct PyCell {
    std::string text;
    std::size_t row = 0, column = 0;
    inkra::Rect bbox;
};

// Its lines are PyLine objects of its own, made apart from the page's list. A block's Line matches
// one in page.lines in content but is a different object.
struct PyTextBlock {
    std::size_t reading_index = 0;
    inkra::Rect bbox;
    std::string text;
    double confidence = 1.0;
    std::vector<py::object> lines;

    PyTextBlock(const inkra::TextBlock& b, const inkra::Page& page)
        : reading_index(b.reading_index), bbox(b.bbox), text(b.text()), confidence(b.confidence) {
        for (const auto& l : b.lines) lines.push_back(py::cast(PyLine(l, page)));
    }
};

// A decoded image fills width, height, format, file_name and data; an undecoded one fills only
// unsupported_reason. Nothing else sets these fields, so file_name is present exactly when width
// and height are.
struct PyImageBlock {
    std::size_t reading_index = 0;
    std::optional<inkra::Rect> bbox;
    bool is_background = false;
    std::optional<std::uint32_t> width, height;
    std::optional<std::string> format, file_name, unsupported_reason;
    std::optional<inkra::ImageBytes> data;  // shared with the core's copy, not duplicated
    bool dropped_transparency = false;

    explicit PyImageBlock(const inkra::ImageBlock& b)
        : reading_index(b.reading_index), bbox(b.image.bbox), is_background(b.is_background) {
        if (const auto* image = std::get_if<inkra::Image>(&b.image.image)) {
            width = image->width;
            height = image->height;
            format = std::string(inkra::extension(image->format));
            file_name = image->file_name();
            data = image->data;
            dropped_transparency = image->dropped_transparency;
        } else {
            unsupported_reason = std::get<inkra::UndecodedImage>(b.image.image).reason;
        }
    }
};

// rows holds the Cell objects and texts the same cells' strings, built side by side so text() and
// to_rows need no Python calls.
struct PyTableBlock {
    std::size_t reading_index = 0;
    inkra::Rect bbox;
    double confidence = 0;
    std::size_t column_count = 0;
    std::vector<std::vector<py::object>> rows;
    std::vector<std::vector<std::string>> texts;

    explicit PyTableBlock(const inkra::TableBlock& b)
        : reading_index(b.reading_index), bbox(b.bbox), confidence(b.confidence),
          column_count(b.rows.empty() ? 0 : b.rows.front().size()) {
        for (const auto& row : b.rows) {
            auto& cells = rows.emplace_back();
            auto& strings = texts.emplace_back();
            for (const auto& c : row) {
                cells.push_back(py::cast(PyCell{c.text, c.row, c.column, c.bbox}));
                strings.push_back(c.text);
            }
        }
    }

    // Joins cells with tabs and rows with newlines, with nothing trailing: the rows ["a", "b"] and
    // ["c"] give "a\tb\nc".
    std::string text() const {
        std::string out;
        for (std::size_t r = 0; r < texts.size(); ++r) {
            if (r > 0) out += '\n';
            for (std::size_t c = 0; c < texts[r].size(); ++c) {
                if (c > 0) out += '\t';
                out += texts[r][c];
            }
        }
        return out;
    }
};

// A copy of one core page. Every Line, Word and block is made as a Python object when the page is
// built.
struct PyPage {
    std::uint32_t number = 0;
    double width = 0, height = 0;
    unsigned rotation = 0;
    std::string text;
    std::string verdict;
    double confidence = 0;
    std::vector<std::string> reasons;
    bool tagged = false;
    std::optional<std::string> label;
    std::vector<py::object> lines, words;
    std::vector<py::object> blocks, images, tables;

    explicit PyPage(const inkra::Page& p)
        : number(p.number), width(p.width), height(p.height), rotation(p.rotation * 90u), text(p.text()),
          verdict(inkra::verdict_text(p.assessment.verdict)), confidence(p.assessment.confidence),
          reasons(p.assessment.reasons), tagged(p.tagged), label(p.label) {
        for (const auto& l : p.lines) {
            lines.push_back(py::cast(PyLine(l, p)));
            // lines.back() is the Line just pushed, so each word points at its own line's object.
            for (const auto& w : l.words) words.push_back(py::cast(PyWord{w.text, w.box, lines.back()}));
        }
        // Each block becomes its Python type. images and tables hold the same objects as blocks,
        // so an ImageBlock taken from page.images is also found in page.blocks. Any alternative
        // that is neither text nor image is built as a PyTableBlock.
        for (const auto& b : p.blocks) {
            std::visit(
                [&](const auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, inkra::TextBlock>) {
                        blocks.push_back(py::cast(PyTextBlock(x, p)));
                    } else if constexpr (std::is_same_v<T, inkra::ImageBlock>) {
                        blocks.push_back(py::cast(PyImageBlock(x)));
                        images.push_back(blocks.back());
                    } else {
                        blocks.push_back(py::cast(PyTableBlock(x)));
                        tables.push_back(blocks.back());
                    }
                },
                b.content);
        }
    }
};

// One extracted document. The core result is held shared and immutable, while text, confidence and
// the OCR page list are computed once, at construction.
struct PyDocument {
    std::shared_ptr<const inkra::Document> core;
    std::string text;
    double confidence = 0;
    std::vector<std::uint32_t> ocr;

    // The page objects, made on first use under the GIL: a caller after
    // the text alone never pays for them. Made once, so that they keep
    // their identity from call to call.
    const std::vector<py::object>& pages() const {
        if (!pages_) {
            std::vector<py::object> made;
            made.reserve(core->pages.size());
            // Each PyPage builds all of its lines, words and blocks, so the first access costs a
            // pass over every extracted page.
            for (const auto& p : core->pages) made.push_back(py::cast(PyPage(p)));
            // Making them may run other Python threads (a collection's
            // finalisers); the first set made is the one kept.
            if (!pages_) pages_ = std::move(made);
        }
        return *pages_;
    }

    PyDocument(const py::object& source, const std::optional<std::string>& password, const py::object& pages_asked,
               const py::object& threads) {
        // Extraction happens in open_document. The three summaries are read through the local
        // pointer before core is set.
        auto doc = std::make_shared<const inkra::Document>(open_document(source, password, pages_asked, threads));
        text = doc->text();
        confidence = doc->confidence();
        ocr = doc->pages_needing_ocr();
        core = std::move(doc);
    }

private:
    // mutable so that the const accessor can fill the cache.
    mutable std::optional<std::vector<py::object>> pages_;
};

// The first line and the "--" after it follow CPython's text-signature convention, which gives
// inspect.signature the parameter list.
constexpr const char* kDocumentDoc =
    "Document(source, *, password=None, pages=None, threads=None)\n--\n\n"
    "An extracted PDF document.\n\n"
    "Extraction happens once, when the object is constructed, so every property\n"
    "below is a plain lookup that cannot fail.\n\n"
    "`source` is a path (`str` or path-like), the file's bytes (`bytes`,\n"
    "`bytearray`, `memoryview`) or a binary file object, read to its end.\n"
    "`password` opens an encrypted file, as its user or its owner password;\n"
    "without it only files whose user password is empty open, and the others\n"
    "raise `PasswordError`. `pages` is an iterable of 1-based page numbers:\n"
    "only those pages are extracted, the others are not even interpreted.\n"
    "`threads` is how many pages may be worked on at once, on worker threads\n"
    "that the whole process shares (one per core); `None` lets every worker\n"
    "help, `1` keeps the work on the calling thread. The result is the same\n"
    "whatever the number, and the GIL is released meanwhile.";

// All eight keys are always present, with None for an absent value, so callers can index without
// get(). A new dict is built on each call, so changes to it never persist.
py::dict metadata_dict(const inkra::Metadata& m) {
    py::dict out;
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        out[key] = value ? py::object(py::str(*value)) : py::object(py::none());
    };
    put("title", m.title);
    put("author", m.author);
    put("subject", m.subject);
    put("keywords", m.keywords);
    put("creator", m.creator);
    put("producer", m.producer);
    put("creation_date", m.creation_date);
    put("modification_date", m.modification_date);
    return out;
}

}  // namespace

PYBIND11_MODULE(_inkra, m) {
    // pybind11's generated signatures are turned off because each docstring here begins with its
    // own signature line.
    py::options options;
    options.disable_function_signatures();

    m.doc() = "Arabic PDF text extraction without OCR.";

    // InkraError derives directly from Exception.
    g_inkra_error = PyErr_NewExceptionWithDoc("inkra.InkraError", "Raised when a PDF cannot be parsed.",
                                              PyExc_Exception, nullptr);
    // A failed creation leaves a Python error pending, and throwing it aborts the import.
    if (!g_inkra_error) throw py::error_already_set();
    m.add_object("InkraError", py::handle(g_inkra_error));
    // Created with g_inkra_error as its base, so every PasswordError is an InkraError.
    g_password_error = PyErr_NewExceptionWithDoc(
        "inkra.PasswordError",
        "Raised when a PDF is encrypted and needs a password that was not given,\n"
        "or the password given is neither its user nor its owner password.",
        g_inkra_error, nullptr);
    if (!g_password_error) throw py::error_already_set();
    m.add_object("PasswordError", py::handle(g_password_error));

    py::class_<PyDocument> document(m, "Document", kDocumentDoc);
    py::class_<PyPage> page(m, "Page", "One page of a document.");
    py::class_<PyLine> line(m, "Line", "One line of extracted text, with its geometry and styling.");
    py::class_<PyTextBlock> text_block(m, "TextBlock", "A run of text: a paragraph, a heading, one card's contents.");
    py::class_<PyImageBlock> image_block(m, "ImageBlock", "A picture drawn on the page.");
    py::class_<PyTableBlock> table_block(m, "TableBlock", "A table reconstructed from the lines ruled around it.");
    py::class_<PyCell> cell(m, "Cell", "One cell of a reconstructed table.");
    py::class_<PyWord> word(m, "Word", "One word of a line, with the box of the glyphs that paint it.");

    document
        .def(py::init<const py::object&, const std::optional<std::string>&, const py::object&, const py::object&>(),
             py::arg("source"), py::kw_only(), py::arg("password") = py::none(), py::arg("pages") = py::none(),
             py::arg("threads") = py::none(),
             "__init__(self, source, *, password=None, pages=None, threads=None)\n--\n\n"
             "Extract the document read from `source`.")
        .def_property_readonly(
            "text", [](const PyDocument& d) { return d.text; },
            "The whole document's text, pages separated by a blank line.\n\n"
            "**Pages needing OCR contribute nothing.** A page whose text layer is\n"
            "missing or unreadable must not quietly return plausible-looking garbage\n"
            "that a caller mistakes for a result \u2014 see `pages_needing_ocr` for what\n"
            "was left out, or read `page.text` to see it anyway.")
        .def_property_readonly(
            "confidence", [](const PyDocument& d) { return d.confidence; },
            "Mean per-page confidence, 0.0 to 1.0.\n\n"
            "Pages needing OCR count as 0, so a document that is half scans scores\n"
            "about 0.5 rather than a misleading 1.0.")
        .def_property_readonly(
            "pages_needing_ocr", [](const PyDocument& d) { return d.ocr; },
            "The 1-based numbers of the pages that `text` omitted. Hand these to an\nOCR engine.")
        .def_property_readonly(
            "pages", [](const PyDocument& d) { return as_list(d.pages()); }, "Every page, in document order.")
        .def_property_readonly(
            "metadata", [](const PyDocument& d) { return metadata_dict(d.core->metadata); },
            "The document's title, author, subject, keywords, creator, producer,\n"
            "creation_date and modification_date, as a new `dict` on every access.\n\n"
            "Each comes from the Info dictionary, else from the XMP metadata, and is\n"
            "`None` when neither has it. Dates are ISO 8601 text when they can be\n"
            "read as dates (`\"2024-03-01T10:00:00+03:00\"`), else as the file wrote them.")
        .def(
            "page",
            [](const PyDocument& d, const py::object& number) {
                // The number goes through the same rules as an entry of pages. An absent result
                // (negative or too large) skips the search and falls through to the error.
                auto n = page_number(number, "page number");
                if (n) {
                    // A linear scan of the extracted page objects by number, since under a pages
                    // selection a position no longer matches a page number.
                    for (const auto& p : d.pages())
                        if (p.cast<const PyPage&>().number == *n) return p;
                }
                std::string text = "no page " + std::string(py::str(number));
                // Numbers within the document's page count get the longer message. With pages=[2]
                // on a five-page file, page(3) reports that it was not extracted, while page(9)
                // and page(0) say only that there is no such page.
                if (n && *n >= 1 && *n <= d.core->page_count) text += ": it was not among the pages extracted";
                throw py::index_error(text);
            },
            py::arg("number"),
            "page($self, number)\n--\n\n"
            "Look up a page by its 1-based number.\n\n"
            "Raises `IndexError` if there is no such page, and `TypeError` when\n"
            "`number` is not an integer.")
        .def(
            "to_html",
            [](const PyDocument& d, bool include_images, bool include_color, std::optional<py::str> title) {
                // Options are built while the GIL is held, because reading the title converts a
                // Python str. Without a title the default is "Extracted document".
                inkra::HtmlOptions options{title ? title->cast<std::string>() : "Extracted document", include_images,
                                           include_color};
                // The release lasts until the lambda returns; pybind11 converts the returned
                // string after it holds the GIL again.
                py::gil_scoped_release unlocked;
                return inkra::to_html(*d.core, options);
            },
            // Only a bool is a flag and only a str a title: None, 0 or bytes are mistakes.
            py::kw_only(), py::arg("include_images").noconvert() = true, py::arg("include_color").noconvert() = true,
            py::arg("title").noconvert() = py::none(),
            "to_html($self, *, include_images=True, include_color=True, title=None)\n--\n\n"
            "Render the document as a complete, standalone HTML page.\n\n"
            "Reading order, headings inferred from type size, colour, tables with\n"
            "their direction stated, and images inlined as `data:` URIs.\n\n"
            "`include_images=False` leaves the pictures out, which for a\n"
            "picture-heavy document is the difference between a few kilobytes and a\n"
            "few megabytes.")
        .def(
            "to_json",
            [](const PyDocument& d) {
                std::expected<std::string, std::string> json;
                {
                    py::gil_scoped_release unlocked;
                    json = inkra::to_json(*d.core);
                }
                // A serialisation error is thrown as std::runtime_error, which pybind11 raises as
                // RuntimeError. This happens only after the block has taken the GIL back.
                if (!json) throw std::runtime_error(json.error());
                return *json;
            },
            "to_json($self)\n--\n\n"
            "Serialize the extracted document as pretty-printed JSON.\n\n"
            "This is a presentation layer over the existing extraction model and\n"
            "does not rerun extraction or modify the extracted document.")
        .def(
            "to_markdown",
            [](const PyDocument& d, const py::object& image_links) {
                inkra::MarkdownOptions options;
                if (!image_links.is_none()) {
                    // collections.abc.Mapping is imported at call time, so a dict or any type
                    // registered as a Mapping passes the check.
                    if (!py::isinstance(image_links, py::module_::import("collections.abc").attr("Mapping")))
                        throw py::type_error("argument 'image_links': expected a mapping of ImageBlock to link, not " +
                                             type_name(image_links));
                    // get() is called once for each image of each page. Images missing from the
                    // mapping, or mapped to None, keep their default link, and keys that are not
                    // images of this document are never looked at. Matching depends on the mapping
                    // finding the cached ImageBlock objects that pages() hands out.
                    py::object get = image_links.attr("get");
                    for (const auto& page_object : d.pages()) {
                        const PyPage& page = page_object.cast<const PyPage&>();
                        for (const auto& image : page.images) {
                            py::object link = get(image);
                            if (link.is_none()) continue;
                            // A str or path-like value becomes text through os.fspath. bytes, or a
                            // path whose fspath returns bytes, fail the str check, and the
                            // returned reference is released before the TypeError.
                            PyObject* text = PyOS_FSPath(link.ptr());
                            if (!text || !PyUnicode_Check(text)) {
                                Py_XDECREF(text);
                                PyErr_Clear();
                                throw py::type_error("argument 'image_links': a link must be a str or path, not " +
                                                     type_name(link));
                            }
                            // The core keys each link by page number and the image's reading
                            // index.
                            options.image_links[{page.number, image.cast<const PyImageBlock&>().reading_index}] =
                                py::reinterpret_steal<py::str>(text).cast<std::string>();
                        }
                    }
                }
                // The GIL is dropped only after every Python lookup above has finished.
                py::gil_scoped_release unlocked;
                return inkra::to_markdown(*d.core, options);
            },
            py::kw_only(), py::arg("image_links") = py::none(),
            "to_markdown($self, *, image_links=None)\n--\n\n"
            "Render the document as Markdown, for people and for retrieval and\n"
            "language-model pipelines.\n\n"
            "Headings come from the inferred levels (see `heading_sizes`), text blocks\n"
            "become paragraphs, tables pipe tables with column 0 first in reading\n"
            "order, and images links. Right-to-left text stays in logical order. A\n"
            "page that needs OCR is a one-line note in place of its text, which is\n"
            "not to be trusted; `<!-- page N -->` marks where each page starts.\n\n"
            "`image_links` maps `ImageBlock` objects of this document to where the\n"
            "link should point (where you saved the image); an image not in it links\n"
            "its `file_name`.")
        .def(
            "heading_sizes",
            [](const PyDocument& d) {
                // analyse measures the document's type sizes and inferred yields the (size, level)
                // pairs. int{level} makes each level a Python int.
                inkra::Headings headings = inkra::analyse(*d.core);
                py::list levels;
                for (auto [size, level] : inkra::inferred(headings)) levels.append(py::make_tuple(size, int{level}));
                return py::make_tuple(headings.body_size, levels);
            },
            "heading_sizes($self)\n--\n\n"
            "The type size the document's body text is set in, and the heading levels\n"
            "inferred from it.\n\n"
            "Returned as `(body_size, [(size, level), ...])`, largest first. A PDF\n"
            "never says \"this is a heading\" \u2014 it says some text is larger \u2014 so this\n"
            "is a guess, and one worth being able to inspect. A document that signals\n"
            "headings by weight or colour rather than size comes back with an empty\n"
            "list: flat, not wrong.")
        .def("__len__", [](const PyDocument& d) { return d.core->pages.size(); })
        .def("__iter__", [](const PyDocument& d) { return as_list(d.pages()).attr("__iter__")(); })
        .def("__repr__", [](const PyDocument& d) {
            return format("<Document %zu page(s), confidence=%.2f, %zu needing OCR>", d.core->pages.size(), d.confidence,
                          d.ocr.size());
        });

    // Each Page property returns a value copied at construction. List properties come back as a
    // new list on each access, through as_list.
    page.def_property_readonly("number", [](const PyPage& p) { return p.number; }, "1-based page number.")
        .def_property_readonly("width", [](const PyPage& p) { return p.width; }, "Page width in points.")
        .def_property_readonly("height", [](const PyPage& p) { return p.height; }, "Page height in points.")
        .def_property_readonly(
            "rotation", [](const PyPage& p) { return p.rotation; },
            "Display rotation in degrees clockwise: 0, 90, 180 or 270.")
        .def_property_readonly(
            "text", [](const PyPage& p) { return p.text; },
            "The page's text, lines joined with newlines.\n\n"
            "Returned whatever the verdict \u2014 a caller who has checked `needs_ocr` may\n"
            "still want to inspect degraded text. It is `Document.text` that declines\n"
            "to hand back the untrustworthy pages.")
        .def_property_readonly(
            "verdict", [](const PyPage& p) { return p.verdict; }, "`\"ok\"`, `\"degraded\"` or `\"needs_ocr\"`.")
        .def_property_readonly(
            "needs_ocr", [](const PyPage& p) { return p.verdict == "needs_ocr"; },
            "True when this page has no usable text layer and should go to OCR.")
        .def_property_readonly(
            "confidence", [](const PyPage& p) { return p.confidence; },
            "How far the extracted text can be trusted, 0.0 to 1.0.")
        .def_property_readonly(
            "reasons", [](const PyPage& p) { return p.reasons; },
            "Human-readable reasons behind the verdict; empty when the page is clean.")
        .def_property_readonly(
            "tagged", [](const PyPage& p) { return p.tagged; },
            "True when this page's reading order came from the document's own\n"
            "structure tree rather than from geometry.\n\n"
            "The lucky case: the writer stated the order and we followed it. `False`\n"
            "means we reconstructed it, which is best-effort.")
        .def_property_readonly(
            "lines", [](const PyPage& p) { return as_list(p.lines); },
            "The page's lines, in reading order \u2014 columns already resolved.")
        .def_property_readonly(
            "blocks", [](const PyPage& p) { return as_list(p.blocks); },
            "The page's content as typed blocks, in reading order.\n\n"
            "A mixed list of `TextBlock`, `ImageBlock` and `TableBlock`. Each carries\n"
            "a `kind` of `\"text\"`, `\"image\"` or `\"table\"`, so a caller can branch on\n"
            "that rather than on `isinstance`.")
        .def_property_readonly(
            "images", [](const PyPage& p) { return as_list(p.images); }, "Just the images on this page.")
        .def_property_readonly(
            "label", [](const PyPage& p) { return p.label; },
            "The page's label as the document numbers it (`\"iv\"`, `\"A-3\"`), or `None`\n"
            "when the document gives its pages no labels.")
        .def_property_readonly(
            "words", [](const PyPage& p) { return as_list(p.words); },
            "The page's words, in reading order: line after line, each line's words\n"
            "in logical order.\n\n"
            "Each `Word` has its text, the box of the glyphs that paint it and its\n"
            "`Line` (the very object in `lines`), for highlighting, citing or redacting.")
        .def_property_readonly(
            "tables", [](const PyPage& p) { return as_list(p.tables); }, "Just the tables on this page.")
        .def("__str__", [](const PyPage& p) { return p.text; })
        .def("__repr__", [](const PyPage& p) {
            // Width and height are rounded to whole points for display only.
            return format("<Page %u %.0fx%.0fpt %s confidence=%.2f>", p.number, std::round(p.width),
                          std::round(p.height), p.verdict.c_str(), p.confidence);
        });

    line.def_property_readonly(
            "text", [](const PyLine& l) { return l.text; },
            "The text, in logical order and normalised \u2014 base letters, not\npresentation forms.")
        .def_property_readonly(
            "baseline", [](const PyLine& l) { return l.baseline; },
            "The y coordinate of the line's baseline, in PDF points from the bottom\nof the page.")
        .def_property_readonly(
            "direction", [](const PyLine& l) { return l.rtl ? "rtl" : "ltr"; },
            "`\"rtl\"` or `\"ltr\"`: the base direction this line was reordered with.")
        .def_property_readonly(
            "font", [](const PyLine& l) { return l.font; }, "The font resource name most of the line was set in.")
        .def_property_readonly(
            "font_name", [](const PyLine& l) { return l.font_name; },
            "The name of that font (its `/BaseFont` without a subset prefix such as\n"
            "`ABCDEF+`), or `None` when the font does not name itself.")
        .def_property_readonly(
            "bbox", [](const PyLine& l) { return as_tuple(l.bbox); }, "`(x0, y0, x1, y1)` in PDF points.")
        .def_property_readonly(
            "size", [](const PyLine& l) { return l.size; },
            "Effective type size in points \u2014 composed from the text matrix, not the\n"
            "`Tf` operand, which is often a meaningless 1.")
        .def_property_readonly(
            "color", [](const PyLine& l) { return l.color; },
            "The line's colour as a CSS hex string, e.g. `\"#04684b\"`.")
        .def_property_readonly(
            "confidence", [](const PyLine& l) { return l.confidence; },
            "Fraction of this line's glyphs that resolved to characters, 0.0 to 1.0.")
        .def("__str__", [](const PyLine& l) { return l.text; })
        .def("__repr__", [](const PyLine& l) { return format("<Line %.1fpt ", l.size) + quoted(l.text, 30) + ">"; });

    word.def_property_readonly("text", [](const PyWord& w) { return w.text; }, "The word, in logical order.")
        .def_property_readonly(
            "bbox", [](const PyWord& w) { return as_tuple(w.bbox); },
            "`(x0, y0, x1, y1)` in PDF points: the box of the glyphs that paint the\n"
            "word, or, where those could not be told apart, its share of the line's box.")
        .def_property_readonly("line", [](const PyWord& w) { return w.line; }, "The `Line` the word belongs to.")
        .def("__str__", [](const PyWord& w) { return w.text; })
        .def("__repr__", [](const PyWord& w) {
            // No limit is given, so a word's repr shows the whole word, escaped.
            return "<Word " + quoted(w.text, std::string::npos) +
                   format(" (%.1f, %.1f, %.1f, %.1f)>", w.bbox.x0, w.bbox.y0, w.bbox.x1, w.bbox.y1);
        });

    // Every block kind answers kind, reading_index, bbox and text, so a caller can walk
    // page.blocks without asking what each block is.
    text_block
        .def_property_readonly(
            "kind", [](const PyTextBlock&) { return "text"; },
            "Always `\"text\"`. Lets a caller sort a mixed list of blocks without\nreaching for `isinstance`.")
        .def_property_readonly(
            "reading_index", [](const PyTextBlock& b) { return b.reading_index; },
            "Position in the page's reading order, counting from 0.")
        .def_property_readonly(
            "bbox", [](const PyTextBlock& b) { return as_tuple(b.bbox); }, "`(x0, y0, x1, y1)` in PDF points.")
        .def_property_readonly(
            "text", [](const PyTextBlock& b) { return b.text; }, "The block's text, lines joined with newlines.")
        .def_property_readonly(
            "confidence", [](const PyTextBlock& b) { return b.confidence; },
            "Fraction of the block's glyphs that resolved, 0.0 to 1.0.")
        .def_property_readonly(
            "lines", [](const PyTextBlock& b) { return as_list(b.lines); }, "The block's lines, in reading order.")
        .def("__str__", [](const PyTextBlock& b) { return b.text; })
        .def("__repr__", [](const PyTextBlock& b) {
            // The ellipsis is always appended, cut or not: a block holding "Hi" shows as
            // <TextBlock 0 "Hi"…>.
            return format("<TextBlock %zu ", b.reading_index) + quoted(b.text, 30, false) + "\u2026>";
        });

    image_block
        .def_property_readonly(
            "kind", [](const PyImageBlock&) { return "image"; }, "Always `\"image\"`.")
        .def_property_readonly(
            "reading_index", [](const PyImageBlock& b) { return b.reading_index; },
            "Position in the page's reading order.")
        .def_property_readonly(
            "bbox", [](const PyImageBlock& b) -> py::object { return b.bbox ? py::object(as_tuple(*b.bbox)) : py::object(py::none()); },
            "`(x0, y0, x1, y1)` in PDF points, or `None` when we never saw the image\n"
            "drawn \u2014 almost certainly because it lives inside a form XObject we do\n"
            "not enter. Not proof it is absent from the page.")
        .def_property_readonly(
            "is_background", [](const PyImageBlock& b) { return b.is_background; },
            "True when the image covers most of the page: a background, not a figure.")
        .def_property_readonly(
            "width", [](const PyImageBlock& b) { return b.width; },
            "Pixel width, or `None` if the image could not be decoded.")
        .def_property_readonly(
            "height", [](const PyImageBlock& b) { return b.height; }, "Pixel height.")
        .def_property_readonly(
            "format", [](const PyImageBlock& b) { return b.format; },
            "`\"jpg\"`, `\"jp2\"` or `\"png\"`, or `None` if undecoded.")
        .def_property_readonly(
            "file_name", [](const PyImageBlock& b) { return b.file_name; },
            "A conventional file name such as `\"Im0.jpg\"`.")
        .def_property_readonly(
            "unsupported_reason", [](const PyImageBlock& b) { return b.unsupported_reason; },
            "Why the image could not be decoded, or `None` when it was.\n\n"
            "Always one or the other: an undecodable image is reported with its\n"
            "reason rather than dropped.")
        .def_property_readonly(
            "dropped_transparency", [](const PyImageBlock& b) { return b.dropped_transparency; },
            "True when the image declared an `/SMask` we did not composite.\n\n"
            "Stronger than it sounds: a logo is routinely stored as a *blank* image\n"
            "whose whole shape lives in the mask, so the extraction can be\n"
            "byte-correct and visually empty.")
        .def_property_readonly(
            "data",
            [](const PyImageBlock& b) -> py::object { return b.data ? py::bytes(b.data->data(), b.data->size()) : py::object(py::none()); },
            "The encoded image file's bytes, ready to write to disk.")
        .def_property_readonly(
            "text", [](const PyImageBlock&) { return ""; },
            "Always empty: a picture contributes no text.\n\n"
            "Present so that every block kind answers `text`, and a caller walking\n"
            "`page.blocks` never has to special-case one.")
        .def(
            "save",
            [](const PyImageBlock& b, const py::object& path) {
                // An undecoded image has no bytes to write. The ValueError carries its reason when
                // there is one.
                if (!b.data) {
                    bool reason = b.unsupported_reason && !b.unsupported_reason->empty();
                    throw py::value_error(reason ? *b.unsupported_reason : "image was not decoded");
                }
                // The path follows the same rules as a document source path: str or path-like,
                // encoded with the file-system encoding.
                std::string p = fs_path(path);
                std::FILE* f = std::fopen(p.c_str(), "wb");
                // errno is read straight after fopen or fwrite, before fclose can change it.
                bool ok = f && std::fwrite(b.data->data(), 1, b.data->size(), f) == b.data->size();
                int error = errno;
                // A close that fails after a good write, such as a flush that finds the disk full,
                // still counts as a failure, with its own errno. After a failed write, the first
                // errno is kept.
                if (f && std::fclose(f) != 0 && ok) {
                    ok = false;
                    error = errno;
                }
                if (!ok) {
                    errno = error;
                    // Raises OSError with the saved errno and the caller's original path object as
                    // its filename, as open() reports one.
                    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
                    throw py::error_already_set();
                }
            },
            py::arg("path"),
            "save($self, path)\n--\n\n"
            "Write the image to a file.\n\n"
            "Raises `ValueError` for an image that could not be decoded \u2014 the bytes\n"
            "simply do not exist, and writing an empty file would hide that.")
        .def("__repr__", [](const PyImageBlock& b) {
            // file_name is set in the decoded branch along with width and height, so both can be
            // read here.
            if (b.file_name)
                return format("<ImageBlock %zu %s %ux%u>", b.reading_index, b.file_name->c_str(), *b.width, *b.height);
            if (b.unsupported_reason && !b.unsupported_reason->empty())
                return format("<ImageBlock %zu undecoded: ", b.reading_index) + *b.unsupported_reason + ">";
            return format("<ImageBlock %zu>", b.reading_index);
        });

    table_block
        .def_property_readonly(
            "kind", [](const PyTableBlock&) { return "table"; }, "Always `\"table\"`.")
        .def_property_readonly(
            "reading_index", [](const PyTableBlock& b) { return b.reading_index; },
            "Position in the page's reading order.")
        .def_property_readonly(
            "bbox", [](const PyTableBlock& b) { return as_tuple(b.bbox); }, "`(x0, y0, x1, y1)` in PDF points.")
        .def_property_readonly(
            "confidence", [](const PyTableBlock& b) { return b.confidence; },
            "How much of the grid was actually drawn, 0.0 to 1.0.\n\n"
            "Reconstruction is best-effort; this says how much to trust it.")
        .def_property_readonly(
            "row_count", [](const PyTableBlock& b) { return b.rows.size(); }, "Number of rows.")
        .def_property_readonly(
            "column_count", [](const PyTableBlock& b) { return b.column_count; }, "Number of columns.")
        .def_property_readonly(
            "rows",
            [](const PyTableBlock& b) {
                // A fresh list of fresh row lists on each access, each holding the stored Cell
                // objects.
                py::list out;
                for (const auto& row : b.rows) out.append(as_list(row));
                return out;
            },
            "The cells, by row and then by column in reading order.")
        .def_property_readonly(
            "text", [](const PyTableBlock& b) { return b.text(); },
            "The table flattened: cells joined by tabs, rows by newlines.\n\n"
            "Every block kind exposes `text`, so a caller can walk `page.blocks` and\n"
            "join them without asking what each one is \u2014 which is exactly what\n"
            "`page.text` does.")
        .def(
            "to_rows", [](const PyTableBlock& b) { return b.texts; },
            "to_rows($self)\n--\n\n"
            "The table as a list of rows of strings \u2014 the shape `csv.writer` wants.")
        .def("__repr__", [](const PyTableBlock& b) {
            return format("<TableBlock %zu %zux%zu confidence=%.2f>", b.reading_index, b.rows.size(), b.column_count,
                          b.confidence);
        });

    cell.def_property_readonly(
            "text", [](const PyCell& c) { return c.text; }, "The cell's text, its lines joined with spaces.")
        .def_property_readonly(
            "row", [](const PyCell& c) { return c.row; }, "Row index, counting from the top.")
        .def_property_readonly(
            "column", [](const PyCell& c) { return c.column; },
            "Column index **in reading order** \u2014 0 is the rightmost cell on an\n"
            "Arabic page, the leftmost on a Latin one.")
        .def_property_readonly(
            "bbox", [](const PyCell& c) { return as_tuple(c.bbox); },
            "`(x0, y0, x1, y1)` in PDF points from the bottom-left of the page.")
        .def("__str__", [](const PyCell& c) { return c.text; })
        .def("__repr__", [](const PyCell& c) {
            return format("<Cell r%zu c%zu ", c.row, c.column) + quoted(c.text, std::string::npos) + ">";
        });

    // Builds only the core document and returns its text, so no Python page objects are ever made.
    m.def(
        "extract_text",
        [](const py::object& source, const std::optional<std::string>& password, const py::object& pages,
           const py::object& threads) { return open_document(source, password, pages, threads).text(); },
        py::arg("source"), py::kw_only(), py::arg("password") = py::none(), py::arg("pages") = py::none(),
        py::arg("threads") = py::none(),
        "extract_text(source, *, password=None, pages=None, threads=None)\n--\n\n"
        "Extract a document's text in one call.\n\n"
        "Equivalent to `Document(source, password=password, pages=pages,\n"
        "threads=threads).text`,\n"
        "and the simplest way in.");
}
