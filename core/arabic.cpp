// The character classes, a glyph's text read once, and the walk that turns
// one line's glyphs into pieces of text in visual order.
#include "arabic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <unicode/uchar.h>

#include "font.hpp"
#include "line_internal.hpp"
#include "unicode.hpp"

namespace inkra {

// ---- character classes ----

bool is_rtl_char(char32_t c) {
    return (c >= 0x0590 && c <= 0x07BF) || (c >= 0x0860 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF);
}

bool is_combining_mark(char32_t c) {
    // The Quranic block holds a few spacing characters among its marks: the
    // end of ayah, the rub el hizb, the small waw and yeh (letters of their
    // own) and the place of sajdah.
    if (c == 0x06DD || c == 0x06DE || c == 0x06E5 || c == 0x06E6 || c == 0x06E9) return false;
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x08D3 && c <= 0x08FF) || (c >= 0xFE70 && c <= 0xFE7F);
}

bool contains_rtl(std::string_view utf8) {
    for (char32_t c : to_code_points(utf8))
        if (is_rtl_char(c)) return true;
    return false;
}

// ---- records ----

Placed::Placed(Glyph g) : glyph(std::move(g)), extent(std::fabs(glyph.advance)) {
    switch (glyph.rotation) {
    case 1: run_x = glyph.y; run_y = glyph.x; break;
    case 2: run_x = -glyph.x; run_y = glyph.y; break;
    case 3: run_x = -glyph.y; run_y = glyph.x; break;
    default: run_x = glyph.x; run_y = glyph.y; break;
    }
}

double TextLine::confidence() const {
    if (glyph_count == 0) return 1.0;
    return 1.0 - static_cast<double>(unresolved) / static_cast<double>(glyph_count);
}

// ---- reading ----

bool is_rtl_strong(char32_t c) {
    const auto d = u_charDirection(static_cast<UChar32>(c));
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool is_mark_glyph(std::string_view text) {
    if (text.empty()) return false;
    // Plain ASCII is never a mark; most text is, so skip normalising it.
    if (is_ascii(text)) return false;
    std::u32string cps = to_code_points(nfkc(text));
    std::size_t i = 0;
    while (i < cps.size() && cps[i] == U' ') ++i;
    if (i == cps.size()) return false;
    for (; i < cps.size(); ++i)
        if (!is_combining_mark(cps[i])) return false;
    return true;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void count_strong(GlyphText& t, std::u32string_view cps) {
    for (char32_t c : cps) {
        switch (u_charDirection(static_cast<UChar32>(c))) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC: ++t.strong_rtl; break;
        case U_LEFT_TO_RIGHT: ++t.strong_ltr; break;
        default: break;
        }
    }
}

// Initial, medial, final or isolated for a presentation form; the other
// decomposition types for anything else.
UDecompositionType joining_form(char32_t c) {
    if (c < 0xFB50) return U_DT_NONE;
    return static_cast<UDecompositionType>(u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE));
}

// Whether c joins on the side `side` names: right-joining letters (reh,
// waw) join the letter before them, left-joining ones the letter after.
bool joins_on(char32_t c, UJoiningType side) {
    const auto type = static_cast<UJoiningType>(u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE));
    return type == U_JT_DUAL_JOINING || type == U_JT_JOIN_CAUSING || type == side;
}

// Whether the letter a presentation form stands for joins the letter
// before it (`previous`) or after it; a ligature is judged by the letter on
// that side.
bool base_joins(char32_t form, bool previous) {
    const std::u32string base = to_code_points(nfkc(to_utf8(std::u32string(1, form))));
    if (base.empty()) return false;
    return previous ? joins_on(base.front(), U_JT_RIGHT_JOINING) : joins_on(base.back(), U_JT_LEFT_JOINING);
}

}  // namespace

