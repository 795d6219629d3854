#include "words.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include "font.hpp"
#include "unicode.hpp"

namespace inkra {

namespace {

struct Token {
    std::string text;
    std::int32_t length = 0;  // UTF-16 units
    std::int32_t visual = 0;  // leftmost visual position of its characters
};

// The line's text split at its spaces (line building leaves single ones),
// each word with where bidirectional reordering shows it.
std::vector<Token> tokens_of(const std::string& text, bool rtl) {
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::vector<Token> out;
    std::int32_t start = 0;
    for (std::int32_t i = 0; i <= u.length(); ++i) {
        if (i < u.length() && u.charAt(i) != u' ') continue;
        if (i > start) {
            Token t;
            u.tempSubStringBetween(start, i).toUTF8String(t.text);
            t.length = i - start;
            t.visual = start;
            out.push_back(std::move(t));
        }
        start = i + 1;
    }
    // Left-to-right ASCII is shown as it stands.
    if (!rtl && is_ascii(text)) return out;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), ubidi_close);
    ubidi_setPara(bidi.get(), u.getBuffer(), u.length(), rtl ? 1 : 0, nullptr, &err);
    if (U_FAILURE(err)) return out;
    for (Token& t : out) {
        std::int32_t leftmost = std::numeric_limits<std::int32_t>::max();
        for (std::int32_t i = t.visual; i < t.visual + t.length; ++i)
            leftmost = std::min(leftmost, ubidi_getVisualIndex(bidi.get(), i, &err));
        if (U_FAILURE(err)) return out;
        t.visual = leftmost;
    }
    return out;
}

bool all_white(const std::string& text) {
    if (text.empty()) return false;
    for (char32_t c : to_code_points(text))
        if (!is_white_space(c)) return false;
    return true;
}

// A place where the glyphs in visual order could split: before `at`, a
// distance `gap` after the advancing glyphs before it, with or without a
// painted space in between.
struct Gap {
    double gap = 0;
    std::size_t at = 0;
    bool painted = false;
};

// Glyph indices in visual order, cut into groups: group k runs from the
// cut before it (0 for the first) up to `ends[k]`.
struct Groups {
    std::vector<std::size_t> glyphs;
    std::vector<std::size_t> ends;
};

// The line's glyphs cut into `wanted` groups at the painted spaces that take
// room and then at the widest gaps; no groups when that cannot be done. A
// space painted over a letter separates nothing.
Groups visual_groups(std::span<const Placed> glyphs, const FontMap& fonts, std::size_t wanted) {
    std::vector<std::size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return total_less(glyphs[a].run_x, glyphs[b].run_x); });

    std::vector<std::size_t> kept;  // visual order, painted spaces left out
    kept.reserve(order.size());
    std::vector<Gap> gaps;
    gaps.reserve(order.size());
    bool open = false;  // an advancing glyph came before
    bool space = false;  // a painted space since the last advancing glyph
    double end = 0;
    for (std::size_t i : order) {
        const Placed& p = glyphs[i];
        const bool white = p.text.read ? p.text.white
                                       : all_white(p.actual ? *p.actual : fonts.decode(p.glyph.font, p.glyph.code).value_or(""));
        if (white) {
            space = true;
            continue;
        }
        if (has_advance(p.glyph)) {
            const double far = p.run_x + std::abs(p.glyph.advance);
            if (open) gaps.push_back({p.run_x - end, kept.size(), space});
            end = open ? std::max(end, far) : far;
            open = true;
            space = false;
        }
        kept.push_back(i);
    }
    if (gaps.size() + 1 < wanted) return {};
    std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) {
        return a.painted != b.painted ? a.painted : total_less(b.gap, a.gap);
    });
    std::vector<std::size_t> cuts;
    cuts.reserve(wanted);
    for (std::size_t k = 0; k + 1 < wanted; ++k) {
        if (!(gaps[k].gap > 0)) return {};
        cuts.push_back(gaps[k].at);
    }
    // One more painted space that takes room than there are cuts means the
    // text and the glyphs disagree about the words.
    if (wanted - 1 < gaps.size() && gaps[wanted - 1].painted && gaps[wanted - 1].gap > 0) return {};
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(kept.size());
    return {std::move(kept), std::move(cuts)};
}

