// The plain records the extraction stages hand to one another. They own their
// data, copy freely and never point back into the PDF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inkra {

// An affine matrix (a, b, c, d, e, f) as PDF writes it.
using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// An axis-aligned box in PDF points; normalised where its producer says so.
struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect&) const = default;
};

// A paint colour, components as the content stream gave them (not clamped).
struct Color {
    enum class Kind : std::uint8_t { Gray, Rgb, Cmyk, Unknown };
    Kind kind = Kind::Gray;
    std::array<float, 4> c{};  // only the first 1, 3 or 4 are meaningful

    static Color gray(float g) { return {Kind::Gray, {g, 0, 0, 0}}; }
    static Color rgb(float r, float g, float b) { return {Kind::Rgb, {r, g, b, 0}}; }
    static Color cmyk(float c, float m, float y, float k) { return {Kind::Cmyk, {c, m, y, k}}; }
    static Color unknown() { return {Kind::Unknown, {}}; }

    // Same variant and exactly equal components (only the meaningful ones).
    bool operator==(const Color& o) const;
    std::array<std::uint8_t, 3> to_rgb8() const;
    std::string to_css_hex() const;
};

enum class TextRender : std::uint8_t {
    Fill = 0, Stroke, FillStroke, Invisible, FillClip, StrokeClip, FillStrokeClip, Clip
};

struct Style {
    std::string font;
    double size = 0;
    Color color;
    TextRender render = TextRender::Fill;

    bool merges_with(const Style& other) const;
};

// One glyph painted by a text-showing operator, in painting order. It keeps
// its code; decoding to text happens later, through the font model.
struct Glyph {
    std::string font;
    double size = 0;
    Color color;
    TextRender render = TextRender::Fill;
    double x = 0, y = 0;
    double advance = 0;
    std::uint32_t code = 0;
    std::uint8_t rotation = 0;  // quarter turns counter-clockwise

    Style style() const { return {font, size, color, render}; }
};

// Where a glyph's outline starts and ends along its advance, in shares of
// the advance from its origin: Naskh tails and swashes reach well past
// their advance, under the letters beside them.
struct InkSpan {
    float left = 0, right = 1;
};

// Quarter turns (0..3) of a page-space baseline direction.
std::uint8_t rotation_of(double dx, double dy);

// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// One word of a line: its text and the box of the glyphs that paint it.
struct Word {
    std::string text;
    Rect box;
};

struct PageInfo {
    Rect media_box{0, 0, 595.276, 841.89};
    // What a viewer shows of the media box, when the page names a crop box
    // that overlaps it; printers' crop and registration marks lie outside.
    std::optional<Rect> crop_box;
    std::uint32_t number = 0;
    std::uint8_t rotation = 0;  // quarter turns clockwise
};

// A code space range of a CMap: codes of `bytes` bytes, each byte within
// its own bounds.
struct CodeSpaceRange {
    std::uint8_t bytes = 0;
    std::array<std::uint8_t, 4> lo{}, hi{};
    bool operator==(const CodeSpaceRange&) const = default;
};

// The first code of `bytes` (not empty) under a code space, and its length:
// the shortest range that holds the leading bytes wins; bytes that no range
// holds make one code as long as the shortest range whose first byte fits,
// or one byte when none does.
std::pair<std::uint32_t, std::size_t> next_code(std::string_view bytes, const std::vector<CodeSpaceRange>& space);

struct FontInfo {
    std::string name;
    std::string subtype;
    std::optional<std::string> base_font;
    std::optional<std::string> encoding;
    // Type0 fonts: how shown strings split into codes when that is not two
    // bytes per code (an embedded CMap's code space, the UTF-16 CMaps).
    std::vector<CodeSpaceRange> code_space;
};

// ---- What the PDF access layer copies out of the file ----

// A part of a page that could not be read, or not in full. The page keeps
// whatever could be read, and its verdict names each of these.
struct Unreadable {
    std::string part;    // what it is: "content stream 12 0", "form Fm0", "font F1", "image Im0"
    std::string reason;  // why, in the reader's words
};

// A page's content streams, decoded and joined, with what could not be.
struct PageContent {
    std::string bytes;
    std::vector<Unreadable> unreadable;
};

struct RawForm {
    std::string name;     // qualified: Fm0/Fm1
    std::string content;  // decoded content stream, or as much as could be decoded
    Matrix matrix = kIdentity;
    // Set on a further name for a form listed at that index (the same form
    // reached through another resource name): drawing this name runs that
    // form, under that form's name. Content and matrix are then empty.
    std::optional<std::size_t> same_as;
    // The name under which the XObjects this form draws are listed, when it
    // is not its own: forms drawing with the same resources share one
    // listing ("" for the page's). Its fonts are always under its own name.
    std::optional<std::string> xobjects_of;
    // Why `content` is not the whole stream; absent when it was read whole.
    std::optional<std::string> unreadable;
    // Set on an annotation's appearance, which the page draws after its own
    // content: the matrix that sets the form on the annotation's rectangle.
    std::optional<Matrix> placement;
};

struct CidWidth {
    std::uint32_t first = 0, last = 0;
    double width = 0;
};

