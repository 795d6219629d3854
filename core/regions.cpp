#include "regions.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "font.hpp"
#include "layout.hpp"
#include "words.hpp"

namespace inkra {
namespace {

// Below this share of its size a glyph's advance counts as none at all.
constexpr double kNoAdvance = 0.05;
// How far, in painting order, an overlay may lie from the glyph it covers.
constexpr std::size_t kHostWindow = 8;


// How a page reads its lines, beyond each block's own evidence.
struct PageReading {
    PageHabits habits;
    bool rtl = false;  // the page's main direction
};

// Lines drafted, waiting for their directions: those of one block (a
// region, a structure run, a cell) keep their glyphs for their words.
struct Drafts {
    std::vector<Line> lines;
    std::vector<LineDraft> drafts;
};

// The run-direction extent of a line's glyphs.
std::pair<double, double> extent_of(const Line& line) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Placed& p : line) {
        lo = std::fmin(lo, p.run_x);
        hi = std::fmax(hi, p.run_x + p.extent);
    }
    return {lo, hi};
}

// A structure element's lines top first, unless they stand in columns side
// by side, no line reaching across: a paragraph that flows from the foot of
// one column to the head of the next reads column by column (right to left
// on a right-to-left page), each from the top.
void order_by_column(std::vector<Line>& lines, bool rtl) {
    if (lines.size() < 2) return;
    std::vector<std::pair<double, double>> extents;
    std::vector<std::size_t> by_start(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        extents.push_back(extent_of(lines[i]));
        by_start[i] = i;
    }
    std::sort(by_start.begin(), by_start.end(),
              [&](std::size_t a, std::size_t b) { return total_less(extents[a].first, extents[b].first); });
    std::vector<std::size_t> column(lines.size());
    std::size_t columns = 0;
    double reach = -std::numeric_limits<double>::infinity();
    for (std::size_t i : by_start) {
        if (!(extents[i].first < reach)) ++columns;
        column[i] = columns - 1;
        reach = std::fmax(reach, extents[i].second);
    }
    if (columns < 2) return;
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rtl ? column[a] > column[b] : column[a] < column[b]; });
    std::vector<Line> sorted;
    sorted.reserve(lines.size());
    for (std::size_t i : order) sorted.push_back(std::move(lines[i]));
    lines = std::move(sorted);
}

void draft_lines(std::span<const Placed> glyphs, const FontMap& fonts, const PageReading& page, Drafts& into,
                 bool by_column = false) {
    std::vector<Line> lines = group_into_lines(glyphs);
    if (by_column) order_by_column(lines, page.rtl);
    for (Line& line : lines) {
        if (auto draft = draft_line(line, fonts, page.habits)) {
            into.drafts.push_back(std::move(*draft));
            into.lines.push_back(std::move(line));
        }
    }
}

// The blocks' lines, each read in the direction of the paragraph it
// belongs to. Paragraphs run across blocks (XY-cut makes a region of each
// line of a widely leaded paragraph), so directions are decided over the
// page's lines in reading order. Brackets are left as painted: the page
// decides about them once all its lines are built.
std::vector<std::vector<TextLine>> finish_blocks(std::vector<Drafts>& blocks, const FontMap& fonts,
                                                 const PageReading& page, Brackets brackets = Brackets::AsPainted) {
    std::vector<LineDraft> all;
    for (Drafts& b : blocks) std::move(b.drafts.begin(), b.drafts.end(), std::back_inserter(all));
    const std::vector<bool> rtl = paragraph_directions(all, page.rtl);
    std::vector<std::vector<TextLine>> out(blocks.size());
    std::size_t k = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (std::size_t i = 0; i < blocks[b].lines.size(); ++i, ++k) {
            const Reading reading{rtl[k], page.habits.paints_spaces == false, brackets};
            if (auto built = finish_line(std::move(all[k]), reading)) {
                built->words = line_words(blocks[b].lines[i], *built, fonts);
                out[b].push_back(std::move(*built));
            }
        }
    }
    return out;
}

