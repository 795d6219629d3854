// Which letter each diacritic of a line sits on.
//
// A mark's origin says less than it seems: fonts put a mark's outline to
// one side of its origin, so the origin may well lie over a neighbouring
// letter (a fifth of the size and more with Amiri). Its painting position
// says more: every producer paints a mark right next to its letter, before
// it or after it by a habit that holds for the whole page. Which habit is
// told by the offsets: a mark sits at a steady offset from its own letter,
// the same for every mark of the page give or take the letter's anchor,
// while its offset from the other painting neighbour swings with the
// widths of the letters. Geometry alone decides where painting cannot (no
// painting positions, no habit to be learnt).
#include <algorithm>
#include <cmath>
#include <optional>

#include "line_internal.hpp"
#include "unicode.hpp"

namespace inkra {
namespace {

// Marks stacked on one letter are painted together: a mark's painting
// neighbour may lie this many glyphs away, past other marks.
constexpr std::size_t kStackedMarks = 3;
// ...counting no glyph that draws nothing and takes no room, but looking at
// no more than this many glyphs in all.
constexpr std::size_t kStepsPastMarks = 4 * kStackedMarks;
// A painting neighbour further than this many sizes from the mark's origin,
// or off its baseline by more, is not its letter.
constexpr double kMarkReach = 1.0;
// A habit is learnt from at least this many marks, and holds when the
// spread of the offsets it implies is at most this share of the other's.
constexpr std::size_t kMarksToLearn = 4;
constexpr double kSteadier = 0.7;
// Spreads closer than this many sizes (a quarter point in 12 pt text, the
// play of a producer's rounding) tell the habits apart no better than
// chance: marks at the join of two letters sit as near one as the other.
constexpr double kSpreadNoise = 0.02;
// An origin lies clearly inside a letter when it is at least this many
// sizes from both its edges.
constexpr double kClearlyInside = 0.15;
// Letters overlap only where kerning pulls them together, so a point lies
// within at most a few letters that start before it.
constexpr std::size_t kOverlappingLetters = 4;

struct Neighbours {
    std::size_t before = kNoGlyph, after = kNoGlyph;  // letters, in painting order
};

double distance_to(const Placed& letter, double x) {
    const double end = letter.run_x + letter.extent;
    return std::max({0.0, letter.run_x - x, x - end});
}

bool within_reach(const Placed& letter, const Placed& mark) {
    const double s = mark.glyph.size;
    return letter.glyph.rotation == mark.glyph.rotation && distance_to(letter, mark.run_x) <= kMarkReach * s &&
           std::fabs(letter.run_y - mark.run_y) <= kMarkReach * s;
}

// The letters painted nearest before and after the mark at `k` of
// `painted` (glyph indices in painting order), past stacked marks.
Neighbours neighbours_at(std::span<const Placed> glyphs, std::span<const std::size_t> painted, std::size_t k) {
    Neighbours n;
    const Placed& mark = glyphs[painted[k]];
    // Walks one way from the mark: past stacked marks, at most
    // kStackedMarks places, and past glyphs that draw nothing read and take
    // no room (the part of a stacked mark a font paints on its own), which
    // take no place; within a bounded number of steps.
    auto search = [&](auto glyph_at, std::size_t available, std::size_t& into) {
        std::size_t places = 0;
        for (std::size_t d = 1; d <= available && d <= kStepsPastMarks; ++d) {
            const std::size_t j = glyph_at(d);
            const Placed& p = glyphs[j];
            if (p.text.textless && !has_advance(p.glyph)) continue;
            if (++places > kStackedMarks) return;
            if (is_ink(p)) {
                if (within_reach(p, mark)) into = j;
                return;
            }
            if (!is_mark(p)) return;
        }
    };
    search([&](std::size_t d) { return painted[k - d]; }, k, n.before);
    search([&](std::size_t d) { return painted[k + d]; }, painted.size() - 1 - k, n.after);
    return n;
}

// How far the offsets of marks from their supposed letters' centres stray
// from their median, in sizes.
double spread(std::vector<double> offsets) {
    auto mid = offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2);
    std::nth_element(offsets.begin(), mid, offsets.end());
    const double median = *mid;
    for (double& o : offsets) o = std::fabs(o - median);
    std::nth_element(offsets.begin(), mid, offsets.end());
    return *mid;
}

// The habit that places the marks at the steadier offsets, from the marks
// at `marks` (positions into `painted`).
MarkHabit learn_habit(std::span<const Placed> glyphs, std::span<const std::size_t> painted,
                      std::span<const std::size_t> marks) {
    std::vector<double> before, after;
    for (std::size_t k : marks) {
        const Neighbours n = neighbours_at(glyphs, painted, k);
        if (n.before == kNoGlyph || n.after == kNoGlyph) continue;
        const Placed& m = glyphs[painted[k]];
        auto offset = [&](std::size_t j) {
            const Placed& l = glyphs[j];
            return (m.run_x - (l.run_x + l.extent / 2)) / m.glyph.size;
        };
        const double b = offset(n.before), a = offset(n.after);
        if (std::isnan(b) || std::isnan(a)) continue;
        before.push_back(b);
        after.push_back(a);
    }
    if (before.size() < kMarksToLearn) return MarkHabit::Unknown;
    const double sb = spread(std::move(before)), sa = spread(std::move(after));
    if (std::fabs(sb - sa) < kSpreadNoise) return MarkHabit::Unknown;
    if (sb <= kSteadier * sa) return MarkHabit::LetterFirst;
    if (sa <= kSteadier * sb) return MarkHabit::MarksFirst;
    return MarkHabit::Unknown;
}


// The letters that start at or before x, nearest first (`letters` is in
// visual order), at most kOverlappingLetters of them, and the one after.
template <class Visit>
void letters_around(std::span<const Placed> glyphs, std::span<const std::size_t> letters, double x, Visit visit) {
    auto after = std::upper_bound(letters.begin(), letters.end(), x,
                                  [&](double v, std::size_t j) { return total_less(v, glyphs[j].run_x); });
    if (after != letters.end()) visit(*after);
    for (std::size_t k = 0; k < kOverlappingLetters && after != letters.begin(); ++k) visit(*--after);
}

// Without painting, the letter whose advance clearly holds the origin, or
// else the nearest one within reach.
std::size_t letter_by_geometry(std::span<const Placed> glyphs, std::span<const std::size_t> letters, const Placed& m) {
    const double x = m.run_x, margin = kClearlyInside * m.glyph.size;
    std::size_t inside = kNoGlyph, nearest = kNoGlyph;
    double best = kMarkReach * m.glyph.size;
    letters_around(glyphs, letters, x, [&](std::size_t j) {
        const Placed& l = glyphs[j];
        if (inside == kNoGlyph && x >= l.run_x + margin && x <= l.run_x + l.extent - margin)
            inside = j;
        const double d = distance_to(l, x);
        if (d < best || (d == best && nearest == kNoGlyph)) {
            nearest = j;
            best = d;
        }
    });
    return inside != kNoGlyph ? inside : nearest;
}

// The painting neighbour whose advance clearly holds the mark's origin.
std::size_t clearly_inside(const Placed& m, std::span<const Placed> glyphs, const Neighbours& n) {
    const double margin = kClearlyInside * m.glyph.size;
    for (std::size_t j : {n.before, n.after}) {
        if (j == kNoGlyph) continue;
        const Placed& l = glyphs[j];
        if (m.run_x >= l.run_x + margin && m.run_x <= l.run_x + l.extent - margin) return j;
    }
    return kNoGlyph;
}

// Without a habit, of a mark's two painting neighbours the one read first:
// in their own direction when both are letters of one (an Arabic word in
// an English line reads right to left), else in the line's lean.
std::size_t first_in_reading(std::span<const Placed> glyphs, const Neighbours& n, bool rtl) {
    if (n.before == kNoGlyph || n.after == kNoGlyph) return kNoGlyph;
    const GlyphText& b = glyphs[n.before].text;
    const GlyphText& a = glyphs[n.after].text;
    if (b.strong_rtl && a.strong_rtl && !b.strong_ltr && !a.strong_ltr) rtl = true;
    else if (b.strong_ltr && a.strong_ltr && !b.strong_rtl && !a.strong_rtl) rtl = false;
    const bool before_first = rtl ? glyphs[n.before].run_x > glyphs[n.after].run_x
                                  : glyphs[n.before].run_x < glyphs[n.after].run_x;
    return before_first ? n.before : n.after;
}

// A letter painted without an advance: it stands on another letter.
bool is_overlay(const Placed& p) {
    return !has_advance(p.glyph) && !p.text.mark && !p.text.white && !p.text.textless;
}

}  // namespace

