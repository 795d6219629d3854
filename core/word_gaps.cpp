// Which gaps between the letters of a line are word breaks.
//
// Producers set word gaps anywhere from a seventh of the type size
// (justified Persian from XeTeX) to several sizes, paint a space glyph for
// them or not, and paint space glyphs that are no gap at all (XeTeX paints
// a zero-width non-joiner with the space glyph and kerns it away). So a
// gap is judged by the ink around it, measured against the letter gaps of
// its own line: letters sit next to each other (or apart by a letter
// spacing the whole line shares), words sit further apart.
#include <algorithm>
#include <cmath>
#include <optional>

#include "line_internal.hpp"
#include "unicode.hpp"

namespace inkra {
namespace {

// A gap narrower than this share of the type size never separates words;
// wider than the line's letter gaps by the second share, it always does.
constexpr double kMinWordGap = 0.1;
constexpr double kWordGapOverLetters = 0.1;
// The line's letter gap is the gap this far up its sorted gaps: most gaps
// of a line lie inside words.
constexpr double kLetterGapQuantile = 0.25;
// Below this many gaps a line has no letter spacing to learn.
constexpr std::size_t kGapsToLearn = 4;
// A painted space separates words when the ink around it stands apart by
// at least this share of the space's own advance.
constexpr double kPaintedSpaceOpen = 0.5;
// A line that paints its word spaces leaves other gaps only inside words
// (kerning, up to an eighth of the size in some fonts) or between cells:
// there a gap must be this share of the size to part words.
constexpr double kGapInSpacedLine = 0.25;
// A page shows whether its producer paints word spaces once it paints this
// many spaces between letters.
constexpr std::size_t kSpacesToJudge = 3;
// Copies of one glyph within this share of its size of each other are
// one glyph painted several times.
constexpr double kOverprint = 0.1;

struct Ink {
    std::size_t glyph;
    double x0, x1, size;
};


// The line's ink in visual order and the painted spaces lying before each.
std::vector<Ink> ink_of(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                        const std::vector<bool>& dropped, std::vector<double>& space_before) {
    std::vector<Ink> ink;
    double pending_space = 0;
    for (std::size_t i : order) {
        if (dropped[i]) continue;
        const Placed& p = glyphs[i];
        if (p.text.white && !p.text.from_actual && has_advance(p.glyph)) {
            pending_space = std::max(pending_space, std::fabs(p.glyph.advance));
            continue;
        }
        if (!is_ink(p)) continue;
        ink.push_back({i, p.run_x, p.run_x + std::fabs(p.glyph.advance), p.glyph.size});
        space_before.push_back(pending_space);
        pending_space = 0;
    }
    return ink;
}

// Gaps between consecutive ink, in sizes; a letter overlapping the one
// before it (kerning) has a negative gap.
std::vector<double> gaps_of(const std::vector<Ink>& ink) {
    std::vector<double> gaps;
    if (ink.empty()) return gaps;
    double end = ink.front().x1;
    for (std::size_t k = 1; k < ink.size(); ++k) {
        const double size = std::max(ink[k].size, ink[k - 1].size);
        gaps.push_back(size > 0 ? (ink[k].x0 - end) / size : 0.0);
        if (!std::isnan(ink[k].x1)) end = std::isnan(end) ? ink[k].x1 : std::max(end, ink[k].x1);
    }
    return gaps;
}

// The letter spacing is learnt from the gaps between two letters that are
// not joined across: dot leaders and spaced digits say nothing about it,
// and stretched joined words say something else.
double word_gap_threshold(std::span<const Placed> glyphs, const std::vector<Ink>& ink, const std::vector<double>& all) {
    std::vector<double> gaps;
    for (std::size_t k = 1; k < ink.size(); ++k) {
        const Placed& l = glyphs[ink[k - 1].glyph];
        const Placed& r = glyphs[ink[k].glyph];
        if (l.text.letter && r.text.letter && !bridged(l, r) && !std::isnan(all[k - 1])) gaps.push_back(all[k - 1]);
    }
    double letter_gap = 0;
    if (gaps.size() >= kGapsToLearn) {
        auto at = gaps.begin() + static_cast<std::ptrdiff_t>(kLetterGapQuantile * static_cast<double>(gaps.size()));
        std::nth_element(gaps.begin(), at, gaps.end());
        letter_gap = std::max(0.0, *at);
    }
    return std::max(kMinWordGap, letter_gap + kWordGapOverLetters);
}

// A space glyph between two letters painted next to it, on its baseline:
// whether the letters stand apart by a real gap.
std::optional<bool> space_opens(const Placed& before, const Placed& space, const Placed& after) {
    for (const Placed* l : {&before, &after})
        if (!is_ink(*l) || l->glyph.rotation != space.glyph.rotation ||
            !(std::fabs(l->run_y - space.run_y) <= kOverprint * space.glyph.size))
            return std::nullopt;
    const Placed& left = before.run_x <= after.run_x ? before : after;
    const Placed& right = before.run_x <= after.run_x ? after : before;
    if (bridged(left, right)) return std::nullopt;
    const double gap = right.run_x - (left.run_x + std::fabs(left.glyph.advance));
    return gap >= kPaintedSpaceOpen * std::fabs(space.glyph.advance);
}

}  // namespace

PageHabits page_habits(std::span<const Placed> glyphs) {
    // Glyphs are in painting order: a space's letters are painted right
    // before and after it, whichever way the producer paints.
    std::size_t open = 0, shut = 0;
    for (std::size_t i = 1; i + 1 < glyphs.size(); ++i) {
        const Placed& s = glyphs[i];
        if (!s.text.white || s.text.from_actual || !has_advance(s.glyph)) continue;
        if (auto opens = space_opens(glyphs[i - 1], s, glyphs[i + 1])) ++(*opens ? open : shut);
    }
    PageHabits habits;
    if (open + shut >= kSpacesToJudge) habits.paints_spaces = open >= shut;
    return habits;
}

std::vector<bool> word_breaks(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                              const std::vector<bool>& dropped, const PageHabits& habits) {
    std::vector<bool> breaks(glyphs.size(), false);
    std::vector<double> space_before;
    const std::vector<Ink> ink = ink_of(glyphs, order, dropped, space_before);
    const std::vector<double> gaps = gaps_of(ink);
    if (gaps.empty()) return breaks;
    auto painted_space_opens = [&](std::size_t k) {
        const double size = std::max(ink[k].size, ink[k - 1].size);
        return space_before[k] > 0 && gaps[k - 1] * size >= kPaintedSpaceOpen * space_before[k];
    };
    // Whether the producer paints its word spaces: a space standing open
    // between letters that do not join across it.
    bool paints_spaces = habits.paints_spaces.value_or(false);
    for (std::size_t k = 1; k < ink.size() && !habits.paints_spaces && !paints_spaces; ++k)
        paints_spaces = painted_space_opens(k) && !bridged(glyphs[ink[k - 1].glyph], glyphs[ink[k].glyph]);
    double threshold = word_gap_threshold(glyphs, ink, gaps);
    if (paints_spaces) threshold = std::max(threshold, kGapInSpacedLine);
    for (std::size_t k = 1; k < ink.size(); ++k) {
        const Ink& left = ink[k - 1];
        const Ink& right = ink[k];
        const bool open = gaps[k - 1] > threshold || painted_space_opens(k);
        if (!open) continue;
        if (bridged(glyphs[left.glyph], glyphs[right.glyph])) continue;
        breaks[right.glyph] = true;
    }
    return breaks;
}

std::vector<bool> overprinted(std::span<const Placed> glyphs, std::span<const std::size_t> order) {
    std::vector<bool> copy(glyphs.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Placed& g = glyphs[order[k]];
        const double near = kOverprint * g.glyph.size;
        for (std::size_t j = k; j-- > 0;) {
            const Placed& h = glyphs[order[j]];
            if (!(g.run_x - h.run_x <= near)) break;
            if (copy[order[j]] || h.glyph.code != g.glyph.code || h.glyph.font != g.glyph.font) continue;
            if (std::fabs(h.run_y - g.run_y) <= near) {
                copy[order[k]] = true;
                break;
            }
        }
    }
    return copy;
}

}  // namespace inkra