// The words are the line's text split at its spaces: a bracket turned in
// the line is turned in its word. Turning keeps every byte offset (a
// bracket and its mirror are as long in UTF-8), so each word is cut again
// from where it stood.
void turn_word_brackets(TextLine& line) {
    std::size_t at = line.text.find_first_not_of(' ');
    for (Word& w : line.words) {
        at = line.text.find_first_not_of(' ', at);
        if (at == std::string::npos) return;
        w.text = line.text.substr(at, w.text.size());
        at += w.text.size();
    }
}

// A producer that maps a mirrored bracket glyph to its mirror character
// does so on every line: when more lines pair their brackets up only once
// those shown mirrored are turned back than pair them up as they stand,
// every line's are turned, even where a line alone cannot tell (a bracket
// opened on the line before). A line whose brackets pair up as painted
// and would not once turned keeps them: a run the producer set left to right
// in a font of its own ("(Amiri)" in XeTeX's \LR) was never mirrored.
void settle_brackets(std::vector<Region>& regions) {
    std::size_t turned = 0, as_painted = 0;
    for (const Region& r : regions)
        for (const TextLine& l : r.lines) {
            const auto evidence = bracket_evidence(l.text, mirrored_brackets(l.text, l.rtl));
            turned += evidence == BracketEvidence::Turned;
            as_painted += evidence == BracketEvidence::AsPainted;
        }
    if (turned <= as_painted) return;
    // Such a producer maps every mirrored glyph to its mirror, comparison
    // signs included ("س > ص" painted "<"), which no line could tell alone.
    for (Region& r : regions)
        for (TextLine& l : r.lines) {
            const auto mirrored = mirrored_brackets(l.text, l.rtl);
            if (bracket_evidence(l.text, mirrored) == BracketEvidence::AsPainted) continue;
            const auto signs = mirrored_signs(l.text, l.rtl);
            turn_brackets(l.text, mirrored);
            turn_brackets(l.text, signs);
            turn_word_brackets(l);
        }
}

// Glyphs painted in several directions get boxes of the same rough shape:
// advance along the baseline, a quarter of the size below it, three above.
Item glyph_item(const Glyph& g) {
    Item it;
    if (g.rotation % 2 == 0) {
        it.x0 = g.x;
        it.x1 = g.x + g.advance;
        it.y0 = g.y - 0.25 * g.size;
        it.y1 = g.y + 0.75 * g.size;
    } else {
        it.x0 = g.x;
        it.x1 = g.x + g.size;
        it.y0 = g.y - 0.25 * g.advance;
        it.y1 = g.y + 0.75 * g.advance;
    }
    it.size = g.size;
    return it;
}

std::vector<Region> regions_from_structure(std::span<const Placed> placed, const FontMap& fonts,
                                           const ReadingOrder& order, const PageReading& page) {
    std::vector<Drafts> blocks(order.runs.size());
    std::vector<Placed> run;
    for (std::size_t r = 0; r < order.runs.size(); ++r) {
        run.clear();
        for (const auto& [start, end] : order.runs[r].ranges)
            for (std::size_t i = start; i < std::min(end, placed.size()); ++i) run.push_back(placed[i]);
        draft_lines(run, fonts, page, blocks[r], true);
    }
    std::vector<Region> regions;
    for (auto& lines : finish_blocks(blocks, fonts, page)) {
        if (lines.empty()) continue;
        Region region;
        region.bbox = region_bbox(lines, {}, {});
        region.lines = std::move(lines);
        regions.push_back(std::move(region));
    }
    return regions;
}

// The table whose box holds a glyph's centre, or none.
std::optional<std::size_t> table_holding(const Glyph& g, std::span<const Rect> tables) {
    const Item it = glyph_item(g);
    const double x = (it.x0 + it.x1) / 2, y = (it.y0 + it.y1) / 2;
    for (std::size_t t = 0; t < tables.size(); ++t)
        if (tables[t].x0 <= x && x <= tables[t].x1 && tables[t].y0 <= y && y <= tables[t].y1) return t;
    return std::nullopt;
}

// The page's glyphs and figures as groups in reading order, each group a
// region to be. A table's box takes part in the page's segmentation as one
// item in place of its glyphs: cut through a gap between its columns, a
// table would be read column by column, and a caption above it after it.
// A table the cuts set apart has its glyphs segmented on their own; one
// that shares its part of the page with other text (nothing cuts them
// apart) is segmented with that text, as if it had never stood apart.
struct Group {
    std::vector<std::size_t> glyphs;   // ascending
    std::vector<std::size_t> figures;  // ascending
};