void read_text(Placed& p, const FontMap& fonts) {
    GlyphText& t = p.text;
    if (t.read) return;
    t = GlyphText{};
    t.read = true;
    if (p.actual) {
        t.text = *p.actual;
        t.from_actual = true;
    } else if (auto text = fonts.decode(p.glyph.font, p.glyph.code)) {
        t.text = std::move(*text);
    } else {
        t.text = std::string(kReplacement);
        t.resolved = false;
    }
    const std::u32string cps = to_code_points(t.text);
    t.textless = t.resolved && std::all_of(cps.begin(), cps.end(), [](char32_t c) { return c == 0xFFFD; });
    t.white = !cps.empty() && std::all_of(cps.begin(), cps.end(), is_white_space);
    t.mark = is_mark_glyph(t.text);
    t.letter = !cps.empty() && is_alphabetic(cps.front());
    if (!cps.empty()) {
        // The first character faces the letter before it, the last one the
        // letter after it.
        const auto first = joining_form(cps.front()), last = joining_form(cps.back());
        // Tatweel only ever stretches a joined word.
        t.joins_previous = first == U_DT_FINAL || first == U_DT_MEDIAL || cps.front() == 0x0640;
        t.joins_next = last == U_DT_INITIAL || last == U_DT_MEDIAL || cps.back() == 0x0640;
        t.can_join_previous = first == U_DT_NONE ? joins_on(cps.front(), U_JT_RIGHT_JOINING) : t.joins_previous;
        t.can_join_next = last == U_DT_NONE ? joins_on(cps.back(), U_JT_LEFT_JOINING) : t.joins_next;
        if (first == U_DT_INITIAL || first == U_DT_ISOLATED) t.parted_previous = base_joins(cps.front(), true);
        if (last == U_DT_FINAL || last == U_DT_ISOLATED) t.parted_next = base_joins(cps.back(), false);
    }
    count_strong(t, cps);
    if (const Font* font = fonts.find(p.glyph.font)) {
        t.ink = font->ink(p.glyph.code);
        // Chromium paints a mirrored "<" with the glyph of ">" and says "<"
        // in /ActualText; the program's own map tells the glyph.
        t.mirrored = cps.size() == 1 && font->draws_mirror_of(p.glyph.code, cps.front());
    }
}

namespace {

struct GlyphKey {
    const Font* font;
    std::uint32_t code;
    bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        return std::hash<const void*>{}(k.font) ^ (std::hash<std::uint32_t>{}(k.code) * 0x9E3779B97F4A7C15ull);
    }
};

}  // namespace

void read_texts(std::span<Placed> glyphs, const FontMap& fonts) {
    // A page paints its few hundred distinct glyphs many times over, and
    // a glyph's text is a function of its font and code alone: each pair
    // is decoded and classified once. /ActualText is read glyph by glyph.
    std::unordered_map<GlyphKey, GlyphText, GlyphKeyHash> seen;
    const Font* font = nullptr;
    std::string_view font_name;
    bool font_known = false;
    for (Placed& p : glyphs) {
        if (p.text.read) continue;
        if (p.actual) {
            read_text(p, fonts);
            continue;
        }
        if (!font_known || p.glyph.font != font_name) {
            font = fonts.find(p.glyph.font);
            font_name = p.glyph.font;
            font_known = true;
        }
        auto [it, fresh] = seen.try_emplace(GlyphKey{font, p.glyph.code});
        if (fresh) {
            read_text(p, fonts);
            it->second = p.text;
        } else {
            p.text = it->second;
        }
    }
}

namespace {

// A glyph is narrowed to the next one's start only when that start lies at
// least this share into its advance: a space painted right at a letter's
// origin overprints it rather than moving the pen.
constexpr double kNarrowedAtLeast = 0.3;
// ... and the next glyph stands on the same baseline, within this share of
// the size.
constexpr double kSameBaseline = 0.1;
// Marks on one glyph whose origins lie further apart than this share of its
// advance stand over different parts of it; marks stacked on one letter
// stand far closer.
constexpr double kMarkPlacesApart = 1.0 / 3;

}  // namespace

void settle_extents(std::span<Placed> glyphs) {
    // The next glyph that moves the pen tells where it stood; marks painted
    // in between sit where their anchors put them, whatever width their
    // font gives them.
    auto moves_pen = [](const Placed& g) { return has_advance(g.glyph) && !(g.text.read && g.text.mark); };
    std::size_t next_mover = glyphs.size();
    for (std::size_t i = glyphs.size(); i-- > 0;) {
        Placed& g = glyphs[i];
        const std::size_t after = next_mover;
        if (moves_pen(g)) next_mover = i;
        if (after == glyphs.size() || !moves_pen(g)) continue;
        const Placed& next = glyphs[after];
        if (next.glyph.rotation != g.glyph.rotation) continue;
        if (!(std::fabs(next.run_y - g.run_y) <= kSameBaseline * g.glyph.size)) continue;
        const double step = next.run_x - g.run_x;
        if (step >= kNarrowedAtLeast * g.extent && step < g.extent) g.extent = step;
    }
}

