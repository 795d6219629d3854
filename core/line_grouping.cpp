// Glyphs into lines. Letters group by baseline; diacritics, whose origins
// fonts put well above or below the baseline, never open a line of their
// own and join the line whose letters they lie over.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <unicode/uchar.h>

#include "arabic.hpp"
#include "unicode.hpp"

namespace inkra {
namespace {

// Two glyphs of one size share a line when their baselines are this many
// sizes apart at most, with a floor in points for tiny text.
constexpr double kBaselineTolerance = 0.3;
constexpr double kBaselineFloor = 0.5;
// A smaller glyph raised above a line's letters by up to this share of
// their size is a superscript of that line (footnote markers, ordinals);
// lowered by up to the second share, a subscript.
constexpr double kSuperscriptRise = 0.5;
constexpr double kSubscriptDrop = 0.35;
// Smaller means at most this share of the other glyph's size.
constexpr double kSmaller = 0.9;
// A line's glyphs occupy this band around their baseline, in sizes: a
// quarter below it, three quarters above.
constexpr double kBelowBaseline = 0.25;
constexpr double kAboveBaseline = 0.75;
// A diacritic joins a line only if it lies within this many sizes of the
// line's band, and over (or this close beside) one of its letters.
constexpr double kMarkReach = 1.0;
constexpr double kMarkBeside = 0.5;

bool opens_line(const Placed& p) {
    // Diacritics and other glyphs without an advance follow a line.
    return has_advance(p.glyph) && !(p.text.read && p.text.mark);
}

// Whether glyph `g` (lower or level in the sort) belongs with the anchor.
bool joins(const Placed& anchor, const Placed& g) {
    if (g.glyph.rotation != anchor.glyph.rotation) return false;
    const double drop = anchor.run_y - g.run_y;  // >= 0 by the sort, NaN aside
    const double tolerance = std::max(kBaselineTolerance * g.glyph.size, kBaselineFloor);
    if (std::fabs(drop) <= tolerance) return true;
    // A small raised anchor (a superscript that sorted first) and the
    // letters of its line below it; or a small lowered glyph under them.
    if (anchor.glyph.size <= kSmaller * g.glyph.size && drop <= kSuperscriptRise * g.glyph.size) return true;
    if (g.glyph.size <= kSmaller * anchor.glyph.size && drop <= kSubscriptDrop * anchor.glyph.size) return true;
    return false;
}

struct LineExtent {
    double lo = std::numeric_limits<double>::infinity();   // run_x
    double hi = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();  // run_y band
    double top = -std::numeric_limits<double>::infinity();
    double size = 0;
    std::uint8_t rotation = 0;
};

void extend(LineExtent& e, const Placed& p) {
    const double s = p.glyph.size;
    e.lo = std::fmin(e.lo, p.run_x);
    e.hi = std::fmax(e.hi, p.run_x + p.extent);
    e.bottom = std::fmin(e.bottom, p.run_y - kBelowBaseline * s);
    e.top = std::fmax(e.top, p.run_y + kAboveBaseline * s);
    e.size = std::fmax(e.size, s);
    e.rotation = p.glyph.rotation;
}

// Whether a letter of the line lies under the diacritic at x.
bool over_a_letter(const Line& line, double x, double size) {
    for (const Placed& p : line) {
        const double beside = kMarkBeside * std::max(size, p.glyph.size);
        if (x >= p.run_x - beside && x <= p.run_x + p.extent + beside) return true;
    }
    return false;
}

// The line a follower joins: among the lines near it whose letters lie
// under it, the one whose band is closest; or none. `anchor_y` is each
// line's anchor height, descending.
std::size_t host_line(const std::vector<Line>& lines, const std::vector<LineExtent>& extents,
                      const std::vector<double>& anchor_y, const Placed& m) {
    const double s = m.glyph.size;
    const double window = (kMarkReach + 1) * s;  // reach plus a band
    std::size_t best = lines.size();
    double best_distance = std::numeric_limits<double>::infinity();
    auto first = std::partition_point(anchor_y.begin(), anchor_y.end(),
                                      [&](double y) { return y > m.run_y + window; });
    for (auto it = first; it != anchor_y.end() && *it >= m.run_y - window; ++it) {
        const std::size_t i = static_cast<std::size_t>(it - anchor_y.begin());
        const LineExtent& e = extents[i];
        if (e.rotation != m.glyph.rotation) continue;
        if (m.run_x < e.lo - kMarkBeside * s || m.run_x > e.hi + kMarkBeside * s) continue;
        const double distance = std::max({0.0, e.bottom - m.run_y, m.run_y - e.top});
        if (distance > kMarkReach * s || distance >= best_distance) continue;
        if (!over_a_letter(lines[i], m.run_x, s)) continue;
        best = i;
        best_distance = distance;
    }
    return best;
}

// Nastaliq steps each word down towards its end, by up to about an em:
// a line's raised and lowered letters group as lines of their own, a few
// letters here and there along the line they belong to. A right-to-left
// fragment within this many sizes of a longer line that has right-to-left
// letters (it may quote Latin), inside its extent, whose letters cover at
// most the second share of its own extent (a line of text, its word spaces
// aside, covers all of it), is part of that line. Lines of text are never
// set that close.
constexpr double kStepReach = 1.0;
constexpr double kStrewnCover = 0.65;
// ... and whose letters stand at most this many together, closer than the
// second share of a size (a word space is wider).
constexpr std::size_t kMostRaisedTogether = 4;
constexpr double kTogether = 0.25;

bool has_right_to_left(const Line& line) {
    return std::any_of(line.begin(), line.end(), [](const Placed& p) { return p.text.strong_rtl > 0; });
}

bool all_right_to_left(const Line& line) {
    return has_right_to_left(line) &&
           std::all_of(line.begin(), line.end(), [](const Placed& p) { return p.text.strong_ltr == 0; });
}

// Whether the line's letters stand together at most a few at a time:
// Nastaliq raises a word's first letters, never a word, while two columns'
// lines side by side still hold whole words.
bool few_letters_together(const Line& line, double size) {
    std::vector<std::pair<double, double>> spans;
    spans.reserve(line.size());
    for (const Placed& p : line) spans.emplace_back(p.run_x, p.run_x + p.extent);
    std::sort(spans.begin(), spans.end());
    std::size_t together = 1;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        together = spans[i].first - spans[i - 1].second < kTogether * size ? together + 1 : 1;
        if (together > kMostRaisedTogether) return false;
    }
    return true;
}

// The share of the line's extent that its glyphs' advances cover.
double cover(const Line& line, const LineExtent& e) {
    double advance = 0;
    for (const Placed& p : line) advance += p.extent;
    return e.hi > e.lo ? advance / (e.hi - e.lo) : 1.0;
}

bool fills_gaps_of(const Line& part, const LineExtent& pe, const Line& whole, const LineExtent& we) {
    if (pe.rotation != we.rotation || part.size() >= whole.size()) return false;
    if (std::fabs(part.front().run_y - whole.front().run_y) > kStepReach * we.size) return false;
    if (pe.lo < we.lo - kMarkBeside * we.size || pe.hi > we.hi + kMarkBeside * we.size) return false;
    const bool strewn = part.size() <= 2 || cover(part, pe) <= kStrewnCover;
    return strewn && few_letters_together(part, we.size) && all_right_to_left(part) && has_right_to_left(whole);
}

// A producer may lift a punctuation mark off its line (cairo raises a
// comma set in another font by half a size): a fragment of at most this
// many punctuation glyphs, each inside the band of a line's letters and
// beside one of them, belongs to that line.
constexpr std::size_t kMostLiftedPunctuation = 2;

bool punctuation_only(const Placed& p) {
    if (!p.text.read || p.text.textless || p.text.letter || p.text.white || p.text.mark) return false;
    const std::u32string cps = to_code_points(p.text.text);
    return !cps.empty() && std::all_of(cps.begin(), cps.end(), [](char32_t c) { return u_ispunct(static_cast<UChar32>(c)); });
}

bool punctuates(const Line& part, const LineExtent& pe, const Line& whole, const LineExtent& we) {
    if (pe.rotation != we.rotation || part.size() > kMostLiftedPunctuation || part.size() >= whole.size()) return false;
    return std::all_of(part.begin(), part.end(), [&](const Placed& p) {
        return punctuation_only(p) && p.run_y >= we.bottom && p.run_y <= we.top && over_a_letter(whole, p.run_x, p.glyph.size);
    });
}

// Folds each stepped fragment into the line whose gaps it fills, and each
// lifted punctuation mark into its line, looking only at the lines within
// reach of it (the lines are top first).
void join_steps(std::vector<Line>& lines, std::vector<LineExtent>& extents) {
    std::vector<bool> gone(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (gone[i]) continue;
        std::size_t best = lines.size();
        bool stepped = true;
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            for (std::size_t j : {i - std::min(i, step), i + step}) {
                if (j == i || j >= lines.size() || gone[j]) continue;
                if (fills_gaps_of(lines[i], extents[i], lines[j], extents[j]) &&
                    (best == lines.size() || lines[j].size() > lines[best].size()))
                    best = j;
            }
        }
        for (std::size_t j : {i - std::min(i, std::size_t{1}), i + 1}) {
            if (best != lines.size() || j == i || j >= lines.size() || gone[j]) continue;
            if (punctuates(lines[i], extents[i], lines[j], extents[j])) {
                best = j;
                stepped = false;
            }
        }
        if (best == lines.size()) continue;
        for (Placed& p : lines[i]) {
            extend(extents[best], p);
            p.stepped = stepped;
        }
        lines[best].insert(lines[best].end(), lines[i].begin(), lines[i].end());
        gone[i] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (gone[i]) continue;
        if (kept != i) {
            lines[kept] = std::move(lines[i]);
            extents[kept] = extents[i];
        }
        ++kept;
    }
    lines.resize(kept);
    extents.resize(kept);
}

}  // namespace

