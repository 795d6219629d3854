// The base direction each line is read in. A line alone says little: an
// Arabic sentence quoting English may hold more Latin letters than Arabic
// ones, and an English line quoting one Arabic word is still English. So
// the direction is the paragraph's, decided from all its lines; a line
// made only of one script's letters keeps its own, unless it sits inside a
// paragraph of the other that it carries on (flush with that paragraph's
// start side); and the page's main direction breaks ties.
#include <cmath>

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
    if (drafts.size() == 1) {
        out[0] = reads_right_to_left(drafts[0], page_rtl);
        return out;
    }
    std::size_t rtl = 0, ltr = 0;
    std::vector<Script> scripts;
    Rect block = drafts.front().line.bbox;
    for (const LineDraft& d : drafts) {
        rtl += d.strong_rtl;
        ltr += d.strong_ltr;
        scripts.push_back(script_of(d));
        block.x0 = std::fmin(block.x0, d.line.bbox.x0);
        block.x1 = std::fmax(block.x1, d.line.bbox.x1);
    }
    const bool block_rtl = rtl != ltr ? rtl > ltr : page_rtl;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const LineDraft& d = drafts[i];
        if (scripts[i] == Script::Mixed || scripts[i] == Script::None) {
            out[i] = local_majority(drafts, i, true).value_or(block_rtl);
            continue;
        }
        // A line of one script inside a paragraph of the other carries
        // that paragraph on when it starts where the paragraph's lines
        // start; set on its own side, it is a paragraph of its own.
        const bool own = scripts[i] == Script::Rtl;
        const auto around = local_majority(drafts, i, false);
        const double tolerance = kFlushEdge * std::max(d.line.size, 1.0);
        const bool flush_right = std::fabs(block.x1 - d.line.bbox.x1) <= tolerance;
        const bool flush_left = std::fabs(d.line.bbox.x0 - block.x0) <= tolerance;
        const bool carries_on = around && *around != own && (*around ? flush_right : flush_left);
        out[i] = carries_on ? *around : own;
    }
    return out;
}

}  // namespace inkra