// ---- building ----

namespace {

bool debug_enabled() { return std::getenv("INKRA_DBG") != nullptr; }

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char32_t c : to_code_points(text)) {
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                out += buf;
            } else {
                append_utf8(out, c);
            }
        }
    }
    out += '"';
}

void write_stderr(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stderr); }

// Each line's pieces as walked, in visual order.
void write_pieces_diagnostic(std::span<const Piece> pieces) {
    std::string msg = "PIECES: [";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) msg += ", ";
        append_quoted(msg, pieces[i].text);
    }
    msg += "]\n";
    write_stderr(msg);
}

struct Composite {
    char32_t letter;
    char32_t base;
    std::size_t index;  // of the composite's piece
};

// The host's text with the composite folded in, or nothing when the host
// does not hold the base letter exactly once.
std::optional<std::string> merge_hamza(const Composite& composite, std::string_view host) {
    std::u32string cps = to_code_points(host);
    if (cps.find(composite.letter) != std::u32string::npos) return std::string(host);
    auto first = cps.find(composite.base);
    if (first == std::u32string::npos || cps.find(composite.base, first + 1) != std::u32string::npos)
        return std::nullopt;
    cps[first] = composite.letter;
    return to_utf8(cps);
}

// The composite letter a zero-advance glyph overlays on its bare base
// (alef with hamza over alef, say), if it is one.
std::optional<Composite> composite_of(std::string_view text, std::size_t index) {
    const std::u32string cps = to_code_points(text);
    if (cps.size() != 1) return std::nullopt;
    const std::u32string parts = nfd(cps[0]);
    if (parts.size() == 2 && is_combining_mark(parts[1]) && parts[0] != cps[0]) return Composite{cps[0], parts[0], index};
    return std::nullopt;
}

void write_merge_diagnostic(const Composite& c, const std::vector<Piece>& pieces, std::string_view host,
                            std::string_view merged) {
    std::string msg = "MERGE slot=" + std::to_string(c.index) + " at_slot=";
    if (c.index < pieces.size()) {
        msg += "Some(";
        append_quoted(msg, pieces[c.index].text);
        msg += ")";
    } else {
        msg += "None";
    }
    msg += " host=";
    append_quoted(msg, host);
    msg += " -> ";
    append_quoted(msg, merged);
    msg += " len=" + std::to_string(pieces.size()) + "\n";
    write_stderr(msg);
}

void grow(Rect& box, double x, double y) {
    if (!std::isnan(x)) {
        box.x0 = std::min(box.x0, x);
        box.x1 = std::max(box.x1, x);
    }
    if (!std::isnan(y)) {
        box.y0 = std::min(box.y0, y);
        box.y1 = std::max(box.y1, y);
    }
}

Rect line_bbox(std::span<const Placed> glyphs) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Rect box{inf, inf, -inf, -inf};
    for (const auto& p : glyphs) {
        const Glyph& g = p.glyph;
        double dx = 0, dy = 0;
        switch (g.rotation) {
        case 1: dy = g.advance; break;
        case 2: dx = -g.advance; break;
        case 3: dy = -g.advance; break;
        default: dx = g.advance; break;
        }
        grow(box, g.x, g.y - 0.25 * g.size);
        grow(box, g.x, g.y + 0.75 * g.size);
        grow(box, g.x + dx, g.y + dy);
    }
    if (box.x0 > box.x1) box.x0 = box.x1 = 0;
    if (box.y0 > box.y1) box.y0 = box.y1 = 0;
    return box;
}

