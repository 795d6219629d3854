// What the line-building stages hand one another inside one line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "arabic.hpp"

namespace inkra {

inline constexpr std::size_t kNoGlyph = static_cast<std::size_t>(-1);

// A glyph that carries ink between letters: it moves the pen and is not
// white space. Textless glyphs with an advance count: they are letters
// whose text went elsewhere.
inline bool is_ink(const Placed& p) { return has_advance(p.glyph) && !p.text.white && !p.text.mark; }

// A diacritic that sits on a letter rather than beside it, whether its
// font or an /ActualText span (cairo writes one for a mark cluster) says so.
inline bool is_mark(const Placed& p) { return p.text.mark; }

// For each glyph of the line, the letter a diacritic sits on, or kNoGlyph
// (for every glyph that is not a diacritic, and for those without a letter).
// `order` is the line in visual order; `dropped` marks glyphs to ignore.
// `rtl` is the line's lean; `habit` the page's, when known.
std::vector<std::size_t> mark_hosts(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                                    const std::vector<bool>& dropped, bool rtl, MarkHabit habit);

// Where each glyph stands in visual order: its run_x, except that a letter
// painted without an advance over another (the alef of a lam-alef in Noto
// Naskh, an overlaid hamza) stands where the letter painted next to it
// does.
std::vector<double> overlay_positions(std::span<const Placed> glyphs);

// The mark habit of glyphs in painting order, when they show one.
MarkHabit mark_habit(std::span<const Placed> glyphs);

// Whether glyphs in painting order paint their word spaces, when they
// paint enough spaces to show it.
std::optional<bool> spaces_painted(std::span<const Placed> glyphs);

// The line's glyphs in painting order, or nothing when the painting
// positions are unknown or not distinct.
std::optional<std::vector<std::size_t>> painting_order(std::span<const Placed> glyphs, const std::vector<bool>& dropped);

// The non-joiners of a line's words, found on the walk through the line in
// visual order: those the producer hid (a space it took back, or the
// unjoined forms of the letters on either side) and those it painted with a
// glyph of their own, which takes no room and so stands wherever its
// position sorts it. Each follows the letter read before it.
class NonJoiners {
public:
    static constexpr std::string_view kText = "\u200C";

    NonJoiners(std::span<const Placed> glyphs, const std::vector<bool>& dropped) : glyphs_(glyphs), dropped_(dropped) {}

    // Whether glyph i paints a non-joiner between two right-to-left
    // letters; if so it is noted, and makes no piece of its own.
    bool painted_at(std::size_t i);
    // The walk parts words here: the next letter starts one.
    void word_break() { word_letter_ = kNoGlyph; }
    // Glyph i makes a piece: a non-joiner may stand between it and the
    // letter met before it (read after it, right to left).
    void piece(std::size_t i);
    // Once the letters' diacritics are on their pieces: each non-joiner
    // after its letter's.
    void append_to(std::vector<Piece>& pieces, std::span<const std::size_t> piece_of);

private:
    bool between(std::size_t first, std::size_t next);
    std::size_t beside(std::size_t g, int step);
    bool space_taken_back(std::size_t a, std::size_t b);
    const std::vector<std::size_t>& painting();

    std::span<const Placed> glyphs_;
    const std::vector<bool>& dropped_;
    std::optional<std::vector<std::size_t>> by_painting_;  // sorted when first asked for; empty when unknown
    std::size_t word_letter_ = kNoGlyph;
    std::vector<std::size_t> after_;  // the letters a non-joiner follows
};

// A right-to-left letter and nothing else.
inline bool is_rtl_letter(const GlyphText& t) { return t.letter && t.strong_rtl > 0 && t.strong_ltr == 0; }

// For each glyph of the line, whether a word break comes before it in
// visual order; `position` is where each glyph stands in that order.
std::vector<bool> word_breaks(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                              std::span<const double> position, const std::vector<bool>& dropped,
                              const PageHabits& habits);

// The letters on either side reach across the gap between them: it lies
// inside a joined word (a stretched kashida drawn as a rule, say). `left`
// and `right` are in visual order, which for joined letters is right to
// left.
inline bool bridged(const Placed& left, const Placed& right) {
    return left.text.joins_previous || right.text.joins_next;
}

// Glyphs painted more than once at (nearly) one place, as shadows and fake
// bold do: every copy after the first is marked in the result.
std::vector<bool> overprinted(std::span<const Placed> glyphs, std::span<const std::size_t> order);

}  // namespace inkra