std::optional<std::vector<std::size_t>> painting_order(std::span<const Placed> glyphs, const std::vector<bool>& dropped) {
    std::vector<std::size_t> painted;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (!dropped[i]) painted.push_back(i);
    std::sort(painted.begin(), painted.end(),
              [&](std::size_t a, std::size_t b) { return glyphs[a].painted < glyphs[b].painted; });
    for (std::size_t k = 0; k < painted.size(); ++k)
        if (glyphs[painted[k]].painted == 0 || (k > 0 && glyphs[painted[k]].painted == glyphs[painted[k - 1]].painted))
            return std::nullopt;
    return painted;
}

std::vector<double> overlay_positions(std::span<const Placed> glyphs) {
    std::vector<double> position(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) position[i] = glyphs[i].run_x;
    if (std::none_of(glyphs.begin(), glyphs.end(), is_overlay)) return position;
    const auto painted = painting_order(glyphs, std::vector<bool>(glyphs.size(), false));
    if (!painted) return position;
    for (std::size_t k = 0; k < painted->size(); ++k) {
        const Placed& o = glyphs[(*painted)[k]];
        if (!is_overlay(o)) continue;
        // Of the letters painted right before and after it (past its own
        // marks), the one it touches (its origin at the start counts for
        // that letter).
        std::size_t best = kNoGlyph;
        double best_distance = kMarkReach * o.glyph.size;
        const Neighbours n = neighbours_at(glyphs, *painted, k);
        for (std::size_t j : {n.before, n.after}) {
            if (j == kNoGlyph) continue;
            const Placed& l = glyphs[j];
            const double d = o.run_x >= l.run_x && o.run_x < l.run_x + l.extent ? -1.0 : distance_to(l, o.run_x);
            if (d < best_distance) {
                best = j;
                best_distance = d;
            }
        }
        if (best != kNoGlyph) position[(*painted)[k]] = glyphs[best].run_x;
    }
    return position;
}

