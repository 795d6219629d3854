#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "arabic.hpp"
#include "unicode.hpp"

using namespace inkra;

namespace {

Placed glyph(double x, double y, double size = 10, std::uint8_t rotation = 0, std::uint32_t code = 0) {
    Glyph g;
    g.font = "F1";
    g.x = x;
    g.y = y;
    g.size = size;
    g.advance = size / 2;
    g.rotation = rotation;
    g.code = code;
    return Placed(g);
}

std::vector<std::size_t> line_sizes(const std::vector<Line>& lines) {
    std::vector<std::size_t> out;
    for (const auto& l : lines) out.push_back(l.size());
    return out;
}

}  // namespace

TEST(TotalOrder, SignedZerosAndNaNs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(total_less(-0.0, 0.0));
    EXPECT_FALSE(total_less(0.0, -0.0));
    EXPECT_TRUE(total_less(inf, nan));
    EXPECT_TRUE(total_less(-nan, -inf));
    EXPECT_TRUE(total_less(-2.0, -1.0));
    EXPECT_FALSE(total_less(nan, nan));
    std::vector<double> v{1.0, nan, -0.0, -inf, 0.0, -1.0};
    std::stable_sort(v.begin(), v.end(), total_less);
    EXPECT_EQ(v[0], -inf);
    EXPECT_TRUE(std::signbit(v[2]) && v[2] == 0.0);
    EXPECT_FALSE(std::signbit(v[3]));
    EXPECT_TRUE(std::isnan(v[5]));
}

TEST(Placed, RunCoordinatesFollowTheQuadrant) {
    struct Case { std::uint8_t rotation; double run_x, run_y; };
    const Case cases[] = {{0, 3, 5}, {1, 5, 3}, {2, -3, 5}, {3, -5, 3}};
    for (const auto& c : cases) {
        Placed p = glyph(3, 5, 10, c.rotation);
        EXPECT_EQ(p.run_x, c.run_x) << int(c.rotation);
        EXPECT_EQ(p.run_y, c.run_y) << int(c.rotation);
        EXPECT_FALSE(p.anchored);
        EXPECT_FALSE(p.actual.has_value());
    }
}