// Glyphs (and figures) segmented among themselves, the groups appended.
void append_segmented(std::span<const Placed> placed, std::span<const std::size_t> glyphs,
                      std::span<const Rect> figures, std::span<const std::size_t> figures_here, double figure_size,
                      bool rtl, std::vector<Group>& out) {
    std::vector<Item> items;
    items.reserve(glyphs.size() + figures_here.size());
    for (std::size_t i : glyphs) items.push_back(glyph_item(placed[i].glyph));
    for (std::size_t f : figures_here)
        items.push_back(Item{figures[f].x0, figures[f].x1, figures[f].y0, figures[f].y1, figure_size});
    for (const ItemSet& part : segment(items, rtl)) {
        Group g;
        for (std::size_t k : part) {
            if (k < glyphs.size()) g.glyphs.push_back(glyphs[k]);
            else g.figures.push_back(figures_here[k - glyphs.size()]);
        }
        std::sort(g.glyphs.begin(), g.glyphs.end());
        std::sort(g.figures.begin(), g.figures.end());
        out.push_back(std::move(g));
    }
}

std::vector<Group> reading_groups(std::span<const Placed> placed, std::span<const Rect> figures,
                                  std::span<const Rect> tables, bool rtl) {
    const std::size_t n = placed.size();
    std::vector<std::vector<std::size_t>> in_table(tables.size());
    std::vector<Item> items;
    std::vector<std::size_t> glyph_of;  // item index -> glyph index, for the glyphs segmented here
    items.reserve(n + figures.size() + tables.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto t = table_holding(placed[i].glyph, tables)) {
            in_table[*t].push_back(i);
            continue;
        }
        items.push_back(glyph_item(placed[i].glyph));
        glyph_of.push_back(i);
    }
    const std::size_t glyph_items = items.size();
    const double figure_size = median_text_size(placed);
    for (const Rect& f : figures) items.push_back(Item{f.x0, f.x1, f.y0, f.y1, figure_size});
    for (const Rect& t : tables) items.push_back(Item{t.x0, t.x1, t.y0, t.y1, figure_size});

    std::vector<Group> out;
    for (const ItemSet& set : segment(items, rtl)) {
        std::vector<std::size_t> glyphs, figures_here;
        std::vector<std::size_t> tables_here;
        for (std::size_t i : set) {
            if (i < glyph_items) glyphs.push_back(glyph_of[i]);
            else if (i - glyph_items < figures.size()) figures_here.push_back(i - glyph_items);
            else tables_here.push_back(i - glyph_items - figures.size());
        }
        if (tables_here.empty()) {
            std::sort(glyphs.begin(), glyphs.end());
            std::sort(figures_here.begin(), figures_here.end());
            out.push_back({std::move(glyphs), std::move(figures_here)});
            continue;
        }
        for (std::size_t t : tables_here) glyphs.insert(glyphs.end(), in_table[t].begin(), in_table[t].end());
        std::sort(glyphs.begin(), glyphs.end());
        append_segmented(placed, glyphs, figures, figures_here, figure_size, rtl, out);
    }
    return out;
}

std::vector<Region> regions_from_geometry(std::span<const Placed> placed, const FontMap& fonts,
                                          std::span<const Rect> figures, std::span<const Rect> tables,
                                          const PageReading& page) {
    const std::vector<Group> groups = reading_groups(placed, figures, tables, page.rtl);
    std::vector<Drafts> blocks(groups.size());
    std::vector<Placed> glyphs;
    for (std::size_t s = 0; s < groups.size(); ++s) {
        glyphs.clear();
        for (std::size_t i : groups[s].glyphs) glyphs.push_back(placed[i]);
        draft_lines(glyphs, fonts, page, blocks[s]);
    }
    std::vector<std::vector<TextLine>> lines = finish_blocks(blocks, fonts, page);
    std::vector<Region> regions;
    for (std::size_t s = 0; s < groups.size(); ++s) {
        if (lines[s].empty() && groups[s].figures.empty()) continue;
        Region region;
        region.lines = std::move(lines[s]);
        region.figures = groups[s].figures;
        region.bbox = region_bbox(region.lines, region.figures, figures);
        regions.push_back(std::move(region));
    }
    return regions;
}

}  // namespace