MarkHabit mark_habit(std::span<const Placed> glyphs) {
    // The glyphs come in painting order.
    std::vector<std::size_t> painted(glyphs.size()), marks;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        painted[i] = i;
        if (is_mark(glyphs[i])) marks.push_back(i);
    }
    return learn_habit(glyphs, painted, marks);
}

std::vector<std::size_t> mark_hosts(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                                    const std::vector<bool>& dropped, bool rtl, MarkHabit habit) {
    std::vector<std::size_t> host(glyphs.size(), kNoGlyph);
    std::vector<std::size_t> letters;
    bool any_mark = false;
    for (std::size_t i : order) {
        if (dropped[i]) continue;
        if (is_ink(glyphs[i])) letters.push_back(i);
        else any_mark = any_mark || is_mark(glyphs[i]);
    }
    if (!any_mark || letters.empty()) return host;

    const auto painted = painting_order(glyphs, dropped);
    std::vector<std::size_t> marks;  // positions into `painted`
    if (painted)
        for (std::size_t k = 0; k < painted->size(); ++k)
            if (is_mark(glyphs[(*painted)[k]])) marks.push_back(k);
    if (painted && habit == MarkHabit::Unknown) habit = learn_habit(glyphs, *painted, marks);

    if (!painted) {
        for (std::size_t i : order)
            if (!dropped[i] && is_mark(glyphs[i])) host[i] = letter_by_geometry(glyphs, letters, glyphs[i]);
        return host;
    }
    for (std::size_t k : marks) {
        const std::size_t m = (*painted)[k];
        const Neighbours n = neighbours_at(glyphs, *painted, k);
        std::size_t letter = kNoGlyph;
        if (habit == MarkHabit::LetterFirst) {
            letter = n.before;
        } else if (habit == MarkHabit::MarksFirst) {
            letter = n.after;
        } else {
            // Too few marks to learn from: an origin clearly inside one of
            // its painting neighbours settles it, else the one read first.
            const std::size_t inside = clearly_inside(glyphs[m], glyphs, n);
            letter = inside != kNoGlyph ? inside : first_in_reading(glyphs, n, rtl);
        }
        if (letter == kNoGlyph) letter = letter_by_geometry(glyphs, letters, glyphs[m]);
        host[m] = letter;
    }
    return host;
}

}  // namespace inkra