// The glyph whose style the most glyphs of the line share; the earliest wins
// a tie.
std::size_t dominant_style(std::span<const Placed> glyphs) {
    // The count is pairwise (styles merge within a size tolerance, which is
    // not transitive), so keep the comparison cheap: font names become small
    // indices, and a line set in one exact style throughout, the usual case,
    // is settled without it.
    struct Key {
        std::size_t font;
        double size;
        Color color;
        TextRender render;
    };
    std::vector<std::string_view> names;
    std::vector<Key> keys;
    keys.reserve(glyphs.size());
    for (const auto& p : glyphs) {
        auto it = std::find(names.begin(), names.end(), std::string_view(p.glyph.font));
        if (it == names.end()) it = names.insert(names.end(), p.glyph.font);
        keys.push_back({static_cast<std::size_t>(it - names.begin()), p.glyph.size, p.glyph.color, p.glyph.render});
    }
    auto same = [](const Key& a, const Key& b) {
        return a.font == b.font && a.render == b.render && a.size == b.size && a.color == b.color;
    };
    if (keys.empty() || std::all_of(keys.begin(), keys.end(), [&](const Key& k) { return same(k, keys.front()); }))
        return 0;

    auto merges = [](const Key& a, const Key& b) {
        return a.font == b.font && a.render == b.render && std::fabs(a.size - b.size) < 0.01 && a.color == b.color;
    };
    std::vector<std::size_t> counts(keys.size(), 0);
    if (keys.size() <= 512) {
        // Glyphs of one exact style count alike, so the pairs are counted
        // over the line's few distinct styles. A style that is not equal to
        // itself (a NaN size) stays a style of its own and counts nothing.
        std::vector<std::size_t> distinct, weight, which(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto it = std::find_if(distinct.begin(), distinct.end(), [&](std::size_t d) { return same(keys[d], keys[i]); });
            which[i] = static_cast<std::size_t>(it - distinct.begin());
            if (it == distinct.end()) {
                distinct.push_back(i);
                weight.push_back(0);
            }
            ++weight[which[i]];
        }
        std::vector<std::size_t> per_style(distinct.size(), 0);
        for (std::size_t d = 0; d < distinct.size(); ++d)
            for (std::size_t e = 0; e < distinct.size(); ++e)
                if (merges(keys[distinct[d]], keys[distinct[e]])) per_style[d] += weight[e];
        for (std::size_t i = 0; i < keys.size(); ++i) counts[i] = per_style[which[i]];
    } else {
        // A line this long (only hostile content paints one) is counted by
        // grouping: styles merge only within one font, render mode and
        // colour, and there within the size tolerance.
        auto colour = [](const Color& c) {
            std::array<float, 4> v = c.c;
            for (float& x : v) x = x == 0.0f ? 0.0f : x;  // -0 and +0 compare equal
            return std::tuple(c.kind, v);
        };
        auto usable = [](const Key& k) {
            return !std::isnan(k.size) && std::none_of(k.color.c.begin(), k.color.c.end(), [](float x) { return std::isnan(x); });
        };
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (usable(keys[i])) order.push_back(i);
        auto group = [&](std::size_t i) { return std::tuple(keys[i].font, keys[i].render, colour(keys[i].color)); };
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::tuple(group(a), keys[a].size) < std::tuple(group(b), keys[b].size);
        });
        std::vector<double> sizes;
        for (std::size_t lo = 0; lo < order.size();) {
            std::size_t hi = lo;
            sizes.clear();
            while (hi < order.size() && group(order[hi]) == group(order[lo])) sizes.push_back(keys[order[hi++]].size);
            for (std::size_t k = lo; k < hi; ++k) {
                const double size = keys[order[k]].size;
                auto first = std::upper_bound(sizes.begin(), sizes.end(), size - 0.01);
                auto last = std::lower_bound(sizes.begin(), sizes.end(), size + 0.01);
                counts[order[k]] = static_cast<std::size_t>(last - first);
            }
            lo = hi;
        }
    }
    std::size_t best = 0, best_count = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > best_count) {
            best = i;
            best_count = counts[i];
        }
    }
    return best;
}

// The line's own lean, for choosing which painting neighbour of a mark is
// read first: right to left when its right-to-left letters are not
// outnumbered.
bool leans_right_to_left(std::span<const Placed> glyphs) {
    std::size_t rtl = 0, ltr = 0;
    for (const Placed& p : glyphs) {
        rtl += p.text.strong_rtl;
        ltr += p.text.strong_ltr;
    }
    return rtl > 0 && ltr <= rtl;
}

// A mark that stays on a bare alef: maddah and hamza make one letter with
// it.
bool stays_on_alef(char32_t c) { return c == U'\u0653' || c == U'\u0654' || c == U'\u0655'; }