struct RawFont {
    FontInfo info;
    std::optional<std::string> to_unicode;
    // simple fonts
    std::uint32_t first_char = 0;
    std::vector<double> widths;
    double missing_width = 0;
    std::optional<std::string> base_encoding;
    std::vector<std::pair<std::uint8_t, std::string>> differences;
    std::optional<std::string> font_file3;
    // simple fonts: the decoded /FontFile stream (a Type 1 program), read for
    // the encoding built into it
    std::optional<std::string> font_file;
    // Type3 fonts: /FontMatrix, which scales their glyph-space widths
    std::optional<Matrix> font_matrix;
    // Type0 fonts
    double default_width = 1000;
    std::vector<CidWidth> cid_widths;
    std::optional<std::string> cid_to_gid_map;
    // Type0 fonts: the /Encoding CMap stream, decoded, when it is a stream
    std::optional<std::string> encoding_cmap;
    // The /FontFile2 TrueType program: of the descendant of a Type0 font, or
    // of a simple TrueType font
    std::optional<std::string> font_file2;
    // Why one of the font's streams could not be read (the first such);
    // the font is built from the rest.
    std::optional<std::string> unreadable;
    // The font dictionary's object, when it is one: pages sharing a font
    // share this, so that it needs reading and building only once.
    std::optional<std::uint64_t> object_id;
    // Only `info` and `object_id` were read: the caller said it holds the
    // rest already.
    bool summary_only = false;
};

enum class ImageColorKind : std::uint8_t { Gray, Rgb, Cmyk, Indexed, Unresolved };

struct RawImage {
    std::string name;
    std::vector<std::string> filters;
    std::string data;
    std::optional<std::pair<std::string, ImageColorKind>> palette;
    std::uint32_t width = 1, height = 1;
    bool has_mask = false;
    ImageColorKind color_space = ImageColorKind::Unresolved;
    std::uint8_t bits_per_component = 8;
    // Why the image's data could not be read; `data` is then empty.
    std::optional<std::string> unreadable;
};

// One marked-content sequence an element claims, and the page whose content
// holds it: the reference's own /Pg, else the element's. Every page numbers
// its sequences from 0, so a number without its page names nothing.
struct McidRef {
    std::uint32_t mcid = 0;
    std::optional<std::uint32_t> page;  // absent: the tree names no page
    bool operator==(const McidRef&) const = default;
};

struct StructElement {
    std::string role;
    std::vector<McidRef> mcids;
    std::optional<std::uint32_t> page;  // the element's own /Pg or its nearest ancestor's
    unsigned depth = 0;
};

struct RawStructure {
    std::vector<StructElement> elements;
    bool marked = false;
};

// A page label range: from the 0-based page index `first` on, pages are
// labelled `prefix` followed by a number counted from `start` in `style`
// ('D' decimal, 'R'/'r' roman, 'A'/'a' letters, 0 for none).
struct LabelRange {
    std::uint64_t first = 0;
    char style = 0;
    std::string prefix;
    std::int64_t start = 1;
};

// The document-level information a file carries beside its pages: the Info
// dictionary's text entries (as UTF-8, under their key names), the XMP
// packet, and the page label ranges in page order.
struct RawDocumentInfo {
    std::vector<std::pair<std::string, std::string>> info;
    std::optional<std::string> xmp;
    std::vector<LabelRange> labels;
};

// ---- What the content interpreter reports for a page ----

struct XObjectUse {
    std::string name;  // qualified with the form path
    Matrix ctm = kIdentity;
};

struct RuledLine {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The short side of the filled bar that drew it; 0 for a stroke.
    double thickness = 0;
};

// Replacement text for glyphs [start, end).
struct ActualText {
    std::string text;
    std::size_t start = 0, end = 0;
};

// Glyphs [start, end) tied to a marked-content identifier.
struct McidSpan {
    std::size_t start = 0, end = 0;
    std::uint32_t mcid = 0;
};

// A page keeps at most this many glyphs. Real pages paint thousands; a
// few kilobytes of compressed content can ask for hundreds of millions, and
// every later stage holds copies of them.
inline constexpr std::size_t kMaxPageGlyphs = std::size_t{1} << 18;
// And runs at most this many content operations, forms included: a form
// drawn a million times from a few bytes would otherwise never finish.
inline constexpr std::size_t kMaxPageOperations = std::size_t{1} << 25;
// And records at most this many XObject draws: each becomes a placed image.
inline constexpr std::size_t kMaxPageXObjects = std::size_t{1} << 16;

struct PageGlyphs {
    std::vector<Glyph> glyphs;
    std::vector<XObjectUse> xobjects;
    std::vector<ActualText> actual_texts;
    std::vector<McidSpan> mcid_spans;
    std::vector<RuledLine> ruled_lines;
    // Where the glyphs of annotations' appearances begin (after the page's
    // own), when the page has any annotation drawn.
    std::optional<std::size_t> appearances_from;
    bool truncated = false;  // glyphs past kMaxPageGlyphs were painted and dropped
    bool cut_short = false;  // operations past kMaxPageOperations were not run
    bool xobjects_dropped = false;  // draws past kMaxPageXObjects were not recorded
    // Syntax errors the content reader stepped over, in the page's content
    // and in the forms it drew (each form counted once), and where the first
    // was: the form's name (empty for the page's own content) and the byte
    // offset in that stream.
    std::size_t syntax_errors = 0;
    std::string first_syntax_error_in;
    std::size_t first_syntax_error_at = 0;
};

// How the interpreter learns glyph advances without depending on the font
// model. Advances are in text-space units (glyph-space widths / 1000) and an
// unknown font or code yields a default, never a failure.
class GlyphWidths {
public:
    virtual ~GlyphWidths() = default;
    virtual double width(std::string_view font, std::uint32_t code) const = 0;
};

}  // namespace inkra
