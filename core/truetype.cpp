#include "truetype.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace inkra::truetype {

namespace {

std::uint32_t be(std::string_view d, std::size_t at, std::size_t size) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(d[at + i]);
    return v;
}

// Reads `size` bytes at `at` when they lie inside d.
std::optional<std::uint32_t> be_at(std::string_view d, std::uint64_t at, std::size_t size) {
    if (at > d.size() || d.size() - at < size) return std::nullopt;
    return be(d, static_cast<std::size_t>(at), size);
}

struct Pair {
    std::uint32_t code;
    std::uint16_t glyph;
};

// Overlapping segments or groups in a hostile table could otherwise make
// the walk run for billions of codes; a sound table never names a code
// twice, so it never reaches these budgets.
constexpr std::uint64_t kFormat4Budget = 0x10000;
constexpr std::uint64_t kFormat12Budget = 0x110000;

void read_format4(std::string_view s, std::vector<Pair>& out) {
    if (s.size() < 8) return;
    std::uint32_t seg_count = be(s, 6, 2) / 2;
    std::uint64_t budget = kFormat4Budget;
    for (std::uint32_t i = 0; i < seg_count; ++i) {
        std::uint64_t end_at = 14 + 2ull * i, start_at = 16 + 2ull * seg_count + 2ull * i,
                      delta_at = 16 + 4ull * seg_count + 2ull * i, range_at = 16 + 6ull * seg_count + 2ull * i;
        auto range_offset = be_at(s, range_at, 2);
        if (!range_offset) break;
        std::uint32_t end = *be_at(s, end_at, 2), start = *be_at(s, start_at, 2), delta = *be_at(s, delta_at, 2);
        if (start > end) continue;
        for (std::uint32_t c = start; c <= end; ++c) {
            if (budget-- == 0) return;
            std::uint32_t glyph = 0;
            if (*range_offset == 0) {
                glyph = (c + delta) & 0xFFFF;
            } else {
                auto v = be_at(s, range_at + *range_offset + 2ull * (c - start), 2);
                if (!v || *v == 0) continue;
                glyph = (*v + delta) & 0xFFFF;
            }
            if (glyph != 0) out.push_back({c, static_cast<std::uint16_t>(glyph)});
        }
    }
}

void read_format12(std::string_view s, std::vector<Pair>& out) {
    if (s.size() < 16) return;
    std::uint32_t groups = be(s, 12, 4);
    std::uint64_t budget = kFormat12Budget;
    for (std::uint64_t i = 0; i < groups; ++i) {
        std::uint64_t at = 16 + 12 * i;
        if (at + 12 > s.size()) break;
        std::uint32_t start = be(s, at, 4), end = be(s, at + 4, 4), first_glyph = be(s, at + 8, 4);
        if (end < start) continue;
        std::uint32_t span = std::min<std::uint32_t>(end - start, 65535);
        for (std::uint32_t k = 0; k <= span; ++k) {
            if (budget-- == 0) return;
            std::uint64_t glyph = std::uint64_t{first_glyph} + k;
            if (glyph > 65535) break;
            if (glyph == 0) continue;
            std::uint64_t code = std::uint64_t{start} + k;
            if (code > 0xFFFFFFFFull) break;
            out.push_back({static_cast<std::uint32_t>(code), static_cast<std::uint16_t>(glyph)});
        }
    }
}

// Byte encoding table: one glyph id byte for each of the 256 codes.
void read_format0(std::string_view s, std::vector<Pair>& out) {
    for (std::uint32_t c = 0; c < 256; ++c)
        if (auto g = be_at(s, 6 + c, 1); g && *g != 0) out.push_back({c, static_cast<std::uint16_t>(*g)});
}

// Trimmed table: glyph ids for a run of codes from the first.
void read_format6(std::string_view s, std::vector<Pair>& out) {
    auto first = be_at(s, 6, 2), count = be_at(s, 8, 2);
    if (!first || !count) return;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto g = be_at(s, 10 + 2ull * i, 2);
        if (!g) return;
        if (*g != 0) out.push_back({*first + i, static_cast<std::uint16_t>(*g)});
    }
}

