#include "layout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace inkra {

namespace {

// Cutting stops below this many levels, so a degenerate page cannot exhaust
// the stack.
constexpr unsigned kMaxDepth = 23;
// A block this many sizes tall is split into columns at a channel of the
// second share of a size, running its whole height: word gaps never line
// up that far, and LaTeX's default columns stand 10 pt apart in 12 pt
// text. A shorter block needs the third.
constexpr double kTallBlock = 8;
// Columns of running text (see `parts_text_columns`) split at that channel
// when they are this many sizes tall: three lines.
constexpr double kShortColumns = 3;
constexpr double kTallBlockGutter = 0.6;
constexpr double kShortBlockGutter = 1.5;

// A channel through evenly spaced words is no column gutter: a justified
// line spread over its measure (a short line forced to full width, kashida
// justification) has word gaps as wide as a gutter, and they may line up
// with the next line's. Glyph boxes whose lower edges lie within a fifth of
// a size stand on one row; gaps under a tenth of a size are letter spacing;
// justified word gaps are equal to a tenth, and a row whose gap at the
// channel has two such twins is spaced evenly through it.
constexpr double kRowTolerance = 0.2;
constexpr double kLetterGap = 0.1;
constexpr double kEvenGapTolerance = 0.1;
constexpr std::size_t kEvenGapTwins = 2;

// Key whose signed integer order is the IEEE 754 total order of doubles
// (-NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN).
std::int64_t total_order_key(double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

struct Interval {
    double lo, hi;
};

Interval interval_of(const Item& it, Axis axis) {
    return axis == Axis::X ? Interval{it.x0, it.x1} : Interval{it.y0, it.y1};
}

}  // namespace

double median_size(std::span<const Item> items, std::span<const std::size_t> set) {
    if (set.empty()) return 1.0;
    std::vector<double> sizes;
    sizes.reserve(set.size());
    for (auto i : set) sizes.push_back(items[i].size);
    // Elements equal under the total order are bit-identical, so selecting
    // the middle gives the same value as sorting the whole list.
    auto mid = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
    std::nth_element(sizes.begin(), mid, sizes.end(), total_less);
    double m = *mid;
    return m > 0 ? m : 10.0;  // also catches NaN
}

namespace {

// The set stably sorted by each item's lower edge along `axis`.
ItemSet by_lower_edge(std::span<const Item> items, std::span<const std::size_t> set, Axis axis) {
    ItemSet out(set.begin(), set.end());
    std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
        return total_less(interval_of(items[a], axis).lo, interval_of(items[b], axis).lo);
    });
    return out;
}

// widest_gap over a set already in `by_lower_edge` order.
std::optional<Gap> widest_gap_in_order(std::span<const Item> items, std::span<const std::size_t> ordered, Axis axis,
                                       double min_side) {
    if (ordered.size() < 2) return std::nullopt;
    const double start = interval_of(items[ordered.front()], axis).lo;
    double far = -std::numeric_limits<double>::infinity();
    for (auto i : ordered) far = std::fmax(far, interval_of(items[i], axis).hi);  // fmax passes NaN over
    double end = interval_of(items[ordered.front()], axis).hi;

    std::optional<Gap> best;
    for (std::size_t k = 1; k < ordered.size(); ++k) {
        const Interval v = interval_of(items[ordered[k]], axis);
        const double gap = v.lo - end;
        if (end - start >= min_side && gap > 0 && far - v.lo >= min_side) {
            if (!best || gap > best->width) best = Gap{gap, end};
        }
        end = std::fmax(end, v.hi);
    }
    return best;
}

// A set and the same indices in `by_lower_edge` order on each axis. A part
// of the set keeps both orders by filtering them, so the page is sorted
// once rather than at every level of the cut.
struct SortedSet {
    ItemSet set, by_x, by_y;
};

template <class Pred>
std::pair<ItemSet, ItemSet> split_list(const ItemSet& list, Pred near) {
    std::pair<ItemSet, ItemSet> out;
    for (auto i : list) (near(i) ? out.first : out.second).push_back(i);
    return out;
}

// Whether the row's gap around the channel [start, end] has kEvenGapTwins
// equal gaps elsewhere in the row; absent when no gap of the row holds it.
std::optional<bool> row_gap_is_even(std::span<const Item> items, std::span<const std::size_t> row, double start,
                                    double end, double size) {
    std::vector<std::pair<double, double>> ink;
    ink.reserve(row.size());
    for (auto i : row) ink.emplace_back(items[i].x0, items[i].x1);
    std::sort(ink.begin(), ink.end());
    std::vector<double> gaps;
    std::optional<double> at_channel;
    double reach = ink.front().second;
    for (std::size_t k = 1; k < ink.size(); ++k) {
        const double gap = ink[k].first - reach;
        if (gap > kLetterGap * size) {
            if (reach <= start && ink[k].first >= end) at_channel = gap;
            else gaps.push_back(gap);
        }
        reach = std::fmax(reach, ink[k].second);
    }
    if (!at_channel) return std::nullopt;
    const auto twins = std::count_if(gaps.begin(), gaps.end(), [&](double g) {
        return std::fabs(g - *at_channel) <= kEvenGapTolerance * *at_channel;
    });
    return static_cast<std::size_t>(twins) >= kEvenGapTwins;
}

