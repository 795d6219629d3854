// What the line-building stages hand one another inside one line.
#pragma once

#include <cstddef>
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

// The non-joiners of a line's words: those the producer hid (a space it
// took back, or the unjoined forms of the letters on either side) and those
// it painted with a glyph of their own, which takes no room and so stands
// wherever its position sorts it. Both go with the letter read before them.
class NonJoiners {
public:
    static constexpr std::string_view kText = "\u200C";

    explicit NonJoiners(std::span<const Placed> glyphs) : glyphs_(glyphs) {}

    // Whether one stands between right-to-left letters `first` and `next`
    // (in reading order), neighbours in one word.
    bool between(std::size_t first, std::size_t next);
    // For a glyph that paints one between two right-to-left letters, the
    // letter read before it; kNoGlyph for any other glyph.
    std::size_t painted_after(std::size_t g);

private:
    const std::vector<std::size_t>& painting();
    std::size_t beside(std::size_t g, int step);
    bool space_taken_back(std::size_t a, std::size_t b);

    std::span<const Placed> glyphs_;
    std::vector<std::size_t> by_painting_;  // painted glyphs in painting order, sorted when first asked for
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