// Whether a glyph's text may hold more than one letter: more than one
// character, or one of the presentation forms, where ligatures live. Read
// from the bytes: most glyphs that carry marks are single letters, and
// that path stays cheap.
bool may_be_ligature(std::string_view text) {
    const auto lead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    if (std::count_if(text.begin(), text.end(), lead) != 1) return text.size() > 1;
    if (text.size() != 3) return false;  // presentation forms take three bytes
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    const char32_t c = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The marks `marks` (glyphs, in visual order) on one glyph whose text is
// `host`, placed after the letters they sit on. A right-to-left ligature of
// two letters (lam-alef above all) has its marks put on its first letter when the
// second is a bare alef or alef maksura, which carry few of their own;
// otherwise, when they stand at two places, those over its right half go
// on the first letter and the others on the second. Anything else takes
// them after its text.
std::string with_marks(std::string host, const Placed& host_glyph, std::span<const std::size_t> marks,
                       std::span<const Placed> glyphs) {
    auto append_all = [&] {
        for (std::size_t m : marks) host += glyphs[m].text.text;
        return std::move(host);
    };
    if (!may_be_ligature(host)) return append_all();
    const std::u32string cps = to_code_points(nfkc(host));
    std::size_t second = 0, letters = 0;  // where the second letter starts
    for (std::size_t i = 0; i < cps.size(); ++i)
        if (!is_combining_mark(cps[i]) && ++letters == 2) second = i;
    if (letters != 2 || !is_rtl_strong(cps.front()) || !is_rtl_strong(cps[second])) return append_all();
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t m : marks) lo = std::fmin(lo, glyphs[m].run_x), hi = std::fmax(hi, glyphs[m].run_x);
    // Alef and alef maksura stand for a long vowel and take no vowel mark.
    const bool bare_alef = cps[second] == U'\u0627' || cps[second] == U'\u0649';
    const bool two_places = hi - lo > kMarkPlacesApart * host_glyph.extent;
    if (!bare_alef && !two_places) return append_all();
    std::u32string first_marks, second_marks;
    // Fathatan is written on either letter ("لاً", "لًا"): the half of the
    // ligature it stands over says which.
    const double middle = host_glyph.run_x + host_glyph.extent / 2;
    for (std::size_t m : marks) {
        const std::u32string mark = to_code_points(glyphs[m].text.text);
        bool on_alef = glyphs[m].run_x < (lo + hi) / 2;
        if (bare_alef && !mark.empty())
            on_alef = stays_on_alef(mark.front()) || (mark.front() == U'\u064B' && glyphs[m].run_x < middle);
        (on_alef ? second_marks : first_marks) += mark;
    }
    std::u32string out(cps.begin(), cps.begin() + static_cast<std::ptrdiff_t>(second));
    out += first_marks;
    out.append(cps.begin() + static_cast<std::ptrdiff_t>(second), cps.end());
    out += second_marks;
    return to_utf8(out);
}

// Each mark on the piece of its letter.
void attach_marks(std::vector<Piece>& pieces, std::span<const std::size_t> piece_of, std::span<const std::size_t> hosts,
                  std::span<const std::size_t> marks, std::span<const Placed> glyphs) {
    std::vector<std::size_t> by_host;  // marks with a piece, grouped by it, each group in visual order
    for (std::size_t m : marks)
        if (piece_of[hosts[m]] != kNoGlyph) by_host.push_back(m);
    std::stable_sort(by_host.begin(), by_host.end(),
                     [&](std::size_t a, std::size_t b) { return piece_of[hosts[a]] < piece_of[hosts[b]]; });
    for (std::size_t k = 0, end = 0; k < by_host.size(); k = end) {
        const std::size_t at = piece_of[hosts[by_host[k]]];
        for (end = k + 1; end < by_host.size() && piece_of[hosts[by_host[end]]] == at;) ++end;
        pieces[at].text = with_marks(std::move(pieces[at].text), glyphs[hosts[by_host[k]]],
                                     std::span(by_host).subspan(k, end - k), glyphs);
    }
}

// The walk: the pieces of the line in visual order. Letters and other
// spacing glyphs become pieces where they stand, with a space before each
// word; diacritics are added to the piece of their letter afterwards, in
// the order met; an overlaid composite letter folds into its bare host.
struct Walk {
    std::vector<Piece> pieces;
    std::size_t unresolved = 0;
};