std::vector<Line> group_into_lines(std::span<const Placed> glyphs) {
    std::vector<Line> lines;
    if (glyphs.empty()) return lines;
    std::vector<std::size_t> order(glyphs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        auto ya = total_order_key(glyphs[a].run_y), yb = total_order_key(glyphs[b].run_y);
        if (ya != yb) return ya > yb;
        return total_less(glyphs[a].run_x, glyphs[b].run_x);
    });

    // Letters first. The anchor stays the line's first glyph, so that a
    // slowly drifting baseline cannot drag a line across its neighbours;
    // but a superscript that sorted first hands the anchor to the letters
    // of its line, and the anchor goes to the front: it gives the baseline.
    std::vector<std::size_t> followers;
    std::vector<LineExtent> extents;
    std::vector<std::size_t> anchors;  // per line, the anchor's index in it
    const Placed* anchor = nullptr;
    for (std::size_t i : order) {
        const Placed& g = glyphs[i];
        if (!opens_line(g)) {
            followers.push_back(i);
            continue;
        }
        if (!anchor || !joins(*anchor, g)) {
            lines.emplace_back();
            extents.emplace_back();
            anchors.push_back(0);
            anchor = &g;
        } else if (anchor->glyph.size <= kSmaller * g.glyph.size && anchor->run_y > g.run_y) {
            anchor = &g;
            anchors.back() = lines.back().size();
        }
        lines.back().push_back(g);
        extend(extents.back(), g);
    }
    for (std::size_t l = 0; l < lines.size(); ++l) {
        auto a = lines[l].begin() + static_cast<std::ptrdiff_t>(anchors[l]);
        std::rotate(lines[l].begin(), a, a + 1);
    }
    join_steps(lines, extents);

    // Then the followers, each appended to the line it sits on; those that
    // sit on none make lines of their own among themselves, as before,
    // placed by height.
    std::vector<double> anchor_y;
    anchor_y.reserve(lines.size());
    for (const Line& l : lines) anchor_y.push_back(l.front().run_y);
    std::vector<Placed> alone;
    for (std::size_t i : followers) {
        const std::size_t l = host_line(lines, extents, anchor_y, glyphs[i]);
        if (l < lines.size()) lines[l].push_back(glyphs[i]);
        else alone.push_back(glyphs[i]);
    }
    if (alone.empty()) return lines;
    std::vector<Line> extra;
    for (const Placed& g : alone) {
        if (extra.empty() || !joins(extra.back().front(), g)) extra.emplace_back();
        extra.back().push_back(g);
    }
    // Both lists are top first: merge them by their anchors' heights.
    std::vector<Line> merged;
    merged.reserve(lines.size() + extra.size());
    auto higher = [](const Line& a, const Line& b) { return total_less(b.front().run_y, a.front().run_y); };
    std::merge(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()),
               std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()), std::back_inserter(merged),
               higher);
    return merged;
}

double median_text_size(std::span<const Placed> glyphs) {
    if (glyphs.empty()) return 10.0;
    std::vector<double> sizes;
    sizes.reserve(glyphs.size());
    for (const auto& g : glyphs) sizes.push_back(g.glyph.size);
    auto mid = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
    std::nth_element(sizes.begin(), mid, sizes.end(), total_less);
    return *mid;
}

}  // namespace inkra