// The (code, glyph) pairs of the first subtable of that platform and
// encoding; empty when there is none.
std::vector<Pair> subtable_pairs(std::string_view cmap, std::uint32_t platform, std::uint32_t encoding) {
    std::vector<Pair> pairs;
    if (cmap.size() < 4) return pairs;
    const std::uint32_t count = be(cmap, 2, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + 8 * std::size_t{i};
        if (at + 8 > cmap.size()) return pairs;
        if (be(cmap, at, 2) != platform || be(cmap, at + 2, 2) != encoding) continue;
        const std::uint32_t offset = be(cmap, at + 4, 4);
        if (offset + 2ull > cmap.size()) return pairs;
        const std::string_view sub = cmap.substr(offset);
        switch (be(sub, 0, 2)) {
        case 0: read_format0(sub, pairs); break;
        case 4: read_format4(sub, pairs); break;
        case 6: read_format6(sub, pairs); break;
        case 12: read_format12(sub, pairs); break;
        default: break;
        }
        return pairs;
    }
    return pairs;
}

// The 258 glyph names of the standard Macintosh order, which post tables of
// format 1 and 2 refer to by index.
constexpr std::array<std::string_view, 258> kMacGlyphNames{
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent",
    "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon",
    "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
    "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash",
    "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
    "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute",
    "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave", "ecircumflex",
    "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute", "ograve", "ocircumflex",
    "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", "dagger", "degree", "cent",
    "sterling", "section", "bullet", "paragraph", "germandbls", "registered", "copyright", "trademark", "acute",
    "dieresis", "notequal", "AE", "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu",
    "partialdiff", "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal", "Delta",
    "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde", "Otilde", "OE", "oe",
    "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", "lozenge",
    "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl",
    "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex",
    "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute",
    "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde",
    "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash",
    "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn", "thorn",
    "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf", "onequarter",
    "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla", "Cacute", "cacute",
    "Ccaron", "ccaron", "dcroat",
};

// Glyph names from the post table (formats 1 and 2), indexed by glyph id.
std::vector<std::string_view> post_names(std::string_view font) {
    std::vector<std::string_view> names;
    auto post = table(font, "post");
    if (!post || post->size() < 32) return names;
    const std::uint32_t format = be(*post, 0, 4);
    if (format == 0x00010000) return {kMacGlyphNames.begin(), kMacGlyphNames.end()};
    if (format != 0x00020000) return names;
    auto count = be_at(*post, 32, 2);
    if (!count) return names;
    // The Pascal strings after the index array, in order.
    std::vector<std::string_view> strings;
    std::uint64_t at = 34 + 2ull * *count;
    while (at < post->size()) {
        const std::size_t len = static_cast<unsigned char>((*post)[at]);
        if (at + 1 + len > post->size()) break;
        strings.push_back(post->substr(at + 1, len));
        at += 1 + len;
    }
    names.reserve(*count);
    for (std::uint32_t g = 0; g < *count; ++g) {
        auto index = be_at(*post, 34 + 2ull * g, 2);
        if (!index) break;
        if (*index < kMacGlyphNames.size()) names.push_back(kMacGlyphNames[*index]);
        else if (*index - kMacGlyphNames.size() < strings.size()) names.push_back(strings[*index - kMacGlyphNames.size()]);
        else names.emplace_back();
    }
    return names;
}