// Calls `row` with each row of `by_y` (items whose lower edges lie within
// kRowTolerance sizes of the row's lowest), bottom first.
template <class Row>
void for_each_row(std::span<const Item> items, std::span<const std::size_t> by_y, double size, Row row) {
    for (std::size_t first = 0; first < by_y.size();) {
        const double floor = items[by_y[first]].y0;
        std::size_t last = first + 1;
        while (last < by_y.size() && items[by_y[last]].y0 - floor <= kRowTolerance * size) ++last;
        row(by_y.subspan(first, last - first));
        first = last;
    }
}

// Whether most rows the channel crosses are spaced evenly through it.
bool channel_splits_words(std::span<const Item> items, std::span<const std::size_t> by_y, const Gap& channel,
                          double size) {
    std::size_t crossing = 0, even = 0;
    for_each_row(items, by_y, size, [&](std::span<const std::size_t> row) {
        if (auto verdict = row_gap_is_even(items, row, channel.start, channel.start + channel.width, size)) {
            ++crossing;
            even += *verdict ? 1 : 0;
        }
    });
    return crossing > 0 && 2 * even > crossing;
}

double height_of(std::span<const Item> items, std::span<const std::size_t> set) {
    double top = -std::numeric_limits<double>::infinity(), bottom = std::numeric_limits<double>::infinity();
    for (auto i : set) {
        top = std::fmax(top, items[i].y1);
        bottom = std::fmin(bottom, items[i].y0);
    }
    return top - bottom;
}

// Columns of running text are at least this many sizes wide (narrower
// parts beside a channel are a table's cells, or a listing's code and
// comments, read across), and their lines fill their column (justified) or
// most of it: on average the second share of its width, where a list of
// labels or values leaves much of it empty. Each holds this many lines at
// least.
constexpr double kTextColumn = 12;
constexpr double kTextFill = 0.6;
constexpr std::size_t kTextColumnRows = 3;

// The rows of `by_y` with text in [from, to], and the mean share of it
// they span there.
struct Fill {
    std::size_t rows = 0;
    double share = 0;
};

Fill row_fill(std::span<const Item> items, std::span<const std::size_t> by_y, double from, double to, double size) {
    double sum = 0;
    std::size_t rows = 0;
    for_each_row(items, by_y, size, [&](std::span<const std::size_t> row) {
        double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
        for (auto i : row) {
            const Item& it = items[i];
            if (it.x1 <= from || it.x0 >= to) continue;
            lo = std::fmin(lo, std::fmax(it.x0, from));
            hi = std::fmax(hi, std::fmin(it.x1, to));
        }
        if (hi > lo) {
            sum += (hi - lo) / (to - from);
            ++rows;
        }
    });
    return {rows, rows ? sum / static_cast<double>(rows) : 0.0};
}

// Whether the channel, running the whole height of a block `height` tall,
// parts two columns of running text there: a block of at least
// kShortColumns sizes, as wide a channel as a tall block needs, no river of
// justified word gaps, and each side a text column.
bool parts_text_columns(std::span<const Item> items, std::span<const std::size_t> by_x,
                        std::span<const std::size_t> by_y, const Gap& channel, double height, double m) {
    if (!(height >= kShortColumns * m && channel.width >= kTallBlockGutter * m)) return false;
    double left = std::numeric_limits<double>::infinity(), right = -std::numeric_limits<double>::infinity();
    for (auto i : by_x) {
        left = std::fmin(left, items[i].x0);
        right = std::fmax(right, items[i].x1);
    }
    if (!(channel.start - left >= kTextColumn * m && right - (channel.start + channel.width) >= kTextColumn * m))
        return false;
    const double mid = channel.start + channel.width / 2;
    const Fill near = row_fill(items, by_y, left, mid, m), far = row_fill(items, by_y, mid, right, m);
    return near.rows >= kTextColumnRows && far.rows >= kTextColumnRows && near.share >= kTextFill &&
           far.share >= kTextFill && !channel_splits_words(items, by_y, channel, m);
}

