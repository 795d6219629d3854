// Which letter each diacritic of a line sits on.
//
// A mark's origin says less than it seems: fonts put a mark's outline to
// one side of its origin, so on a narrow letter the origin often lies over
// the neighbouring letter. Its painting position says more: every producer
// paints a mark right next to its letter, before or after it by a habit of
// its own that holds for a whole line. So the line's habit is learnt from
// the marks whose origins sit clearly inside a letter they were painted
// next to, and then applied to every mark; geometry alone decides where
// painting cannot (no painting positions, no habit to learn).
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
// An origin lies clearly inside a letter when it is at least this many
// sizes from both its edges; letters narrower than twice that never
// contain one clearly (Amiri's initial hah is 0.03 sizes wide).
constexpr double kClearlyInside = 0.15;
// Neither a painting neighbour nor the nearest letter is a mark's letter
// when it lies further than this many sizes from the mark's origin.
constexpr double kMarkReach = 1.0;
// A habit holds when it explains at least this many times as many marks
// as the other one.
constexpr double kHabitMargin = 2.0;

enum class Habit : std::uint8_t { Unknown, Before, After };  // the letter is painted before / after its marks

struct Neighbours {
    std::size_t before = kNoGlyph, after = kNoGlyph;  // letters, in painting order
};

bool is_letter(const Placed& p) { return is_ink(p); }

double distance_to(const Placed& letter, double x) {
    const double end = letter.run_x + std::fabs(letter.glyph.advance);
    return std::max({0.0, letter.run_x - x, x - end});
}

// Letters overlap only where kerning pulls them together, so a point lies
// within at most a few letters that start before it.
constexpr std::size_t kOverlappingLetters = 4;

// The letters that start at or before x, nearest first (`letters` is in
// visual order), at most kOverlappingLetters of them, and the one after.
template <class Visit>
void letters_around(std::span<const Placed> glyphs, std::span<const std::size_t> letters, double x, Visit visit) {
    auto after = std::upper_bound(letters.begin(), letters.end(), x,
                                  [&](double v, std::size_t j) { return total_less(v, glyphs[j].run_x); });
    if (after != letters.end()) visit(*after);
    for (std::size_t k = 0; k < kOverlappingLetters && after != letters.begin(); ++k) visit(*--after);
}

// The letter whose advance clearly holds x.
std::size_t clearly_inside(std::span<const Placed> glyphs, std::span<const std::size_t> letters, double x, double size) {
    const double margin = kClearlyInside * size;
    std::size_t found = kNoGlyph;
    letters_around(glyphs, letters, x, [&](std::size_t j) {
        const Placed& l = glyphs[j];
        if (found == kNoGlyph && x >= l.run_x + margin && x <= l.run_x + std::fabs(l.glyph.advance) - margin) found = j;
    });
    return found;
}

std::size_t nearest_letter(std::span<const Placed> glyphs, std::span<const std::size_t> letters, double x, double size) {
    std::size_t best = kNoGlyph;
    double best_distance = kMarkReach * size;
    letters_around(glyphs, letters, x, [&](std::size_t j) {
        const double d = distance_to(glyphs[j], x);
        if (d < best_distance || (d == best_distance && best == kNoGlyph)) {
            best = j;
            best_distance = d;
        }
    });
    return best;
}