std::vector<Pair> cmap_pairs(std::string_view font) {
    std::vector<Pair> pairs;
    if (font.size() < 6) return pairs;
    auto cmap = table(font, "cmap");
    if (!cmap || cmap->size() < 4) return pairs;
    std::uint32_t count = be(*cmap, 2, 2);
    if (count == 0) return pairs;
    int best = 0;
    std::uint32_t best_offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = 4 + 8 * std::size_t{i};
        if (at + 8 > cmap->size()) return pairs;  // a lying record count spoils the table
        std::uint32_t platform = be(*cmap, at, 2), encoding = be(*cmap, at + 2, 2), offset = be(*cmap, at + 4, 4);
        if (platform != 3 || offset > cmap->size()) continue;
        int priority = encoding == 10 ? 2 : encoding == 1 ? 1 : 0;
        if (priority > best) best = priority, best_offset = offset;
    }
    if (best == 0) return pairs;
    std::string_view sub = cmap->substr(best_offset);
    if (sub.size() < 2) return pairs;
    switch (be(sub, 0, 2)) {
    case 4: read_format4(sub, pairs); break;
    case 12: read_format12(sub, pairs); break;
    default: break;
    }
    return pairs;
}

bool is_private_use(std::uint32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool is_scalar(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

bool is_presentation_form(std::uint32_t c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }

// Forms-B holds the forms of the basic Arabic letters; Forms-A those of the
// letters other languages add (Persian yeh and keheh, Urdu's) and ligatures.
bool is_basic_form(std::uint32_t c) { return c >= 0xFE70 && c <= 0xFEFF; }

// Presentation forms beat other characters, for they tell the glyph's
// shape. A glyph two forms share draws a shape the scripts' letters have in
// common (the medial yeh of Arabic and of Persian): the basic letter is its
// reading, not the regional one. Otherwise the smaller wins.
bool better(std::uint32_t candidate, std::uint32_t held) {
    bool cp = is_presentation_form(candidate), hp = is_presentation_form(held);
    if (cp != hp) return cp;
    bool cb = is_basic_form(candidate), hb = is_basic_form(held);
    if (cb != hb) return cb;
    return candidate < held;
}

// head, loca and glyf located once for a run of header reads.
struct Outlines {
    std::string_view loca, glyf;
    std::uint32_t loc_format = 0;
    bool ok = false;

    explicit Outlines(std::string_view font) {
        auto head = table(font, "head");
        if (!head || head->size() <= 51) return;
        loc_format = be(*head, 50, 2);
        if (loc_format > 1) return;
        auto l = table(font, "loca");
        auto g = table(font, "glyf");
        if (!l || !g) return;
        loca = *l, glyf = *g, ok = true;
    }

    std::optional<GlyphHeader> header(std::uint16_t glyph) const {
        if (!ok) return std::nullopt;
        std::size_t entry = loc_format == 0 ? 2 : 4;
        auto start = be_at(loca, std::uint64_t{glyph} * entry, entry);
        auto end = be_at(loca, (std::uint64_t{glyph} + 1) * entry, entry);
        if (!start || !end) return std::nullopt;
        std::uint64_t a = *start, b = *end;
        if (loc_format == 0) a *= 2, b *= 2;
        if (a >= b || b > glyf.size() || b - a < 10) return std::nullopt;
        auto field = [&](std::size_t at) { return static_cast<std::int16_t>(be(glyf, static_cast<std::size_t>(a) + at, 2)); };
        return GlyphHeader{field(0), field(2), field(4), field(8)};
    }

    // The right edge, which GlyphHeader leaves out; read only after header().
    std::int16_t x_max(std::uint16_t glyph) const {
        std::size_t entry = loc_format == 0 ? 2 : 4;
        std::uint64_t a = be(loca, std::size_t{glyph} * entry, entry);
        if (loc_format == 0) a *= 2;
        return static_cast<std::int16_t>(be(glyf, static_cast<std::size_t>(a) + 6, 2));
    }
};

// Horizontal advances (hmtx), the glyph count (maxp) and the em (head).
struct Advances {
    std::string_view hmtx;
    std::uint32_t metrics = 0, glyphs = 0;
    double em = 0;
    bool ok = false;

    explicit Advances(std::string_view font) {
        auto head = table(font, "head");
        auto hhea = table(font, "hhea");
        auto h = table(font, "hmtx");
        auto maxp = table(font, "maxp");
        if (!head || head->size() < 20 || !hhea || hhea->size() < 36 || !h || !maxp || maxp->size() < 6) return;
        em = be(*head, 18, 2);
        metrics = be(*hhea, 34, 2), glyphs = be(*maxp, 4, 2);
        hmtx = *h;
        ok = em > 0 && metrics > 0 && hmtx.size() >= std::size_t{metrics} * 4;
    }

    // Glyphs past the last metric share its advance.
    std::uint32_t of(std::uint32_t glyph) const { return be(hmtx, std::size_t{std::min(glyph, metrics - 1)} * 4, 2); }
};

// The shape of a kashida, in shares of the em: one flat contour along the
// joining line (no higher than 0.15 em, at least twice as long as high,
// reaching above the baseline and dipping at most a little below it, its
// top under 0.3 em) that runs from its origin to its advance, so that it
// joins the letters on both sides. Hyphens and dashes sit too high,
// underscores below the baseline, dots and letters do not span their
// advance.
constexpr double kStrokeMaxHeight = 0.15;
constexpr double kStrokeMaxTop = 0.3;
constexpr double kStrokeMaxBottom = 0.1;   // its lower edge stays in the joining zone
constexpr double kStrokeMinBottom = -0.15;
constexpr double kStrokeEdgeSlack = 0.05;  // how far short of either end it may stop
constexpr double kStrokeMinFlatness = 2;   // length over height

bool is_joining_stroke(const GlyphHeader& h, std::int16_t x_max, std::uint32_t advance, double em) {
    const double height = h.y_max - h.y_min, width = x_max - h.x_min;
    return h.contours == 1 && advance > 0 && height <= kStrokeMaxHeight * em && width >= kStrokeMinFlatness * height &&
           h.y_max > 0 && h.y_max <= kStrokeMaxTop * em && h.y_min <= kStrokeMaxBottom * em &&
           h.y_min >= kStrokeMinBottom * em && h.x_min <= kStrokeEdgeSlack * em &&
           x_max >= static_cast<double>(advance) - kStrokeEdgeSlack * em;
}

void add_stretched_tatweels(std::string_view font, GlyphUnicode& gu) {
    auto tatweel = std::find_if(gu.map.begin(), gu.map.end(), [](const auto& e) { return e.second == U'\u0640'; });
    if (tatweel == gu.map.end()) return;
    Outlines outlines(font);
    auto reference = outlines.header(tatweel->first);
    if (!reference || reference->contours < 1) return;
    auto maxp = table(font, "maxp");
    if (!maxp || maxp->size() < 6) return;
    std::uint32_t glyphs = be(*maxp, 4, 2);
    std::vector<std::uint16_t> copies;
    for (std::uint32_t g = 0; g < glyphs; ++g) {
        auto id = static_cast<std::uint16_t>(g);
        if (gu.map.contains(id)) continue;
        if (auto h = outlines.header(id); h && *h == *reference) copies.push_back(id);
    }
    for (std::uint16_t g : copies) gu.map.emplace(g, U'\u0640');
}

}  // namespace

std::optional<std::string_view> table(std::string_view font, std::string_view tag) {
    if (font.size() < 6 || tag.size() != 4) return std::nullopt;
    std::size_t count = std::min<std::size_t>(be(font, 4, 2), font.size() / 16);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = 12 + 16 * i;
        if (at + 16 > font.size()) return std::nullopt;
        if (font.substr(at, 4) != tag) continue;
        std::uint64_t offset = be(font, at + 8, 4), length = be(font, at + 12, 4);
        if (offset > font.size() || length > font.size() - offset) return std::nullopt;
        return font.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    return std::nullopt;
}

std::optional<GlyphHeader> glyph_outline(std::string_view font, std::uint16_t glyph) {
    return Outlines(font).header(glyph);
}

std::unordered_map<std::uint32_t, std::string> code_glyph_names(std::string_view program) {
    std::unordered_map<std::uint32_t, std::string> out;
    auto cmap = table(program, "cmap");
    if (!cmap) return out;
    // Code to glyph: a symbolic (3,0) table, at F000 + code or at the code;
    // else the Macintosh Roman table; else the Unicode one at the code.
    std::array<std::uint16_t, 256> glyph_of{};
    for (const Pair& p : subtable_pairs(*cmap, 3, 0)) {
        const std::uint32_t code = p.code >= 0xF000 && p.code <= 0xF0FF ? p.code - 0xF000 : p.code;
        if (code < 256 && glyph_of[code] == 0) glyph_of[code] = p.glyph;
    }
    for (auto [platform, encoding] : {std::pair{1u, 0u}, std::pair{3u, 1u}}) {
        if (std::any_of(glyph_of.begin(), glyph_of.end(), [](std::uint16_t g) { return g != 0; })) break;
        for (const Pair& p : subtable_pairs(*cmap, platform, encoding))
            if (p.code < 256 && glyph_of[p.code] == 0) glyph_of[p.code] = p.glyph;
    }
    const GlyphUnicode chars = glyph_unicode(program);
    const std::vector<std::string_view> names = post_names(program);
    std::optional<std::vector<std::uint16_t>> strokes;  // read when a glyph has no name
    for (std::uint32_t code = 0; code < 256; ++code) {
        const std::uint16_t g = glyph_of[code];
        if (g == 0) continue;
        if (auto c = chars.get(g)) {
            char name[16];
            std::snprintf(name, sizeof name, *c > 0xFFFF ? "u%05X" : "uni%04X", static_cast<unsigned>(*c));
            out.emplace(code, name);
        } else if (g < names.size() && !names[g].empty()) {
            out.emplace(code, std::string(names[g]));
        } else {
            if (!strokes) strokes = joining_strokes(program);
            if (std::binary_search(strokes->begin(), strokes->end(), g)) out.emplace(code, "uni0640");
        }
    }
    return out;
}

std::vector<std::uint16_t> joining_strokes(std::string_view program) {
    std::vector<std::uint16_t> out;
    Outlines outlines(program);
    Advances advances(program);
    if (!outlines.ok || !advances.ok) return out;
    for (std::uint32_t g = 0; g < advances.glyphs; ++g) {
        const auto id = static_cast<std::uint16_t>(g);
        const auto h = outlines.header(id);
        if (!h || h->contours != 1) continue;
        if (is_joining_stroke(*h, outlines.x_max(id), advances.of(g), advances.em)) out.push_back(id);
    }
    return out;
}

std::vector<InkSpan> ink_spans(std::string_view program) {
    std::vector<InkSpan> out;
    Outlines outlines(program);
    Advances advances(program);
    if (!outlines.ok || !advances.ok) return out;
    out.resize(advances.glyphs);
    for (std::uint32_t g = 0; g < advances.glyphs; ++g) {
        const auto id = static_cast<std::uint16_t>(g);
        const auto h = outlines.header(id);
        const double advance = advances.of(g);
        if (!h || advance <= 0) continue;
        out[g] = {static_cast<float>(h->x_min / advance), static_cast<float>(outlines.x_max(id) / advance)};
    }
    return out;
}

GlyphUnicode glyph_unicode(std::string_view program) {
    GlyphUnicode gu;
    std::vector<std::pair<std::uint16_t, char32_t>> pairs;
    for (const Pair& p : cmap_pairs(program)) {
        if (!is_scalar(p.code) || is_private_use(p.code)) continue;
        pairs.emplace_back(p.glyph, static_cast<char32_t>(p.code));
        auto [it, inserted] = gu.map.try_emplace(p.glyph, static_cast<char32_t>(p.code));
        if (!inserted && better(p.code, static_cast<std::uint32_t>(it->second))) it->second = static_cast<char32_t>(p.code);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const bool alone = (i == 0 || pairs[i - 1].first != pairs[i].first) &&
                           (i + 1 == pairs.size() || pairs[i + 1].first != pairs[i].first);
        if (!alone) gu.shared.push_back(pairs[i]);
    }
    add_stretched_tatweels(program, gu);
    return gu;
}

}  // namespace inkra::truetype
