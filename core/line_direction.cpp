// The base direction each line is read in. A line alone says little: an
// Arabic sentence quoting English may hold more Latin letters than Arabic
// ones, and an English line quoting one Arabic word is still English. So
// the direction is the paragraph's, decided from all its lines; a line
// made only of one script's letters keeps its own, unless it sits inside a
// paragraph of the other that it carries on (flush with that paragraph's
// start side); and the page's main direction breaks ties.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "arabic.hpp"

namespace inkra {
namespace {

// A line's edge lies on its block's edge within this many sizes.
constexpr double kFlushEdge = 1.0;
// A line's neighbourhood: this many lines up and down.
constexpr std::size_t kNeighbourReach = 2;

enum class Script : std::uint8_t { None, Rtl, Ltr, Mixed };

Script script_of(const LineDraft& d) {
    if (d.strong_rtl && d.strong_ltr) return Script::Mixed;
    if (d.strong_rtl) return Script::Rtl;
    if (d.strong_ltr) return Script::Ltr;
    return Script::None;
}

// The direction most strong letters of the lines around line i take (it
// among them or not), when they have a majority.
std::optional<bool> local_majority(std::span<const LineDraft> drafts, std::size_t i, bool with_itself) {
    std::size_t rtl = 0, ltr = 0;
    const std::size_t from = i >= kNeighbourReach ? i - kNeighbourReach : 0;
    const std::size_t to = std::min(drafts.size(), i + kNeighbourReach + 1);
    for (std::size_t k = from; k < to; ++k) {
        if (k == i && !with_itself) continue;
        rtl += drafts[k].strong_rtl;
        ltr += drafts[k].strong_ltr;
    }
    if (rtl == ltr) return std::nullopt;
    return rtl > ltr;
}

// The box of the lines around line i, itself left out.
Rect neighbourhood_box(std::span<const LineDraft> drafts, std::size_t i) {
    Rect box{std::numeric_limits<double>::infinity(), 0, -std::numeric_limits<double>::infinity(), 0};
    const std::size_t from = i >= kNeighbourReach ? i - kNeighbourReach : 0;
    const std::size_t to = std::min(drafts.size(), i + kNeighbourReach + 1);
    for (std::size_t k = from; k < to; ++k) {
        if (k == i) continue;
        box.x0 = std::fmin(box.x0, drafts[k].line.bbox.x0);
        box.x1 = std::fmax(box.x1, drafts[k].line.bbox.x1);
    }
    return box;
}

// A line holding both scripts. Read right to left, its first letter is its
// rightmost one; left to right, its leftmost. When just one reading begins
// with a letter of its own direction, that is the line's direction, unless
// the lines around say otherwise. When neither does, the producer set the
// line in a direction it was given, not one it found: the lines around say
// which (an Arabic heading naming an English table reads as the table
// below it). When both do, the letters of the neighbourhood decide, the
// line's own among them. Clause-closing punctuation at one end outweighs
// the lines around, unless they agree with a single fitting reading.
bool mixed_line_direction(std::span<const LineDraft> drafts, std::size_t i, bool fallback) {
    const bool rtl_fits = drafts[i].rightmost < 0;
    const bool ltr_fits = drafts[i].leftmost > 0;
    const auto others = local_majority(drafts, i, false);
    if (rtl_fits != ltr_fits && (!others || *others == rtl_fits)) return rtl_fits;
    // Otherwise a reading that would begin with the full stop or comma that
    // ends the line is no reading, whatever the lines around say: some
    // producers set each line in the direction of its own first letter,
    // inside a paragraph of the other.
    if (auto by_stops = stops_allow_right_to_left(drafts[i])) return *by_stops;
    if (!rtl_fits && !ltr_fits && others) return *others;
    const auto around = local_majority(drafts, i, true);
    return around ? *around : fallback;
}

}  // namespace

bool page_reads_right_to_left(std::span<const Placed> glyphs) {
    std::size_t rtl = 0, ltr = 0;
    for (const Placed& p : glyphs) {
        rtl += p.text.strong_rtl;
        ltr += p.text.strong_ltr;
    }
    return rtl > 0 && rtl >= ltr;
}

std::vector<bool> paragraph_directions(std::span<const LineDraft> drafts, bool page_rtl) {
    std::vector<bool> out(drafts.size(), page_rtl);
    if (drafts.empty()) return out;
    std::size_t rtl = 0, ltr = 0;
    std::vector<Script> scripts;
    for (const LineDraft& d : drafts) {
        rtl += d.strong_rtl;
        ltr += d.strong_ltr;
        scripts.push_back(script_of(d));
    }
    const bool block_rtl = rtl != ltr ? rtl > ltr : page_rtl;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const LineDraft& d = drafts[i];
        // A producer that paints in reading order has said it.
        if (d.painted_rtl) {
            out[i] = true;
            continue;
        }
        if (scripts[i] == Script::Mixed || scripts[i] == Script::None) {
            out[i] = mixed_line_direction(drafts, i, drafts.size() == 1 ? page_rtl : block_rtl);
            continue;
        }
        // A line of one script inside a paragraph of the other carries
        // that paragraph on when it starts where the lines around it start;
        // set on its own side, it is a paragraph of its own. A line flush
        // with both sides (justified) shows neither.
        const bool own = scripts[i] == Script::Rtl;
        const auto around = local_majority(drafts, i, false);
        if (!around || *around == own) {
            out[i] = own;
            continue;
        }
        const Rect box = neighbourhood_box(drafts, i);
        const double tolerance = kFlushEdge * std::max(d.line.size, 1.0);
        const bool flush_right = std::fabs(box.x1 - d.line.bbox.x1) <= tolerance;
        const bool flush_left = std::fabs(d.line.bbox.x0 - box.x0) <= tolerance;
        const bool starts_theirs = *around ? flush_right : flush_left;
        const bool starts_own = own ? flush_right : flush_left;
        out[i] = starts_theirs && !starts_own ? *around : own;
    }
    return out;
}

}  // namespace inkra