// Each token a share of the line's box along its direction, by length.
std::vector<Rect> proportional_boxes(const std::vector<Token>& visual, const Rect& box, std::uint8_t rotation) {
    double total = 0;
    for (const Token& t : visual) total += t.length + 1;
    std::vector<Rect> out;
    double done = 0;
    const bool vertical = rotation % 2 == 1, reversed = rotation == 2 || rotation == 3;
    for (const Token& t : visual) {
        double a = done / total, b = (done + t.length) / total;
        done += t.length + 1;
        if (reversed) std::tie(a, b) = std::pair(1 - b, 1 - a);
        Rect r = box;
        if (vertical) {
            r.y0 = box.y0 + a * (box.y1 - box.y0);
            r.y1 = box.y0 + b * (box.y1 - box.y0);
        } else {
            r.x0 = box.x0 + a * (box.x1 - box.x0);
            r.x1 = box.x0 + b * (box.x1 - box.x0);
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace

namespace {

// The box of the glyphs `pick` gives, one at a time, until it gives none.
template <class Pick>
Rect box_of(Pick pick) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Rect box{inf, inf, -inf, -inf};
    auto grow = [&](double x, double y) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
    };
    while (const Placed* p = pick()) {
        const Glyph& g = p->glyph;
        const double dx = g.rotation == 0 ? g.advance : g.rotation == 2 ? -g.advance : 0;
        const double dy = g.rotation == 1 ? g.advance : g.rotation == 3 ? -g.advance : 0;
        grow(g.x, g.y - 0.25 * g.size);
        grow(g.x, g.y + 0.75 * g.size);
        grow(g.x + dx, g.y + dy);
    }
    if (box.x0 > box.x1) box.x0 = box.x1 = 0;
    if (box.y0 > box.y1) box.y0 = box.y1 = 0;
    return box;
}

}  // namespace

Rect glyphs_box(std::span<const Placed> glyphs) {
    std::size_t next = 0;
    return box_of([&]() { return next < glyphs.size() ? &glyphs[next++] : nullptr; });
}

std::vector<Word> line_words(std::span<const Placed> glyphs, const TextLine& line, const FontMap& fonts) {
    std::vector<Token> tokens = tokens_of(line.text, line.rtl);
    if (tokens.size() <= 1 || glyphs.empty()) {
        std::vector<Word> out;
        for (Token& t : tokens) out.push_back({std::move(t.text), line.bbox});
        return out;
    }
    std::vector<std::size_t> by_visual(tokens.size());
    std::iota(by_visual.begin(), by_visual.end(), std::size_t{0});
    std::stable_sort(by_visual.begin(), by_visual.end(),
                     [&](std::size_t a, std::size_t b) { return tokens[a].visual < tokens[b].visual; });

    std::vector<Rect> boxes(tokens.size());
    const Groups groups = visual_groups(glyphs, fonts, tokens.size());
    if (!groups.ends.empty()) {
        std::size_t next = 0;
        for (std::size_t k = 0; k < groups.ends.size(); ++k) {
            const std::size_t end = groups.ends[k];
            boxes[by_visual[k]] = box_of([&]() { return next < end ? &glyphs[groups.glyphs[next++]] : nullptr; });
        }
    } else {
        std::vector<Token> visual;
        for (std::size_t i : by_visual) visual.push_back(tokens[i]);
        auto shares = proportional_boxes(visual, line.bbox, glyphs.front().glyph.rotation);
        for (std::size_t k = 0; k < shares.size(); ++k) boxes[by_visual[k]] = shares[k];
    }
    std::vector<Word> out;
    out.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) out.push_back({std::move(tokens[i].text), boxes[i]});
    return out;
}

}  // namespace inkra