// Each mark's nearest letters in painting order, or none for every mark
// when the line's painting positions are unknown or not distinct.
std::optional<std::vector<Neighbours>> painting_neighbours(std::span<const Placed> glyphs,
                                                           const std::vector<bool>& dropped) {
    std::vector<std::size_t> painted;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (!dropped[i]) painted.push_back(i);
    std::sort(painted.begin(), painted.end(),
              [&](std::size_t a, std::size_t b) { return glyphs[a].painted < glyphs[b].painted; });
    for (std::size_t k = 0; k < painted.size(); ++k)
        if (glyphs[painted[k]].painted == 0 || (k > 0 && glyphs[painted[k]].painted == glyphs[painted[k - 1]].painted))
            return std::nullopt;

    std::vector<Neighbours> out(glyphs.size());
    for (std::size_t k = 0; k < painted.size(); ++k) {
        const std::size_t m = painted[k];
        if (!is_mark(glyphs[m])) continue;
        for (std::size_t d = 1; d <= kStackedMarks && d <= k; ++d) {
            const Placed& p = glyphs[painted[k - d]];
            if (is_letter(p)) {
                out[m].before = painted[k - d];
                break;
            }
            if (!is_mark(p)) break;
        }
        for (std::size_t d = 1; d <= kStackedMarks && k + d < painted.size(); ++d) {
            const Placed& p = glyphs[painted[k + d]];
            if (is_letter(p)) {
                out[m].after = painted[k + d];
                break;
            }
            if (!is_mark(p)) break;
        }
    }
    return out;
}

// The habit the line's clear cases agree on.
Habit learn_habit(std::span<const Placed> glyphs, std::span<const std::size_t> letters,
                  const std::vector<Neighbours>& neighbours, std::span<const std::size_t> marks) {
    std::size_t before = 0, after = 0;
    for (std::size_t m : marks) {
        const std::size_t inside = clearly_inside(glyphs, letters, glyphs[m].run_x, glyphs[m].glyph.size);
        if (inside == kNoGlyph) continue;
        if (inside == neighbours[m].before) ++before;
        else if (inside == neighbours[m].after) ++after;
    }
    if (before > 0 && static_cast<double>(before) >= kHabitMargin * static_cast<double>(after)) return Habit::Before;
    if (after > 0 && static_cast<double>(after) >= kHabitMargin * static_cast<double>(before)) return Habit::After;
    return Habit::Unknown;
}

// Without a habit, of a mark's two painting neighbours the one read first
// is its letter: producers paint a mark after its letter in reading order.
std::size_t first_in_reading(std::span<const Placed> glyphs, const Neighbours& n, bool rtl) {
    if (n.before == kNoGlyph || n.after == kNoGlyph) return kNoGlyph;
    const bool before_first = rtl ? glyphs[n.before].run_x > glyphs[n.after].run_x
                                  : glyphs[n.before].run_x < glyphs[n.after].run_x;
    return before_first ? n.before : n.after;
}

bool within_reach(std::span<const Placed> glyphs, std::size_t letter, const Placed& mark) {
    return letter != kNoGlyph && distance_to(glyphs[letter], mark.run_x) <= kMarkReach * mark.glyph.size;
}

}  // namespace

std::vector<std::size_t> mark_hosts(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                                    const std::vector<bool>& dropped, bool rtl) {
    std::vector<std::size_t> host(glyphs.size(), kNoGlyph);
    std::vector<std::size_t> letters, marks;
    for (std::size_t i : order) {
        if (dropped[i]) continue;
        if (is_letter(glyphs[i])) letters.push_back(i);
        else if (is_mark(glyphs[i])) marks.push_back(i);
    }
    if (marks.empty() || letters.empty()) return host;

    const auto neighbours = painting_neighbours(glyphs, dropped);
    const Habit habit = neighbours ? learn_habit(glyphs, letters, *neighbours, marks) : Habit::Unknown;
    for (std::size_t m : marks) {
        const Placed& mark = glyphs[m];
        std::size_t letter = kNoGlyph;
        if (neighbours && habit != Habit::Unknown)
            letter = habit == Habit::Before ? (*neighbours)[m].before : (*neighbours)[m].after;
        if (!within_reach(glyphs, letter, mark)) letter = clearly_inside(glyphs, letters, mark.run_x, mark.glyph.size);
        if (letter == kNoGlyph && neighbours) letter = first_in_reading(glyphs, (*neighbours)[m], rtl);
        if (!within_reach(glyphs, letter, mark)) letter = nearest_letter(glyphs, letters, mark.run_x, mark.glyph.size);
        host[m] = letter;
    }
    return host;
}

}  // namespace inkra
