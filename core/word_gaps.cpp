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
#include <limits>
#include <optional>
#include <string_view>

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
// A space starting less than this share into the letter before it was
// laid on that letter rather than painted where the pen stood.
constexpr double kPenMoved = 0.3;
// Letters this close (in sizes) were set flush against each other.
constexpr double kFlush = 0.01;
// A line that paints its word spaces leaves other gaps only inside words
// (kerning, up to an eighth of the size in some fonts) or between cells:
// there a gap must be this share of the size to part words.
constexpr double kGapInSpacedLine = 0.25;
// Justified lines: a word gap is at most this many sizes wide (wider ones
// part cells), gaps this close (in sizes, plus a share) are equal, at least
// this many equal gaps make the line's word gap, and a gap of this share
// of it parts words.
constexpr double kMaxWordGap = 1.0;
constexpr double kSameGap = 0.01;
constexpr double kSameGapShare = 0.03;
constexpr std::size_t kEvenGaps = 2;
constexpr double kEvenGapShare = 0.6;
// Most fonts' word space is about a third of their size.
constexpr double kUsualWordGap = 1.0 / 3;
// A line of more fonts than this (a font per glyph, say) is judged as one:
// real lines switch font a few times at most.
constexpr std::size_t kMostFontsJudged = 8;
// A page shows whether its producer paints word spaces once it paints this
// many spaces between letters.
constexpr std::size_t kSpacesToJudge = 3;
// ... and shows that it paints none once it paints this many letters
// without one: a few lines of text.
constexpr std::size_t kLettersWithoutSpaces = 100;
// Copies of one glyph within this share of its size of each other are
// one glyph painted several times.
constexpr double kOverprint = 0.1;

// A mark with a width that starts and ends within this share of the size
// of the letters beside it fills the gap between them.
constexpr double kMarkFills = 0.05;
// Outlines closer than this share of the size touch: fonts kern a letter
// up against a tail of the word's letter before it, while word spaces keep
// a tenth of an em or more between the ink of two words.
constexpr double kOutlinesTouch = 0.03;

struct Ink {
    std::size_t glyph;
    std::size_t at;  // its position in the line's visual order
    double x0, x1, size;
    double reach0, reach1;  // its outline's extent, or its advance where wider
    // Its reach follows its outline, and it may join the letter on its left
    // (after it, right to left) / on its right (before it).
    bool joins_left, joins_right;
    bool outlined;
};

// A space glyph painted before an ink glyph: its advance and where it
// starts.
struct Space {
    double advance = 0, start = 0;
};

// The line's ink in visual order and the painted spaces lying before each.
std::vector<Ink> ink_of(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                        const std::vector<bool>& dropped, std::vector<Space>& space_before) {
    std::vector<Ink> ink;
    ink.reserve(order.size());
    space_before.reserve(order.size());
    Space pending;
    struct {
        double end = 0, size = 0;
    } filler;  // a mark with a width set after the last ink
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t i = order[at];
        if (dropped[i]) continue;
        const Placed& p = glyphs[i];
        if (p.text.white && !p.text.from_actual && has_advance(p.glyph)) {
            if (pending.advance == 0) pending.start = p.run_x;
            pending.advance = std::max(pending.advance, std::fabs(p.glyph.advance));
            continue;
        }
        if (p.text.mark && has_advance(p.glyph) && !ink.empty() && pending.advance == 0 &&
            std::fabs(p.run_x - ink.back().x1) <= kMarkFills * p.glyph.size) {
            // A mark whose font gives it a width may have been set between
            // two letters, not over one (Lemonada's shadda with its vowel):
            // if the next letter starts where it ends, it filled the gap.
            filler = {p.run_x + p.extent, p.glyph.size};
            continue;
        }
        if (!is_ink(p)) continue;
        if (filler.size > 0 && pending.advance == 0 && std::fabs(p.run_x - filler.end) <= kMarkFills * filler.size) {
            ink.back().x1 = std::max(ink.back().x1, filler.end);
            ink.back().reach1 = std::max(ink.back().reach1, ink.back().x1);
        }
        filler = {};
        // Only joining scripts' outlines say where words join: Latin italics
        // hang their f and j over word spaces, above or below the letters
        // beside them.
        const double advance = p.text.strong_rtl > 0 ? std::fabs(p.glyph.advance) : 0.0;
        const bool outlined = advance > 0;
        ink.push_back({i, at, p.run_x, p.run_x + p.extent, p.glyph.size,
                       p.run_x + std::min(0.0, p.text.ink.left * advance),
                       p.run_x + std::max(p.extent, p.text.ink.right * advance), outlined && p.text.can_join_next,
                       outlined && p.text.can_join_previous, outlined});
        space_before.push_back(pending);
        pending = Space{};
    }
    return ink;
}