// Folds a pending composite letter into glyph i, its host, as one piece in
// place of the composite's own; false when i does not host it.
bool merge_into_host(std::vector<Piece>& pieces, std::vector<std::size_t>& piece_of, const Composite& pending,
                     const Placed& p, std::size_t i, std::uint32_t family) {
    auto merged = merge_hamza(pending, p.text.text);
    if (!merged) return false;
    if (debug_enabled()) write_merge_diagnostic(pending, pieces, p.text.text, *merged);
    // The composite's glyph reads from the merged piece, as its host does.
    std::vector<std::size_t> composite;
    if (pending.index < pieces.size()) {
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(pending.index));
        for (std::size_t j = 0; j < piece_of.size(); ++j) {
            if (piece_of[j] == pending.index) composite.push_back(j);
            else if (piece_of[j] != kNoGlyph && piece_of[j] > pending.index) --piece_of[j];
        }
    }
    pieces.push_back({Piece::Kind::Decoded, std::move(*merged), p.painted, family});
    piece_of[i] = pieces.size() - 1;
    for (std::size_t j : composite) piece_of[j] = piece_of[i];
    return true;
}

Walk walk_line(std::span<const Placed> glyphs, std::span<const std::size_t> order, const std::vector<bool>& dropped,
               const std::vector<std::size_t>& hosts, const std::vector<bool>& breaks,
               const std::vector<std::uint32_t>& family) {
    Walk w;
    std::vector<std::size_t> piece_of(glyphs.size(), kNoGlyph);
    std::vector<std::size_t> marks;  // glyphs waiting for their letter's piece
    std::optional<Composite> pending;
    // A letter whose text went elsewhere still parts words: its break
    // passes to the next piece.
    bool carried_break = false;
    NonJoiners non_joiners(glyphs, dropped);
    auto has_piece = [&](std::size_t j) { return !dropped[j] && !glyphs[j].text.textless; };
    for (std::size_t i : order) {
        if (dropped[i]) continue;
        const Placed& p = glyphs[i];
        const GlyphText& t = p.text;
        if (t.textless) {
            carried_break = carried_break || (breaks[i] && !t.from_actual);
            non_joiners.word_break();
            continue;
        }
        if (!t.resolved) ++w.unresolved;
        if (is_mark(p) && hosts[i] != kNoGlyph && has_piece(hosts[i])) {
            marks.push_back(i);
            continue;
        }
        if (non_joiners.painted_at(i)) {
            carried_break = carried_break || breaks[i];
            continue;
        }
        if (breaks[i] || std::exchange(carried_break, false)) {
            const bool after_space = !w.pieces.empty() && w.pieces.back().kind == Piece::Kind::Decoded &&
                                     w.pieces.back().text == " ";
            if (!after_space) w.pieces.push_back({Piece::Kind::Decoded, " "});
            non_joiners.word_break();
        }
        // Painted spaces only say where words part, which the breaks hold;
        // an anchored one lies on a letter and separates nothing.
        if (!t.from_actual && t.white) continue;
        if (t.from_actual && t.text.empty()) continue;
        non_joiners.piece(i);
        const bool moves = has_advance(p.glyph);
        if (pending && moves && merge_into_host(w.pieces, piece_of, *pending, p, i, family[i])) {
            pending.reset();
            continue;
        }
        pending.reset();
        w.pieces.push_back(
            {t.from_actual ? Piece::Kind::Actual : Piece::Kind::Decoded, t.text, p.painted, family[i], t.mirrored});
        piece_of[i] = w.pieces.size() - 1;
        if (!moves && !is_mark(p)) pending = composite_of(t.text, w.pieces.size() - 1);
    }
    attach_marks(w.pieces, piece_of, hosts, marks, glyphs);
    non_joiners.append_to(w.pieces, piece_of);
    return w;
}

