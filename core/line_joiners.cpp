// Non-joiners inside words: where the producer hid one or painted one out
// of place (`NonJoiners`).
#include <algorithm>
#include <cmath>

#include "line_internal.hpp"

namespace inkra {

namespace {

// At most this many glyphs painted between two letters (the space and the
// first letter's diacritics) are looked through for a space.
constexpr std::size_t kMostBetween = 8;
// A space starts where the pen stood after a letter when it lies within
// this share of the size of the letter's end (or, painted right to left,
// ends that close to the letter's start).
constexpr double kAtPen = 0.05;

bool starts_at_pen(const Placed& space, const Placed& letter) {
    const double s0 = space.run_x, s1 = space.run_x + std::fabs(space.glyph.advance);
    const double l0 = letter.run_x, l1 = letter.run_x + letter.extent;
    return std::min(std::fabs(s0 - l1), std::fabs(s1 - l0)) <= kAtPen * letter.glyph.size;
}

}  // namespace

bool NonJoiners::painted_at(std::size_t i) {
    if (glyphs_[i].text.text != kText) return false;
    const std::size_t a = beside(i, -1), b = beside(i, +1);
    if (a == kNoGlyph || b == kNoGlyph || !is_rtl_letter(glyphs_[a].text) || !is_rtl_letter(glyphs_[b].text))
        return false;
    after_.push_back(glyphs_[a].run_x > glyphs_[b].run_x ? a : b);
    return true;
}

void NonJoiners::piece(std::size_t i) {
    const bool letter = is_rtl_letter(glyphs_[i].text);
    if (letter && word_letter_ != kNoGlyph && between(i, word_letter_)) after_.push_back(i);
    word_letter_ = letter ? i : kNoGlyph;
}

void NonJoiners::append_to(std::vector<Piece>& pieces, std::span<const std::size_t> piece_of) {
    std::sort(after_.begin(), after_.end());
    after_.erase(std::unique(after_.begin(), after_.end()), after_.end());
    for (std::size_t i : after_)
        if (piece_of[i] != kNoGlyph) pieces[piece_of[i]].text += kText;
}

bool NonJoiners::between(std::size_t first, std::size_t next) {
    const GlyphText &a = glyphs_[first].text, &b = glyphs_[next].text;
    if (a.joins_next || b.joins_previous) return false;
    // Forms first: the painting walk costs more.
    return (a.parted_next && b.parted_previous) || space_taken_back(first, next);
}

const std::vector<std::size_t>& NonJoiners::painting() {
    if (!by_painting_) by_painting_ = painting_order(glyphs_, dropped_).value_or(std::vector<std::size_t>{});
    return *by_painting_;
}

// The glyph painted nearest before (step -1) or after (+1) glyph g, passing
// diacritics; kNoGlyph at either end.
std::size_t NonJoiners::beside(std::size_t g, int step) {
    if (glyphs_[g].painted == 0) return kNoGlyph;
    const auto& order = painting();
    auto at = std::lower_bound(order.begin(), order.end(), glyphs_[g].painted,
                               [&](std::size_t j, std::size_t painted) { return glyphs_[j].painted < painted; });
    if (at == order.end() || *at != g) return kNoGlyph;
    for (std::size_t seen = 0; seen < kMostBetween; ++seen) {
        if (step < 0 ? at == order.begin() : at + 1 >= order.end()) return kNoGlyph;
        at += step;
        if (!glyphs_[*at].text.mark) return *at;
    }
    return kNoGlyph;
}

// Whether the producer painted a space right after letter a or b, where
// the pen stood, and nothing else but diacritics before the other one, as
// HarfBuzz draws a hidden non-joiner. Painting order, not position: LuaTeX
// lays that space under the next letter, beyond it in visual order; and a
// space laid on a letter's body (Chromium's trailing space) is no
// non-joiner.
bool NonJoiners::space_taken_back(std::size_t a, std::size_t b) {
    if (glyphs_[a].painted == 0 || glyphs_[b].painted == 0) return false;
    if (glyphs_[a].painted > glyphs_[b].painted) std::swap(a, b);
    const std::size_t lo = glyphs_[a].painted, hi = glyphs_[b].painted;
    // Most letters are painted one right after the other: nothing to look up.
    if (hi - lo < 2 || hi - lo > kMostBetween + 1) return false;
    const auto& order = painting();
    auto at = std::upper_bound(order.begin(), order.end(), lo,
                               [&](std::size_t painted, std::size_t j) { return painted < glyphs_[j].painted; });
    bool space = false;
    for (; at != order.end() && glyphs_[*at].painted < hi; ++at) {
        const Placed& g = glyphs_[*at];
        if (g.text.white && !g.text.from_actual)
            space = space || starts_at_pen(g, glyphs_[a]);
        else if (!g.text.mark)
            return false;
    }
    return space;
}

}  // namespace inkra