// Gaps between consecutive ink, in sizes, and where the ink before each
// ends; a letter overlapping the one before it (kerning) has a negative gap.
// `met` tells, for each gap, whether the outlines on either side of it meet,
// flush, where the letter after it may join the one before (see
// `word_breaks`).
// Outlines close gaps that advances leave open in two ways. One reaching
// past the whole of the letter beside it (Naskh's yeh barree, under the
// letters before it) closes the gaps it spans. Two neighbours whose outlines
// touch are joined, when their letters can join: a tail of reh or waw (which
// join no letter after them) may reach under the next word, across the
// word space.
std::vector<double> gaps_of(const std::vector<Ink>& ink, std::vector<double>& end_before, std::vector<bool>& met) {
    std::vector<double> gaps;
    if (ink.empty()) return gaps;
    gaps.reserve(ink.size());
    end_before.reserve(ink.size());
    met.reserve(ink.size());
    // reach_back[k]: how far left the outlines after ink k reach.
    std::vector<double> reach_back(ink.size(), std::numeric_limits<double>::infinity());
    for (std::size_t k = ink.size() - 1; k-- > 0;) reach_back[k] = std::min(reach_back[k + 1], ink[k + 1].reach0);
    double end = ink.front().x1;
    double reach = -std::numeric_limits<double>::infinity();  // of the outlines before ink k - 1
    for (std::size_t k = 1; k < ink.size(); ++k) {
        const double size = std::max(ink[k].size, ink[k - 1].size);
        const double from = std::max(end, reach), to = std::min(ink[k].x0, reach_back[k]);
        const double outlines_apart = std::min(to, ink[k].reach0) - std::max(from, ink[k - 1].reach1);
        const bool touch = ink[k].joins_left && ink[k - 1].joins_right && outlines_apart <= kOutlinesTouch * size;
        met.push_back(ink[k].outlined && ink[k - 1].joins_right && std::fabs(outlines_apart) <= kOutlinesTouch * size);
        const double apart = touch ? std::min(to - from, outlines_apart) : to - from;
        gaps.push_back(size > 0 ? apart / size : 0.0);
        end_before.push_back(end);
        if (!std::isnan(ink[k].x1)) end = std::isnan(end) ? ink[k].x1 : std::max(end, ink[k].x1);
        if (!std::isnan(ink[k - 1].reach1)) reach = std::max(reach, ink[k - 1].reach1);
    }
    return gaps;
}

// The gaps between two letters that do not join across: the ones that
// can say how letters and words are spaced. Dot leaders and spaced digits
// say nothing about it, stretched joined words something else.
std::vector<double> letter_gaps(std::span<const Placed> glyphs, const std::vector<Ink>& ink,
                                const std::vector<double>& gaps) {
    std::vector<double> out;
    out.reserve(gaps.size());
    for (std::size_t k = 1; k < ink.size(); ++k) {
        const Placed& l = glyphs[ink[k - 1].glyph];
        const Placed& r = glyphs[ink[k].glyph];
        if (l.text.letter && r.text.letter && !bridged(l, r) && !std::isnan(gaps[k - 1])) out.push_back(gaps[k - 1]);
    }
    return out;
}