TEST(GroupIntoLines, Tolerance) {
    struct Case { const char* what; std::vector<Placed> glyphs; std::vector<std::size_t> lines; };
    const Case cases[] = {
        {"empty", {}, {}},
        {"exactly 0.3 x size apart", {glyph(0, 100), glyph(5, 97)}, {2}},
        {"a hair more", {glyph(0, 100), glyph(5, 96.999)}, {1, 1}},
        {"0.5 pt floor for tiny text", {glyph(0, 100, 1), glyph(1, 99.55, 1)}, {2}},
        {"beyond the floor", {glyph(0, 100, 1), glyph(1, 99.45, 1)}, {1, 1}},
        // the raised glyph sorts first and anchors the line; the next line is split off
        {"raised glyph", {glyph(0, 100), glyph(5, 102.5), glyph(10, 100), glyph(0, 88), glyph(5, 88)}, {3, 2}},
        // each neighbour is close, but the anchor stays the first glyph
        {"drifting baseline", {glyph(0, 100), glyph(5, 99), glyph(10, 98), glyph(15, 97), glyph(20, 96.5)}, {4, 1}},
        // quadrants break each other's lines at interleaving heights
        {"quadrant mixing", {glyph(0, 100), glyph(5, 98.5), glyph(99, 0, 10, 1)}, {1, 1, 1}},
        {"tolerance is the tested glyph's", {glyph(0, 100, 2), glyph(5, 97.5, 10)}, {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(line_sizes(group_into_lines(c.glyphs)), c.lines) << c.what;
}

TEST(GroupIntoLines, VisualOrderWithinLinesAndStableTies) {
    // painted right to left, as an Arabic line often is
    std::vector<Placed> in{glyph(30, 100, 10, 0, 1), glyph(20, 100, 10, 0, 2), glyph(10, 100, 10, 0, 3),
                           glyph(20, 100, 10, 0, 4), glyph(0, 80, 10, 0, 5)};
    auto lines = group_into_lines(in);
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::uint32_t> codes;
    for (const auto& p : lines[0]) codes.push_back(p.glyph.code);
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{3, 2, 4, 1}));
    EXPECT_EQ(lines[1][0].glyph.code, 5u);

    // -0.0 sorts before +0.0
    auto zeros = group_into_lines(std::vector<Placed>{glyph(0.0, 100, 10, 0, 1), glyph(-0.0, 100, 10, 0, 2)});
    ASSERT_EQ(zeros.size(), 1u);
    EXPECT_EQ(zeros[0][0].glyph.code, 2u);
}

TEST(MedianTextSize, UpperMiddle) {
    auto sized = [](std::initializer_list<double> sizes) {
        std::vector<Placed> v;
        for (double s : sizes) v.push_back(glyph(0, 0, s));
        return median_text_size(v);
    };
    EXPECT_EQ(median_text_size({}), 10.0);
    EXPECT_EQ(sized({14, 8, 12, 10}), 12.0);
    EXPECT_EQ(sized({11, 9, 10}), 10.0);
    EXPECT_EQ(sized({7}), 7.0);
}

namespace {

// A diacritic: no advance, its text read as a mark.
Placed mark(double x, double y, double size = 10) {
    Placed p = glyph(x, y, size);
    p.glyph.advance = 0;
    p.text.read = true;
    p.text.mark = true;
    p.text.text = "\u064E";
    return p;
}

std::vector<double> baselines(const std::vector<Line>& lines) {
    std::vector<double> out;
    for (const auto& l : lines) out.push_back(l.front().glyph.y);
    return out;
}

}  // namespace

TEST(GroupIntoLines, DiacriticsJoinTheLineTheySitOn) {
    // Two lines of 10 pt letters at y = 100 and y = 85 (advance 5 each).
    auto letters = [] {
        return std::vector<Placed>{glyph(0, 100), glyph(5, 100), glyph(10, 100), glyph(0, 85), glyph(5, 85)};
    };
    struct Case { const char* what; Placed mark; std::vector<std::size_t> lines; };
    const Case cases[] = {
        // fonts put mark origins well off the baseline (DejaVu Sans, KacstBook, Amiri's Quranic marks)
        {"origin 6 pt above its letter", mark(6, 106), {4, 2}},
        {"origin 4 pt below its letter", mark(6, 96), {4, 2}},
        {"nearer the lower line's letters", mark(6, 88), {3, 3}},
        {"over no letter of any line", mark(60, 100), {3, 1, 2}},
        {"too far above any line", mark(6, 130), {1, 3, 2}},
    };
    for (const auto& c : cases) {
        auto glyphs = letters();
        glyphs.push_back(c.mark);
        EXPECT_EQ(line_sizes(group_into_lines(glyphs)), c.lines) << c.what;
    }
}

TEST(GroupIntoLines, SuperscriptsAndSubscriptsJoinTheirLine) {
    struct Case { const char* what; std::vector<Placed> glyphs; std::vector<std::size_t> lines; std::vector<double> baselines; };
    const Case cases[] = {
        // a footnote marker: 7 pt, raised 4 pt over 10 pt text; it sorts first,
        // and the line's baseline is still its letters'
        {"footnote marker", {glyph(0, 100), glyph(5, 100), glyph(10, 104, 7), glyph(0, 85)}, {3, 1}, {100, 85}},
        {"subscript", {glyph(0, 100), glyph(5, 100), glyph(10, 97, 7), glyph(0, 85)}, {3, 1}, {100, 85}},
        // the same height apart at full size are two lines
        {"full-size glyph 4 pt higher", {glyph(0, 100), glyph(5, 100), glyph(10, 104)}, {1, 2}, {104, 100}},
        {"small text half a size above is its own line", {glyph(0, 100), glyph(5, 94, 7)}, {1, 1}, {100, 94}},
    };
    for (const auto& c : cases) {
        const auto lines = group_into_lines(c.glyphs);
        EXPECT_EQ(line_sizes(lines), c.lines) << c.what;
        EXPECT_EQ(baselines(lines), c.baselines) << c.what;
    }
}

TEST(GroupIntoLines, NastaliqStepsJoinTheLineTheyBelongTo) {
    // A line of ten right-to-left letters at y = 100 (10 pt, advance 5),
    // and letters a Nastaliq font raised off it: strewn along it within an
    // em, they are part of it; a line of text is never set that close.
    auto letter = [](double x, double y, bool rtl = true) {
        Placed p = glyph(x, y);
        p.text.read = true;
        p.text.text = rtl ? "\u0628" : "b";
        (rtl ? p.text.strong_rtl : p.text.strong_ltr) = 1;
        return p;
    };
    struct Case { const char* what; std::vector<Placed> raised; std::vector<std::size_t> lines; int latin = 0; };
    const Case cases[] = {
        {"strewn above a line that quotes Latin", {letter(3, 104), letter(20, 104), letter(38, 104)}, {13}, 4},
        {"three letters strewn 4 pt above", {letter(3, 104), letter(20, 104), letter(38, 104)}, {13}},
        {"strewn 4 pt below", {letter(3, 96), letter(20, 96), letter(38, 96)}, {13}},
        {"one letter 6 pt above", {letter(20, 106)}, {11}},
        {"Latin letters strewn above", {letter(3, 104, false), letter(20, 104, false), letter(38, 104, false)}, {3, 10}},
        {"three touching letters above", {letter(10, 104), letter(15, 104), letter(20, 104)}, {3, 10}},
        {"strewn more than an em above", {letter(3, 112), letter(20, 112), letter(38, 112)}, {3, 10}},
        {"strewn beyond the line's end", {letter(3, 104), letter(20, 104), letter(90, 104)}, {3, 10}},
        // two columns' lines side by side hold whole words, however wide the gutter
        {"a word of five letters above",
         {letter(0, 104), letter(5, 104), letter(10, 104), letter(15, 104), letter(20, 104), letter(45, 104)},
         {6, 10}},
    };
    for (const auto& c : cases) {
        std::vector<Placed> glyphs;
        for (int i = 0; i < 10; ++i) glyphs.push_back(letter(5.0 * i, 100, i >= c.latin));
        glyphs.insert(glyphs.end(), c.raised.begin(), c.raised.end());
        const auto lines = group_into_lines(glyphs);
        EXPECT_EQ(line_sizes(lines), c.lines) << c.what;
        EXPECT_EQ(lines.back().front().glyph.y, 100) << c.what;
    }
}

TEST(GroupIntoLines, LiftedPunctuationJoinsItsLine) {
    // A line of ten Latin letters at y = 100 (10 pt, advance 5), and one
    // more glyph off it: a punctuation mark lifted inside the line's band,
    // beside its letters, is part of it; a letter, or a mark below the band,
    // or one past the line's end, stands apart.
    auto at = [](double x, double y, const char* text) {
        Placed p = glyph(x, y);
        p.text.read = true;
        p.text.text = text;
        p.text.letter = text[0] >= 'a' && text[0] <= 'z';
        p.text.strong_ltr = p.text.letter ? 1 : 0;
        return p;
    };
    struct Case { const char* what; Placed off; std::vector<std::size_t> lines; };
    const Case cases[] = {
        {"a comma half a size up", at(50, 104.6, ","), {11}},
        {"a colon a little down", at(50, 98, ":"), {11}},
        {"a letter half a size up", at(50, 104.6, "x"), {1, 10}},
        {"a comma below the band", at(50, 96, ","), {10, 1}},
        {"a comma far past the line's end", at(80, 104.6, ","), {1, 10}},
    };
    for (const auto& c : cases) {
        std::vector<Placed> glyphs;
        for (int i = 0; i < 10; ++i) glyphs.push_back(at(5.0 * i, 100, "b"));
        glyphs.push_back(c.off);
        EXPECT_EQ(line_sizes(group_into_lines(glyphs)), c.lines) << c.what;
    }
}
