/*
 * Exercises the glyph-to-region pipeline on synthetic pages. apply_actual_text turns painted
 * glyphs into placed glyphs that carry span text and run coordinates, and anchor_zero_advance
 * moves advance-less glyphs onto a nearby host. reconstruct_regions groups lines and figures into
 * regions in reading order, and text_within, texts_within and lines_to_text read text back out.
 * Pages come from the fixture helpers (row, page_of, append) or are built glyph by glyph, and
 * every call here that takes fonts gets the same empty font map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "font.hpp"
#include "regions.hpp"
#include "text_page.hpp"

using namespace inkra;
using namespace inkra::fixture;

namespace {

// Sums glyph_count over a region's lines, so tests can check that grouping neither lost nor
// duplicated glyphs; two columns of ten six-glyph lines must hold 60 each.
std::size_t glyphs_in(const Region& r) {
    std::size_t n = 0;
    for (const auto& l : r.lines) n += l.glyph_count;
    return n;
}

// Empty font map, shared by every call here that takes one.
const FontMap kNoFonts = FontMap::from_raw({});

}  // namespace

// Each case uses six glyphs 10 pt apart. Spans are half-open [start, end): the first covered glyph
// carries the span's text, the rest carry an empty string, and uncovered glyphs carry none. An end
// past the glyph count is clipped, so {4, 100} marks glyphs 4 and 5. A start at or past the count,
// a start after the end, or an empty span marks nothing. When spans nest, the outer text holds the
// first glyph: X{2,5} over I{3,4} gives X, empty, empty.
TEST(ApplyActualText, SpansAreCutAndNested) {
    const std::optional<std::string> none, empty = std::string{};
    const auto X = std::optional<std::string>("X");
    struct Case {
        const char* what;
        std::vector<ActualText> spans;
        std::vector<std::optional<std::string>> expected;  // six glyphs
    };
    // In the last case the spans overlap without nesting: Y{0,2} then X{1,3} leaves Y on glyph 0
    // and puts X on glyph 1, where Y had left an empty string.
    const Case cases[] = {
        {"covers 2..4", {{"X", 2, 5}}, {none, none, X, empty, empty, none}},
        {"end past the last glyph", {{"X", 4, 100}}, {none, none, none, none, X, empty}},
        {"start at the glyph count", {{"X", 6, 9}}, {none, none, none, none, none, none}},
        {"start past the end", {{"X", 3, 2}}, {none, none, none, none, none, none}},
        {"empty span", {{"X", 3, 3}}, {none, none, none, none, none, none}},
        {"inner closes first, outer wins",
         {{"I", 3, 4}, {"X", 2, 5}},
         {none, none, X, empty, empty, none}},
        {"outer first glyph shared with inner",
         {{"I", 2, 3}, {"X", 2, 4}},
         {none, none, X, empty, none, none}},
        {"later span overwrites", {{"Y", 0, 2}, {"X", 1, 3}}, {std::string("Y"), X, empty, none, none, none}},
    };
    for (const Case& c : cases) {
        PageGlyphs page;
        for (int i = 0; i < 6; ++i) {
            Glyph g;
            g.x = 10.0 * i;
            g.y = 5;
            // Rotation 1 swaps the axes for run coordinates: glyph 3, painted at x 30 and y 5,
            // gets run_x 5 and run_y 30, as checked below.
            g.rotation = 1;
            page.glyphs.push_back(g);
        }
        page.actual_texts = c.spans;
        const auto placed = apply_actual_text(page);
        ASSERT_EQ(placed.size(), 6u) << c.what;
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(placed[i].actual, c.expected[i]) << c.what << " glyph " << i;
            // apply_actual_text by itself anchors no glyph.
            EXPECT_FALSE(placed[i].anchored);
            // Run coordinates are those of the glyph's own direction.
            EXPECT_EQ(placed[i].run_x, 5.0);
            EXPECT_EQ(placed[i].run_y, 10.0 * double(i));
        }
    }
}

TEST(ApplyActualText, TheTextRidesOnTheSpansFirstGlyphThatMoves) {
    // Chromium paints a cluster mark first; the span's text must stand
    // where its letter is, not at the mark's origin over the next letter.
    PageGlyphs page;
    // Advances are 0, 0, 6, 4, 0. The span covers glyphs 0..3, and its text lands on glyph 2, the
    // first with a non-zero advance; glyphs 0, 1 and 3 stay empty and glyph 4 is untouched. Glyph
    // 4 alone has no advance, so a span over it keeps the text on it.
    for (double advance : {0.0, 0.0, 6.0, 4.0, 0.0}) {
        Glyph g;
        g.size = 10;
        g.advance = advance;
        page.glyphs.push_back(g);
    }
    const std::optional<std::string> none, empty = std::string{}, X = std::string("X");
    page.actual_texts = {{"X", 0, 4}};
    std::vector<std::optional<std::string>> got;
    for (const auto& p : apply_actual_text(page)) got.push_back(p.actual);
    EXPECT_EQ(got, (std::vector<std::optional<std::string>>{empty, empty, X, empty, none}));
    // a span of marks alone keeps its first glyph
    page.actual_texts = {{"X", 4, 5}};
    EXPECT_EQ(apply_actual_text(page)[4].actual, X);
}

TEST(AnchorZeroAdvance, WindowAndStrictBounds) {
    // Glyph `probe` has no advance; fillers sit on another baseline so that
    // only the intended host can take it.
    struct Case {
        const char* what;
        std::vector<GlyphAt> glyphs;
        std::size_t probe;
        bool moved;
        double run_x, run_y;  // expected position of the probe afterwards
    };
    // Glyphs 10 pt apart from x 300 on baseline 400, 300 pt off the host's, so none of them can
    // host; each only pushes the probe one step further from the host.
    auto fillers = [](std::size_t n) {
        std::vector<GlyphAt> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back({300.0 + 10 * double(i), 400, "z"});
        return out;
    };
    // Host first, then `between` fillers, then the probe, which therefore sits between + 1 glyphs
    // after the host.
    auto with_fillers = [&](GlyphAt host, std::size_t between, GlyphAt probe) {
        std::vector<GlyphAt> out{host};
        append(out, fillers(between));
        out.push_back(probe);
        return out;
    };
    // Per the case names, host a covers x 100..110. A probe at exactly 100 or 110 is not moved, so
    // the probe must fall strictly inside. A moved probe takes the host's run position (100, 700).
    const GlyphAt host{100, 700, "a"};
    const GlyphAt beh{105, 700, "\u0628", 0};
    // Traced limits: a host 8 glyphs back still takes the probe, but 9 back does not. A baseline
    // 10 pt off ("by the size") still anchors, but 10.5 does not. A probe advance of 0.49 counts
    // as none, while 0.5 does not. A host with an advance of 0.4 cannot host, and the fatha mark
    // is left in place. In quadrant 2, run_x is the negated page x: the probe at 195 falls inside
    // host 200, and 205 does not.
    const std::vector<Case> cases = {
        {"letter inside the previous glyph", {host, beh}, 1, true, 100, 700},
        {"host painted after the overlay", {beh, host}, 0, true, 100, 700},
        {"fatha stays", {host, {105, 700, "\u064E", 0}}, 1, false, 105, 700},
        {"host eight glyphs back", with_fillers(host, 7, beh), 8, true, 100, 700},
        {"host nine glyphs back", with_fillers(host, 8, beh), 9, false, 105, 700},
        {"baseline off by the size", {host, {105, 710, "\u0628", 0}}, 1, true, 100, 700},
        {"baseline off by more than the size", {host, {105, 710.5, "\u0628", 0}}, 1, false, 105, 710.5},
        {"at the host's start", {host, {100, 700, "\u0628", 0}}, 1, false, 100, 700},
        {"at the host's end", {host, {110, 700, "\u0628", 0}}, 1, false, 110, 700},
        {"host without advance", {{100, 700, "a", 0.4}, beh}, 1, false, 105, 700},
        {"small advance counts as none", {host, {105, 700, "\u0628", 0.49}}, 1, true, 100, 700},
        {"an advance of 5% is kept", {host, {105, 700, "\u0628", 0.5}}, 1, false, 105, 700},
        // Upside-down text runs leftwards: the host spans page x 190..200.
        {"quadrant 2 measures along the run",
         {{200, 700, "a", 10, 10, 2}, {195, 700, "\u0628", 0, 10, 2}}, 1, true, -200, 700},
        {"quadrant 2, beyond the run", {{200, 700, "a", 10, 10, 2}, {205, 700, "\u0628", 0, 10, 2}}, 1, false,
         -205, 700},
    };
    for (const Case& c : cases) {
        auto placed = apply_actual_text(page_of(c.glyphs));
        anchor_zero_advance(placed, kNoFonts);
        const Placed& p = placed[c.probe];
        EXPECT_EQ(p.anchored, c.moved) << c.what;
        EXPECT_EQ(p.run_x, c.run_x) << c.what;
        EXPECT_EQ(p.run_y, c.run_y) << c.what;
        // The glyph itself keeps its painted origin.
        EXPECT_EQ(p.glyph.x, c.glyphs[c.probe].x) << c.what;
        // Anchoring marks only the probe; the host and the fillers stay unanchored.
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (i != c.probe) {
                EXPECT_FALSE(placed[i].anchored) << c.what;
            }
    }
}

TEST(ReconstructRegions, FiguresOnly) {
    // An empty page with no figures yields no regions. A lone figure becomes a region with no
    // lines whose bbox is the figure's rectangle.
    EXPECT_TRUE(reconstruct_regions({}, kNoFonts, {}, std::nullopt).empty());

    const Rect fig{50, 100, 250, 300};
    const auto regions = reconstruct_regions({}, kNoFonts, std::vector<Rect>{fig}, std::nullopt);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0].lines.empty());
    EXPECT_EQ(regions[0].figures, std::vector<std::size_t>{0});
    EXPECT_EQ(regions[0].bbox, fig);
}

TEST(ReconstructRegions, FigureBetweenColumnsTakesItsReadingPlace) {
    // Two columns of ten lines, 60 pt wide, with a figure between them.
    for (const bool rtl : {false, true}) {
        // Columns sit at x 50 and 250, with baselines from 700 down to 592 in 12 pt steps; each
        // six-glyph row is 60 pt wide. The figure lies at x 150..210, between the columns and
        // across their full height.
        std::vector<GlyphAt> glyphs_at;
        for (const double x : {50.0, 250.0})
            for (int l = 0; l < 10; ++l) {
                auto r = row(x, 700 - 12 * l, "abcdef");
                if (rtl)
                    for (auto& s : r) s.text = "\u0628";
                append(glyphs_at, r);
            }
        const Rect fig{150, 589.5, 210, 707.5};
        const auto regions = reconstruct_regions(page_of(glyphs_at), kNoFonts, std::vector<Rect>{fig}, std::nullopt);
        ASSERT_EQ(regions.size(), 3u) << rtl;

        const Region& first = regions[0];
        const Region& last = regions[2];
        // In RTL the right column at x 250 is read first. In both directions the figure falls
        // between the columns as region 1.
        const double first_x = rtl ? 250 : 50, last_x = rtl ? 50 : 250;
        for (const auto& [r, x] : {std::pair{&first, first_x}, std::pair{&last, last_x}}) {
            EXPECT_TRUE(r->figures.empty());
            EXPECT_EQ(r->lines.size(), 10u);
            EXPECT_EQ(glyphs_in(*r), 60u);
            // Line boxes reach 2.5 pt below and 7.5 pt above the baseline: 592 - 2.5 = 589.5 at
            // the bottom and 700 + 7.5 = 707.5 at the top.
            EXPECT_EQ(r->bbox, (Rect{x, 592 - 2.5, x + 60, 707.5})) << rtl;
            EXPECT_EQ(r->lines.front().baseline, 700);  // top line first
        }
        if (!rtl) {
            EXPECT_EQ(first.lines.front().text, "abcdef");
        }

        EXPECT_TRUE(regions[1].lines.empty());
        EXPECT_EQ(regions[1].figures, std::vector<std::size_t>{0});
        EXPECT_EQ(regions[1].bbox, fig);
    }
}

TEST(ReconstructRegions, NoCutRunsThroughATable) {
    // A caption over the left half of a three-column table, five rows below
    // it with wide gaps between the columns: cut through those gaps, the
    // right columns would be read before the caption.
    for (const bool rtl : {false, true}) {
        auto line = [rtl](double x, double y, std::string_view ascii) {
            auto r = row(x, y, ascii);
            if (rtl)
                for (auto& s : r) s.text = "\u0628";
            return r;
        };
        std::vector<GlyphAt> glyphs_at;
        append(glyphs_at, line(50, 760, "captionabc"));
        for (int r = 0; r < 5; ++r)
            for (const double x : {50.0, 200.0, 350.0}) append(glyphs_at, line(x, 720 - 20 * r, "abcd"));
        const Rect table{45, 635, 395, 735};
        // told passes the table's rectangle as the extra argument. The check below expects the
        // caption first whenever told, and also without it in LTR.
        for (const bool told : {false, true}) {
            const auto regions = reconstruct_regions(page_of(glyphs_at), kNoFonts, {}, std::nullopt,
                                                     told ? std::vector<Rect>{table} : std::vector<Rect>{});
            ASSERT_FALSE(regions.empty() || regions.front().lines.empty()) << rtl;
            // Without the table's box the cut goes through its columns.
            EXPECT_EQ(regions.front().lines.front().baseline == 760, told || !rtl) << rtl << told;
        }
    }
}

TEST(ReconstructRegions, StructureRunsGiveTheOrder) {
    std::vector<GlyphAt> glyphs_at = row(50, 700, "ab");  // glyphs 0, 1
    append(glyphs_at, row(50, 680, "cd"));             // 2, 3
    append(glyphs_at, row(50, 660, "ef"));             // 4, 5
    glyphs_at.push_back({50, 640, ""});                // 6: carries no text
    ReadingOrder order;
    // Regions follow the runs: ef, then cd, then the run naming glyph 0. The range {100, 200} lies
    // past the seven glyphs. The figure run covers only glyph 6, which has no text, so it makes no
    // region.
    order.runs = {
        {"P", {{4, 6}}, 1},
        {"P", {{2, 4}, {100, 200}}, 1},  // a range past the glyphs adds nothing
        {"Figure", {{6, 7}}, 1},         // nothing decodable: no region
        {"P", {{0, 1}, {0, 1}}, 1},      // glyph 0 twice; glyph 1 is in no run
    };
    const std::vector<Rect> figures{{300, 300, 400, 400}};
    const auto regions = reconstruct_regions(page_of(glyphs_at), kNoFonts, figures, order);
    // Three regions, and none holds a figure: with a reading order, the page's figure is neither
    // attached to a region nor given one of its own.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].lines.at(0).text, "ef");
    EXPECT_EQ(regions[1].lines.at(0).text, "cd");
    // The last run lists glyph 0 twice and never glyph 1, and the region it yields counts two
    // glyphs.
    EXPECT_EQ(glyphs_in(regions[2]), 2u);
    for (const Region& r : regions) {
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_TRUE(r.figures.empty());
        EXPECT_EQ(r.bbox, r.lines[0].bbox);
    }
    // ef on baseline 660: two 10 pt glyphs from x 50 give 50..70, and 660 - 2.5 and 660 + 7.5 give
    // 657.5..667.5.
    EXPECT_EQ(regions[0].bbox, (Rect{50, 657.5, 70, 667.5}));

    // An order whose runs yield nothing leaves the page without regions,
    // figures included.
    ReadingOrder empty_runs;
    // The only run covers the textless glyph 6, so the page yields no region, and the figure is
    // dropped too.
    empty_runs.runs = {{"Figure", {{6, 7}}, 0}};
    EXPECT_TRUE(reconstruct_regions(page_of(glyphs_at), kNoFonts, figures, empty_runs).empty());
}

TEST(RegionBbox, UnitesLinesAndListedFigures) {
    const double nan = std::nan("");
    auto line = [](Rect r) {
        TextLine l;
        l.text = "x";
        l.bbox = r;
        return l;
    };
    struct Case {
        const char* what;
        std::vector<TextLine> lines;
        std::vector<std::size_t> indices;
        std::vector<Rect> figures;
        Rect expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}, {}, {0, 0, 0, 0}},
        {"index outside the figure list", {}, {3}, {{1, 2, 3, 4}}, {0, 0, 0, 0}},
        {"lines and a figure",
         {line({10, 20, 30, 40}), line({5, 25, 25, 45})},
         {1},
         {{0, 0, 1000, 1000}, {20, 0, 60, 30}},
         {5, 0, 60, 45}},
        {"NaN ignored", {line({nan, 20, 30, nan}), line({5, nan, nan, 45})}, {}, {}, {5, 20, 30, 45}},
    };
    // The bbox is the union of the line boxes and the figures at the listed indices. An unlisted
    // figure (the 1000 pt one) or an index past the list adds nothing, and no input gives all
    // zeros. Worked case: lines {10,20,30,40} and {5,25,25,45} with figure 1 {20,0,60,30} give 5,
    // 0, 60, 45. NaN coordinates are skipped one by one, so the NaN case still yields
    // {5,20,30,45}.
    for (const Case& c : cases) EXPECT_EQ(region_bbox(c.lines, c.indices, c.figures), c.expected) << c.what;
}

TEST(TextWithin, CentreAndBaselineDecide) {
    // Centres at x 105 and 115 on baseline 700, and 105 on baseline 680.
    std::vector<GlyphAt> glyphs_at = row(100, 700, "ab");
    append(glyphs_at, row(100, 680, "c"));
    const PageGlyphs page = page_of(glyphs_at);
    struct Case {
        Rect area;
        const char* expected;
    };
    // A glyph counts when its centre x and its baseline lie in the area, edges included. Moving x0
    // to 105.01 drops a, moving x1 to 114.99 drops b, and y0 700.01 drops both, though their
    // bodies reach 707.5. Lines read top down and are joined by one space, giving "ab c".
    const Case cases[] = {
        {{105, 700, 115, 700}, "ab"},     // centres and baseline on the edges
        {{105.01, 700, 115, 700}, "b"},
        {{105, 700, 114.99, 700}, "a"},
        {{100, 700.01, 120, 710}, ""},    // glyph body inside, baseline below
        {{95, 675, 120, 705}, "ab c"},    // lines joined with one space
        {{0, 0, 0, 0}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_within(page, kNoFonts, c.area), c.expected)
            << c.area.x0 << "," << c.area.y0 << "," << c.area.x1 << "," << c.area.y1;
}

TEST(TextsWithin, ManyAreasOfOneIndexReadAsEachAlone) {
    // Three rows of a two-column table, cells sharing columns and edges,
    // plus areas that hold nothing: each must read as if asked alone.
    std::vector<GlyphAt> glyphs_at = row(100, 700, "ab");
    append(glyphs_at, row(200, 700, "cd"));
    append(glyphs_at, row(100, 680, "ef"));
    append(glyphs_at, row(200, 680, "g"));
    append(glyphs_at, row(100, 660, "h"));
    const PageGlyphs page = page_of(glyphs_at);
    const double nan = std::nan("");
    // Areas 8 and 9 have swapped edges, and areas 10 and 11 hold a NaN; area 6 spans all three
    // rows.
    const std::vector<Rect> areas = {
        {95, 695, 150, 705}, {195, 695, 250, 705}, {95, 675, 150, 685}, {195, 675, 250, 685},
        {95, 655, 150, 665}, {195, 655, 250, 665}, {95, 655, 150, 705}, {105, 680, 115, 700},
        {95, 705, 150, 695}, {150, 0, 95, 1000},   {nan, 0, 1000, 1000}, {0, 0, 1000, nan},
        {0, 0, 1000, 1000},
    };
    // The index is built once and reused for all thirteen areas; each answer must equal a separate
    // text_within call on the page.
    const PageGlyphIndex index = index_glyphs(page, kNoFonts);
    const std::vector<std::string> texts = texts_within(index, kNoFonts, areas);
    ASSERT_EQ(texts.size(), areas.size());
    for (std::size_t i = 0; i < areas.size(); ++i)
        EXPECT_EQ(texts[i], text_within(page, kNoFonts, areas[i])) << "area " << i;
    EXPECT_EQ(texts[0], "ab");
    EXPECT_EQ(texts[3], "g");
    EXPECT_EQ(texts[6], "ab ef h");
    EXPECT_EQ(texts[8], "");
}

TEST(LinesToText, JoinsWithLineFeeds) {
    auto lines = [](std::vector<std::string> texts) {
        std::vector<TextLine> out;
        for (auto& t : texts) {
            TextLine l;
            l.text = t;
            out.push_back(l);
        }
        return out;
    };
    // Texts are joined by a single line feed, with none after the last. An empty list gives an
    // empty string, and spaces and combining marks inside a line pass through unchanged.
    EXPECT_EQ(lines_to_text(lines({})), "");
    EXPECT_EQ(lines_to_text(lines({"a"})), "a");
    EXPECT_EQ(lines_to_text(lines({"a", "b"})), "a\nb");
    EXPECT_EQ(lines_to_text(lines({"\u0628\u064E", "c d", "e"})), "\u0628\u064E\nc d\ne");
}

TEST(ReconstructRegions, OverlaidLetterJoinsItsHostsLine) {
    // A letter painted 5 pt above the host's baseline with no advance: on its
    // own it would open a line (tolerance 3 pt); anchored, it joins the host's.
    std::vector<GlyphAt> glyphs_at = row(100, 700, "ab");
    // c at x 105 lies inside a, which covers 100..110, and has zero advance.
    glyphs_at.push_back({105, 705, "c", 0});
    ReadingOrder order;
    order.runs = {{"P", {{0, 3}}, 0}};
    // Checked once with no reading order and once with a single run over glyphs 0..2; both must
    // give one line of three glyphs on the host's baseline.
    for (const auto& o : {std::optional<ReadingOrder>{}, std::optional<ReadingOrder>{order}}) {
        const auto regions = reconstruct_regions(page_of(glyphs_at), kNoFonts, {}, o);
        ASSERT_EQ(regions.size(), 1u);
        ASSERT_EQ(regions[0].lines.size(), 1u);
        EXPECT_EQ(regions[0].lines[0].glyph_count, 3u);
        EXPECT_EQ(regions[0].lines[0].baseline, 700);
    }
}