// The spacing the line's letters share (letter-spaced headings), 0 for
// most lines. Joined scripts are stretched by kashida, never spaced, and
// their unjoined letters (after alef, dal, reh, waw) end words as often as
// not, so only the other letters speak of it.
double letter_spacing(std::span<const Placed> glyphs, const std::vector<Ink>& ink, const std::vector<double>& all) {
    std::vector<double> gaps;
    gaps.reserve(all.size());
    for (std::size_t k = 1; k < ink.size(); ++k) {
        const Placed& l = glyphs[ink[k - 1].glyph];
        const Placed& r = glyphs[ink[k].glyph];
        if (l.text.letter && r.text.letter && !l.text.strong_rtl && !r.text.strong_rtl && !std::isnan(all[k - 1]))
            gaps.push_back(all[k - 1]);
    }
    if (gaps.size() < kGapsToLearn) return 0;
    auto at = gaps.begin() + static_cast<std::ptrdiff_t>(kLetterGapQuantile * static_cast<double>(gaps.size()));
    std::nth_element(gaps.begin(), at, gaps.end());
    return std::max(0.0, *at);
}

// The word gap of a justified or evenly set line: justification stretches
// every word gap of a line alike (TeX's glue, a word-spacing operator, a
// producer placing words one by one), while kerning leaves gaps of all
// widths. The most common gap among those a word gap can have, when at
// least two gaps share it.
std::optional<double> even_word_gap(std::vector<double> gaps) {
    std::erase_if(gaps, [](double g) { return !(g >= kMinWordGap && g <= kMaxWordGap); });
    std::sort(gaps.begin(), gaps.end());
    std::size_t best = 0, best_count = 0;
    for (std::size_t i = 0, j = 0; i < gaps.size(); ++i) {
        j = std::max(j, i);
        while (j < gaps.size() && gaps[j] - gaps[i] <= kSameGap + kSameGapShare * gaps[i]) ++j;
        if (j - i >= best_count) {  // a tie goes to the wider gap
            best = i;
            best_count = j - i;
        }
    }
    if (best_count < kEvenGaps) return std::nullopt;
    return gaps[best + best_count / 2];
}

// TeX stretches each font's spaces by that font's own glue: a line quoting
// a Latin phrase beside Arabic in a font with wide spaces has a word gap for
// each. Where a line has more than one font, each font's gaps are judged by
// its own even gap, or, where it shows none, by the line's threshold as long
// as that fits a usual word space. A gap between two fonts is judged by the
// lower of their own thresholds where both have one, else by the line's.
// Empty for a line of one font.
struct FontThreshold {
    std::string_view font;
    double threshold;
    bool own = false;  // from the font's own even gap
};