// Glyphs at one position (an overlay anchored on its host, the alef Noto
// Naskh paints at the start of its lam-alef) stand in the order the
// producer walked that stretch of the line, turned to visual order: the
// painting order of the glyphs around them says which way it walked.
void order_ties_as_painted(std::span<const Placed> glyphs, const std::vector<double>& position,
                           std::vector<std::size_t>& order) {
    auto same_x = [&](std::size_t a, std::size_t b) {
        return total_order_key(position[order[a]]) == total_order_key(position[order[b]]);
    };
    for (std::size_t lo = 0; lo < order.size();) {
        std::size_t hi = lo + 1;
        while (hi < order.size() && same_x(lo, hi)) ++hi;
        if (hi - lo > 1) {
            std::size_t before = lo, after = hi;
            while (before > 0 && !has_advance(glyphs[order[before - 1]].glyph)) --before;
            while (after < order.size() && !has_advance(glyphs[order[after]].glyph)) ++after;
            std::size_t first = glyphs[order[lo]].painted, last = first;
            for (std::size_t k = lo; k < hi; ++k) {
                first = std::min(first, glyphs[order[k]].painted);
                last = std::max(last, glyphs[order[k]].painted);
            }
            const std::size_t left = before > 0 ? glyphs[order[before - 1]].painted : 0;
            const std::size_t right = after < order.size() ? glyphs[order[after]].painted : 0;
            bool leftward = false;
            // A neighbour painted right before or after the tie was the
            // walk's own step; one from another run (a quotation mark
            // around a right-to-left word in a left-to-right line) is not.
            if (right && right + 1 == first) leftward = true;
            else if (left && left == last + 1) leftward = true;
            else if ((left && left + 1 == first) || (right && right == last + 1)) leftward = false;
            else if (left && right) leftward = left > right;
            else if (left) leftward = left > last;
            else if (right) leftward = right < first;
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(lo),
                             order.begin() + static_cast<std::ptrdiff_t>(hi), [&](std::size_t a, std::size_t b) {
                                 return leftward ? glyphs[a].painted > glyphs[b].painted
                                                 : glyphs[a].painted < glyphs[b].painted;
                             });
        }
        lo = hi;
    }
}

// A number per font family of the line, counted from 1: the resources of
// one font's subsets (cairo splits a font in two) are one family.
std::vector<std::uint32_t> font_families(std::span<const Placed> glyphs, const FontMap& fonts) {
    std::vector<std::string_view> names, families;
    std::vector<std::uint32_t> of_name, out;
    out.reserve(glyphs.size());
    for (const Placed& p : glyphs) {
        auto it = std::find(names.begin(), names.end(), std::string_view(p.glyph.font));
        if (it == names.end()) {
            const Font* font = fonts.find(p.glyph.font);
            const std::string_view family = font ? std::string_view(font->family()) : std::string_view(p.glyph.font);
            auto f = std::find(families.begin(), families.end(), family);
            if (f == families.end()) f = families.insert(families.end(), family);
            names.push_back(p.glyph.font);
            of_name.push_back(static_cast<std::uint32_t>(f - families.begin() + 1));
            it = names.end() - 1;
        }
        out.push_back(of_name[static_cast<std::size_t>(it - names.begin())]);
    }
    return out;
}

// The directions of the leftmost and rightmost strong letters.
std::pair<int, int> outer_strong(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                                 const std::vector<bool>& dropped) {
    auto direction = [&](std::size_t i) {
        const GlyphText& t = glyphs[i].text;
        if (dropped[i] || t.textless) return 0;
        if (t.strong_rtl && !t.strong_ltr) return -1;
        if (t.strong_ltr && !t.strong_rtl) return 1;
        return 0;
    };
    int left = 0, right = 0;
    for (std::size_t k = 0; k < order.size() && !left; ++k) left = direction(order[k]);
    for (std::size_t k = order.size(); k-- > 0 && !right;) right = direction(order[k]);
    return {left, right};
}

// Punctuation that ends a sentence or a clause, Latin and Arabic.
bool closes_clause(std::string_view text) {
    static constexpr std::string_view kStops[] = {".", ",", ";", ":", "!", "?", "\u2026", "\u060C", "\u061B", "\u061F", "\u06D4"};
    return std::find(std::begin(kStops), std::end(kStops), text) != std::end(kStops);
}

// Whether the outermost glyph on the left / on the right closes a clause.
std::pair<bool, bool> outer_stops(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                                  const std::vector<bool>& dropped) {
    auto stop_at = [&](auto first, auto last) {
        for (auto it = first; it != last; ++it) {
            const GlyphText& t = glyphs[*it].text;
            if (dropped[*it] || t.white || t.textless || t.mark) continue;
            return closes_clause(t.text);
        }
        return false;
    };
    return {stop_at(order.begin(), order.end()), stop_at(order.rbegin(), order.rend())};
}

}  // namespace