std::vector<Placed> apply_actual_text(const PageGlyphs& page) {
    std::vector<Placed> placed;
    placed.reserve(page.glyphs.size());
    for (const Glyph& g : page.glyphs) {
        const std::size_t painted = placed.size() + 1;
        placed.emplace_back(g).painted = painted;
    }
    const std::size_t n = placed.size();
    // Spans are listed as they close, so an inner span comes before the one
    // around it and the outer replacement is written last.
    // The replacement rides on the span's first glyph that moves the pen:
    // a span opened by a zero-width mark (as Chromium paints a cluster,
    // mark first) then stands where its letters are, not where the mark's
    // origin happens to lie.
    for (const ActualText& span : page.actual_texts) {
        const std::size_t stop = std::min(span.end, n);
        if (span.start >= stop) continue;
        std::size_t carrier = span.start;
        while (carrier < stop && !has_advance(placed[carrier].glyph)) ++carrier;
        if (carrier == stop) carrier = span.start;
        for (std::size_t i = span.start; i < stop; ++i) placed[i].actual.emplace();
        placed[carrier].actual = span.text;
    }
    return placed;
}

void anchor_zero_advance(std::span<Placed> placed, const FontMap& fonts) {
    const std::size_t n = placed.size();
    for (std::size_t i = 0; i < n; ++i) {
        Placed& p = placed[i];
        if (has_advance(p.glyph)) continue;
        // A diacritic with no advance sits where it belongs; only letters
        // painted over another glyph are moved.
        read_text(p, fonts);
        if (p.text.mark) continue;
        const std::size_t first = i >= kHostWindow ? i - kHostWindow : 0;
        const std::size_t last = std::min(n - 1, i + kHostWindow);
        for (std::size_t j = first; j <= last; ++j) {
            if (j == i) continue;
            const Placed& h = placed[j];
            if (!(h.glyph.advance >= kNoAdvance * h.glyph.size)) continue;
            if (!(std::abs(h.run_y - p.run_y) <= p.glyph.size)) continue;
            if (!(p.run_x > h.run_x && p.run_x < h.run_x + h.glyph.advance)) continue;
            p.run_x = h.run_x;
            p.run_y = h.run_y;
            p.anchored = true;
            break;
        }
    }
}

std::vector<Placed> prepare_glyphs(const PageGlyphs& page, const FontMap& fonts) {
    std::vector<Placed> placed = apply_actual_text(page);
    read_texts(placed, fonts);
    settle_extents(placed);
    anchor_zero_advance(placed, fonts);
    return placed;
}

std::vector<Region> reconstruct_regions(const PageGlyphs& page, const FontMap& fonts, std::span<const Rect> figures,
                                        const std::optional<ReadingOrder>& order, std::span<const Rect> tables) {
    std::vector<Placed> placed = prepare_glyphs(page, fonts);
    if (placed.empty() && figures.empty()) return {};
    const PageReading reading{page_habits(placed), page_reads_right_to_left(placed)};
    std::vector<Region> regions = order ? regions_from_structure(placed, fonts, *order, reading)
                                        : regions_from_geometry(placed, fonts, figures, tables, reading);
    settle_brackets(regions);
    return regions;
}

Rect region_bbox(std::span<const TextLine> lines, std::span<const std::size_t> figure_indices,
                 std::span<const Rect> figures) {
    // fmin/fmax pass over NaN, and a side nothing contributed to stays NaN.
    const double nan = std::nan("");
    Rect u{nan, nan, nan, nan};
    auto unite = [&u](const Rect& r) {
        u.x0 = std::fmin(u.x0, r.x0);
        u.y0 = std::fmin(u.y0, r.y0);
        u.x1 = std::fmax(u.x1, r.x1);
        u.y1 = std::fmax(u.y1, r.y1);
    };
    for (const TextLine& l : lines) unite(l.bbox);
    for (std::size_t i : figure_indices)
        if (i < figures.size()) unite(figures[i]);
    for (double* v : {&u.x0, &u.y0, &u.x1, &u.y1})
        if (std::isnan(*v)) *v = 0;
    return u;
}