std::vector<FontThreshold> font_thresholds(std::span<const Placed> glyphs, const std::vector<Ink>& ink,
                                           const std::vector<double>& gaps, double spacing, double line) {
    std::vector<FontThreshold> out;
    for (const Ink& i : ink) {
        const std::string& font = glyphs[i.glyph].glyph.font;
        if (std::none_of(out.begin(), out.end(), [&](const FontThreshold& f) { return f.font == font; })) {
            if (out.size() == kMostFontsJudged) return {};
            out.push_back({font, std::min(line, kEvenGapShare * kUsualWordGap)});
        }
    }
    if (out.size() < 2) return {};
    for (FontThreshold& f : out) {
        std::vector<double> own;
        for (std::size_t k = 1; k < ink.size(); ++k) {
            const Placed& l = glyphs[ink[k - 1].glyph];
            const Placed& r = glyphs[ink[k].glyph];
            if (l.glyph.font == f.font && r.glyph.font == f.font && l.text.letter && r.text.letter &&
                !bridged(l, r) && !std::isnan(gaps[k - 1]))
                own.push_back(gaps[k - 1]);
        }
        if (const auto even = even_word_gap(std::move(own)); even && *even > spacing + kWordGapOverLetters) {
            f.threshold = std::max(kMinWordGap, kEvenGapShare * *even);
            f.own = true;
        }
    }
    return out;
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

// The glyph a word starts with after the gap before ink k: a letter without
// an advance standing past the middle of the gap (Noto Naskh paints the
// alef of lam-alef so, just before the lam) belongs to the word after it.
// Diacritics go with their letters wherever they stand.
std::size_t first_after_gap(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                            std::span<const double> position, const std::vector<bool>& dropped,
                            const std::vector<Ink>& ink, double gap_start, std::size_t k) {
    const double middle = (gap_start + ink[k].x0) / 2;
    for (std::size_t at = ink[k - 1].at + 1; at < ink[k].at; ++at) {
        const Placed& p = glyphs[order[at]];
        if (!dropped[order[at]] && !p.text.white && !p.text.textless && !p.text.mark && position[order[at]] >= middle)
            return order[at];
    }
    return ink[k].glyph;
}

// The threshold of a gap between two fonts' letters: each font's own where
// the line has them (see `font_thresholds`), else the line's.
double threshold_between(const std::vector<FontThreshold>& by_font, std::string_view left, std::string_view right,
                         double line) {
    if (by_font.empty()) return line;
    const auto of = [&](std::string_view font) {
        return std::find_if(by_font.begin(), by_font.end(), [&](const FontThreshold& f) { return f.font == font; });
    };
    const auto l = of(left), r = of(right);
    if (l == by_font.end() || r == by_font.end()) return line;
    if (l == r) return l->threshold;
    return l->own && r->own ? std::min(l->threshold, r->threshold) : line;
}

// A right-to-left letter and a left-to-right one are shaped in runs of
// their own, never kerned together: an unpainted gap between them parts
// words as in a line that paints no spaces.
bool across_directions(const GlyphText& l, const GlyphText& r) {
    const auto rtl_only = [](const GlyphText& t) { return t.strong_rtl > 0 && t.strong_ltr == 0; };
    const auto ltr_only = [](const GlyphText& t) { return t.strong_ltr > 0 && t.strong_rtl == 0; };
    return (rtl_only(l) && ltr_only(r)) || (ltr_only(l) && rtl_only(r));
}

// Whether the space painted before ink k stands open between its letters.
bool painted_space_opens(const std::vector<Ink>& ink, const std::vector<Space>& space_before,
                         const std::vector<double>& end_before, std::size_t k) {
    const Space& space = space_before[k];
    if (space.advance <= 0) return false;
    // A producer that set the letters flush, by their widths, painted the
    // space over them (a zero-width non-joiner drawn with a space glyph, a
    // trailing space laid on a letter).
    const double flush = kFlush * std::max(ink[k].size, ink[k - 1].size);
    if (std::fabs(ink[k].x0 - end_before[k - 1]) <= flush) return false;
    // Otherwise the space starts where the pen stood after the letter
    // before it, whose width in the font shaping may have cut short;
    // unless it starts at that letter's very origin, painted over it.
    const Ink& before = ink[k - 1];
    const bool pen_moved = space.start >= before.x0 + kPenMoved * (before.x1 - before.x0);
    const double pen = pen_moved ? std::min(end_before[k - 1], space.start) : end_before[k - 1];
    return ink[k].x0 - pen >= kPaintedSpaceOpen * space.advance;
}

}  // namespace

std::optional<bool> spaces_painted(std::span<const Placed> glyphs) {
    // Glyphs are in painting order: a space's letters are painted right
    // before and after it, whichever way the producer paints.
    std::size_t open = 0, shut = 0, letters = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Placed& s = glyphs[i];
        letters += s.text.letter;
        if (!s.text.white || s.text.from_actual || !has_advance(s.glyph)) continue;
        if (i == 0 || i + 1 == glyphs.size()) continue;
        if (auto opens = space_opens(glyphs[i - 1], s, glyphs[i + 1])) ++(*opens ? open : shut);
    }
    // A page of text without a single space glyph between letters parts
    // its words by positioning alone, as TeX does.
    if (open + shut == 0 && letters >= kLettersWithoutSpaces) return false;
    if (open + shut < kSpacesToJudge) return std::nullopt;
    return open >= shut;
}