// A block that neither a full-height channel nor a band gap of a size
// splits may still be a spanning element (a table, a heading) set closer
// than a size above or below text in columns: the band gap between them is
// taken when the part beyond it is a block of text columns.
bool band_frees_columns(std::span<const Item> items, const SortedSet& s, const Gap& row, double m) {
    auto is_near = [&](std::size_t i) { return items[i].y1 <= row.start; };
    for (const bool near : {true, false}) {
        ItemSet by_x, by_y;
        for (auto i : s.by_x)
            if (is_near(i) == near) by_x.push_back(i);
        for (auto i : s.by_y)
            if (is_near(i) == near) by_y.push_back(i);
        // Each side of a column channel spans at least five type sizes.
        const std::optional<Gap> channel = widest_gap_in_order(items, by_x, Axis::X, 5 * m);
        if (channel && parts_text_columns(items, by_x, by_y, *channel, height_of(items, by_y), m)) return true;
    }
    return false;
}

void cut_sorted(std::span<const Item> items, SortedSet s, bool right_to_left, unsigned depth,
                std::vector<ItemSet>& output) {
    ItemSet& set = s.set;
    if (depth > kMaxDepth || set.size() <= 3) {
        output.push_back(std::move(set));
        return;
    }

    const double m = median_size(items, set);
    const double height = height_of(items, set);

    // Each side of a column channel must span at least five type sizes.
    std::optional<Gap> column;
    if (height >= 1.8 * m) column = widest_gap_in_order(items, s.by_x, Axis::X, 5 * m);
    const std::optional<Gap> row = widest_gap_in_order(items, s.by_y, Axis::Y, 0);

    // Short blocks need a wider channel before they are split into columns.
    const double column_threshold = height < kTallBlock * m ? kShortBlockGutter * m : kTallBlockGutter * m;

    enum class Split { None, Columns, Bands } split = Split::None;
    if (column) {
        if (column->width >= column_threshold && (!row || column->width > row->width))
            split = Split::Columns;
        else if (row && row->width >= m)
            split = Split::Bands;
        else if (column->width >= column_threshold)
            split = Split::Columns;
    } else if (row && row->width >= m) {
        split = Split::Bands;
    }
    if (split == Split::Columns && channel_splits_words(items, s.by_y, *column, m))
        split = row && row->width >= m ? Split::Bands : Split::None;
    // A short block of text columns splits at a tall block's channel.
    if (split == Split::None && column && parts_text_columns(items, s.by_x, s.by_y, *column, height, m))
        split = Split::Columns;
    if (split == Split::None && row && row->width > 0 && band_frees_columns(items, s, *row, m)) split = Split::Bands;
    if (split == Split::None) {
        output.push_back(std::move(set));
        return;
    }

    const bool columns = split == Split::Columns;
    const double position = columns ? column->start : row->start;
    auto is_near = [&](std::size_t i) { return (columns ? items[i].x1 : items[i].y1) <= position; };
    auto [near_set, far_set] = split_list(set, is_near);
    if (near_set.empty() || far_set.empty()) {
        output.push_back(std::move(set));
        return;
    }
    auto [near_x, far_x] = split_list(s.by_x, is_near);
    auto [near_y, far_y] = split_list(s.by_y, is_near);
    s = {};
    SortedSet near{std::move(near_set), std::move(near_x), std::move(near_y)};
    SortedSet far{std::move(far_set), std::move(far_x), std::move(far_y)};

    // Upper band first; columns right to left on right-to-left pages.
    if (!columns || right_to_left) {
        cut_sorted(items, std::move(far), right_to_left, depth + 1, output);
        cut_sorted(items, std::move(near), right_to_left, depth + 1, output);
    } else {
        cut_sorted(items, std::move(near), right_to_left, depth + 1, output);
        cut_sorted(items, std::move(far), right_to_left, depth + 1, output);
    }
}

}  // namespace

std::optional<Gap> widest_gap(std::span<const Item> items, std::span<const std::size_t> set, Axis axis,
                              double min_side) {
    if (set.size() < 2) return std::nullopt;
    return widest_gap_in_order(items, by_lower_edge(items, set, axis), axis, min_side);
}

void cut(std::span<const Item> items, ItemSet set, bool right_to_left, unsigned depth, std::vector<ItemSet>& output) {
    ItemSet by_x = by_lower_edge(items, set, Axis::X);
    ItemSet by_y = by_lower_edge(items, set, Axis::Y);
    cut_sorted(items, SortedSet{std::move(set), std::move(by_x), std::move(by_y)}, right_to_left, depth, output);
}

std::vector<ItemSet> segment(std::span<const Item> items, bool right_to_left) {
    std::vector<ItemSet> output;
    ItemSet all(items.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    if (all.empty()) return output;
    cut(items, std::move(all), right_to_left, 0, output);
    return output;
}

}  // namespace inkra