namespace {

double centre_x(const Placed& p) { return p.glyph.x + p.glyph.advance / 2; }

// The lines of one area's glyphs (painting order), joined with one space.
std::string area_text(std::span<const Placed> glyphs, const FontMap& fonts, const PageReading& reading) {
    std::vector<Drafts> cell(1);
    draft_lines(glyphs, fonts, reading, cell[0]);
    const std::vector<std::vector<TextLine>> lines = finish_blocks(cell, fonts, reading, Brackets::ByLine);
    std::string out;
    for (const TextLine& line : lines.front()) {
        if (!out.empty()) out += ' ';
        out += line.text;
    }
    return out;
}

// The glyphs of one column band [x0, x1], by baseline.
std::vector<std::size_t> band_by_y(const PageGlyphIndex& index, double x0, double x1) {
    const auto& placed = index.placed;
    auto before = [&](std::size_t i, double x) { return centre_x(placed[i]) < x; };
    auto after = [&](double x, std::size_t i) { return x < centre_x(placed[i]); };
    const auto first = std::lower_bound(index.by_x.begin(), index.by_x.end(), x0, before);
    const auto last = std::upper_bound(first, index.by_x.end(), x1, after);
    std::vector<std::size_t> band(first, last);
    std::sort(band.begin(), band.end(), [&](std::size_t a, std::size_t b) { return placed[a].glyph.y < placed[b].glyph.y; });
    return band;
}

}  // namespace

PageGlyphIndex index_glyphs(const PageGlyphs& page, const FontMap& fonts) {
    PageGlyphIndex index;
    index.placed = prepare_glyphs(page, fonts);
    index.habits = page_habits(index.placed);
    index.rtl = page_reads_right_to_left(index.placed);
    // A glyph whose centre or baseline is not a number lies in no area.
    for (std::size_t i = 0; i < index.placed.size(); ++i)
        if (!std::isnan(centre_x(index.placed[i])) && !std::isnan(index.placed[i].glyph.y)) index.by_x.push_back(i);
    std::stable_sort(index.by_x.begin(), index.by_x.end(), [&](std::size_t a, std::size_t b) {
        return centre_x(index.placed[a]) < centre_x(index.placed[b]);
    });
    return index;
}

std::vector<std::string> texts_within(const PageGlyphIndex& index, const FontMap& fonts, std::span<const Rect> areas) {
    const PageReading reading{index.habits, index.rtl};
    // Cells of one column share its band, sorted once.
    std::map<std::pair<double, double>, std::vector<std::size_t>> bands;
    std::vector<std::string> out;
    out.reserve(areas.size());
    std::vector<std::size_t> inside;
    std::vector<Placed> glyphs;
    for (const Rect& area : areas) {
        inside.clear();
        glyphs.clear();
        const bool empty = std::isnan(area.x0) || std::isnan(area.x1) || std::isnan(area.y0) ||
                           std::isnan(area.y1) || area.x0 > area.x1 || area.y0 > area.y1;
        if (!empty) {
            auto [band, fresh] = bands.try_emplace({area.x0, area.x1});
            if (fresh) band->second = band_by_y(index, area.x0, area.x1);
            const auto& ids = band->second;
            auto below = [&](std::size_t i, double y) { return index.placed[i].glyph.y < y; };
            auto above = [&](double y, std::size_t i) { return y < index.placed[i].glyph.y; };
            const auto first = std::lower_bound(ids.begin(), ids.end(), area.y0, below);
            const auto last = std::upper_bound(first, ids.end(), area.y1, above);
            inside.assign(first, last);
            std::sort(inside.begin(), inside.end());  // back to painting order
        }
        for (std::size_t i : inside) glyphs.push_back(index.placed[i]);
        out.push_back(area_text(glyphs, fonts, reading));
    }
    return out;
}

std::string text_within(const PageGlyphs& page, const FontMap& fonts, const Rect& area) {
    return texts_within(index_glyphs(page, fonts), fonts, std::span<const Rect>(&area, 1)).front();
}

std::string lines_to_text(std::span<const TextLine> lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i].text;
    }
    return out;
}

}  // namespace inkra