std::vector<bool> word_breaks(std::span<const Placed> glyphs, std::span<const std::size_t> order,
                              std::span<const double> position, const std::vector<bool>& dropped,
                              const PageHabits& habits) {
    std::vector<bool> breaks(glyphs.size(), false);
    std::vector<Space> space_before;
    const std::vector<Ink> ink = ink_of(glyphs, order, dropped, space_before);
    std::vector<double> end_before;
    std::vector<bool> met;
    const std::vector<double> gaps = gaps_of(ink, end_before, met);
    if (gaps.empty()) return breaks;
    auto across = [&](std::size_t k) { return bridged(glyphs[ink[k - 1].glyph], glyphs[ink[k].glyph]); };
    auto space_opens = [&](std::size_t k) { return painted_space_opens(ink, space_before, end_before, k); };
    // Whether this line parts its words with painted spaces: a space
    // standing open between letters that do not join across it.
    bool line_paints = false;
    for (std::size_t k = 1; k < ink.size() && !line_paints; ++k) line_paints = space_opens(k) && !across(k);

    const std::vector<double> between_letters = letter_gaps(glyphs, ink, gaps);
    const double spacing = letter_spacing(glyphs, ink, gaps);
    const double unpainted = std::max(kMinWordGap, spacing + kWordGapOverLetters);
    double threshold = unpainted;
    const auto even = line_paints ? std::nullopt : even_word_gap(between_letters);
    const bool learned = even && *even > spacing + kWordGapOverLetters;
    if (learned) {
        threshold = std::max(kMinWordGap, kEvenGapShare * *even);
    } else if (line_paints || habits.paints_spaces.value_or(false)) {
        // Where the producer paints its spaces, an unpainted gap is kerning
        // or a cell boundary.
        threshold = std::max(threshold, kGapInSpacedLine);
    }
    const std::vector<FontThreshold> by_font =
        even ? font_thresholds(glyphs, ink, gaps, spacing, threshold) : std::vector<FontThreshold>{};
    // A line too short to show its word gap judges by the smallest one; a
    // letter that joins no letter after it (reh, waw) may stand that far
    // from the next letter of its word, which the font kerned away from its
    // tail until their outlines meet, flush (Amiri). A word space short
    // enough to be taken for such a kern leaves room between outlines.
    auto kerned_from_tail = [&](std::size_t k) {
        return !learned && met[k - 1] && space_before[k].advance <= 0 && gaps[k - 1] <= kEvenGapShare * kUsualWordGap;
    };
    for (std::size_t k = 1; k < ink.size(); ++k) {
        const Placed& left = glyphs[ink[k - 1].glyph];
        const Placed& right = glyphs[ink[k].glyph];
        double at = threshold_between(by_font, left.glyph.font, right.glyph.font, threshold);
        if (across_directions(left.text, right.text)) at = std::min(at, unpainted);
        const bool open = (gaps[k - 1] > at && !kerned_from_tail(k)) || space_opens(k);
        if (open && !across(k))
            breaks[first_after_gap(glyphs, order, position, dropped, ink, end_before[k - 1], k)] = true;
    }
    return breaks;
}

std::vector<bool> overprinted(std::span<const Placed> glyphs, std::span<const std::size_t> order) {
    // Compared where they were painted, not where anchoring moved them: two
    // marks anchored on one letter are no copies of each other.
    std::vector<bool> copy(glyphs.size(), false);
    auto same = [](const Placed& a, const Placed& b) {
        return a.glyph.code == b.glyph.code && a.glyph.font == b.glyph.font && a.text.text == b.text.text &&
               a.glyph.rotation == b.glyph.rotation;
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Placed& g = glyphs[order[k]];
        // Letters without an advance all stand at one place (a font with no
        // widths): their place says nothing about copies.
        if (!has_advance(g.glyph) && !g.text.mark) continue;
        const double near = kOverprint * g.glyph.size;
        for (std::size_t j = k; j-- > 0;) {
            const Placed& h = glyphs[order[j]];
            if (!(g.run_x - h.run_x <= near)) break;
            if (copy[order[j]] || !same(g, h)) continue;
            if (std::fabs(h.glyph.x - g.glyph.x) <= near && std::fabs(h.glyph.y - g.glyph.y) <= near) {
                copy[order[k]] = true;
                break;
            }
        }
    }
    return copy;
}

}  // namespace inkra