PageHabits page_habits(std::span<const Placed> glyphs) {
    return {spaces_painted(glyphs), mark_habit(glyphs)};
}

std::optional<LineDraft> draft_line(std::span<const Placed> input, const FontMap& fonts, const PageHabits& habits) {
    if (input.empty()) return std::nullopt;
    std::vector<Placed> local;
    std::span<const Placed> glyphs = input;
    if (std::any_of(input.begin(), input.end(), [](const Placed& p) { return !p.text.read; })) {
        local.assign(input.begin(), input.end());
        for (Placed& p : local) read_text(p, fonts);
        glyphs = local;
    }

    const std::vector<double> position = overlay_positions(glyphs);
    std::vector<std::size_t> order(glyphs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return total_less(position[a], position[b]); });
    order_ties_as_painted(glyphs, position, order);
    const std::vector<bool> dropped = overprinted(glyphs, order);
    const std::vector<std::size_t> hosts =
        mark_hosts(glyphs, order, dropped, leans_right_to_left(glyphs), habits.marks);
    const std::vector<bool> breaks = word_breaks(glyphs, order, position, dropped, habits);
    Walk walk = walk_line(glyphs, order, dropped, hosts, breaks, font_families(glyphs, fonts));
    LineDraft d;
    d.pieces = std::move(walk.pieces);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (dropped[i]) continue;
        d.strong_rtl += glyphs[i].text.strong_rtl;
        d.strong_ltr += glyphs[i].text.strong_ltr;
    }
    std::tie(d.leftmost, d.rightmost) = outer_strong(glyphs, order, dropped);
    std::tie(d.left_stop, d.right_stop) = outer_stops(glyphs, order, dropped);
    d.painted_rtl = d.strong_rtl && d.strong_ltr && painted_right_to_left(d.pieces);

    TextLine& line = d.line;
    const Glyph& style = glyphs[dominant_style(glyphs)].glyph;
    line.font = style.font;
    line.size = style.size;
    line.color = style.color;
    line.render = style.render;
    line.baseline = glyphs.front().glyph.y;
    line.bbox = line_bbox(glyphs);
    line.unresolved = walk.unresolved;
    line.stepped = static_cast<std::size_t>(
        std::count_if(glyphs.begin(), glyphs.end(), [](const Placed& p) { return p.stepped; }));
    line.glyph_count = glyphs.size();
    return d;
}

std::optional<bool> stops_allow_right_to_left(const LineDraft& d) {
    if (d.left_stop == d.right_stop) return std::nullopt;
    return d.left_stop;
}

bool reads_right_to_left(const LineDraft& d, bool tie) {
    // Read right to left, the line's first letter is its rightmost one;
    // read left to right, its leftmost. A line whose outer letters agree
    // with only one reading takes it.
    const bool rtl_fits = d.rightmost < 0;
    const bool ltr_fits = d.leftmost > 0;
    if (rtl_fits != ltr_fits) return rtl_fits;
    if (auto by_stops = stops_allow_right_to_left(d)) return *by_stops;
    if (d.strong_rtl != d.strong_ltr) return d.strong_rtl > d.strong_ltr;
    return tie;
}

std::optional<TextLine> finish_line(LineDraft draft, const Reading& reading) {
    if (debug_enabled()) write_pieces_diagnostic(draft.pieces);
    std::string text = finish_line_text(draft.pieces, reading);
    if (text.empty()) return std::nullopt;
    TextLine line = std::move(draft.line);
    line.text = std::move(text);
    line.rtl = reading.rtl;
    return line;
}

std::optional<TextLine> build_line(std::span<const Placed> glyphs, const FontMap& fonts, const PageHabits& habits) {
    auto draft = draft_line(glyphs, fonts, habits);
    if (!draft) return std::nullopt;
    const bool rtl = reads_right_to_left(*draft, draft->strong_rtl > 0);
    return finish_line(std::move(*draft), Reading{rtl, habits.paints_spaces == false, Brackets::ByLine});
}

}  // namespace inkra
