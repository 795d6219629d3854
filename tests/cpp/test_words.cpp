/*
 * Tests line_words, which splits a built line into words in logical order, each with its text and
 * a box. LineFixture paints glyphs by text, x and advance, build() makes the line, and line_words
 * reads the fixture's glyphs, that line and the fixture's fonts. The cases cover right-to-left
 * order, where painted spaces and gaps cut, a Latin word inside Arabic, diacritics without
 * advance, a multi-word ActualText and a single-word line.
 */
#include <gtest/gtest.h>

#include <functional>

#include "line_fixture.hpp"
#include "words.hpp"

using namespace inkra;
using inkra::testing::LineFixture;

namespace {

constexpr const char* kBeh = "\u0628";
constexpr const char* kTeh = "\u062A";
constexpr const char* kKaf = "\u0643";

struct Expected {
    std::string text;
    double x0, x1;
};

struct WordCase {
    const char* what;
    std::function<void(LineFixture&)> paint;
    std::vector<Expected> words;  // logical order
};

}  // namespace

// Size 10 throughout: a glyph's box runs from 2.5 below its baseline to 7.5 above.
TEST(LineWords, EachWordBoxedByItsOwnGlyphsInLogicalOrder) {
    // In the painted-space case the space ends at 6, so teh starts only 0.2 later, while the gap
    // from teh's end at 11.2 to kaf at 13 is 1.8. The painted space cuts and the wider unpainted
    // gap does not, and the box of the second word starts at 6.2, not at the space.
    const std::vector<WordCase> cases = {
        {"right to left: the first word is the rightmost",
         [](LineFixture& f) { f.add(kBeh, 0, 5); f.add(kTeh, 5, 5); f.add(kKaf, 14, 5); },
         {{kKaf, 14, 19}, {"\u062A\u0628", 0, 10}}},
        {"a painted space cuts where a narrower gap elsewhere does not",
         [](LineFixture& f) { f.add(kBeh, 0, 5); f.add(" ", 5, 1); f.add(kTeh, 6.2, 5); f.add(kKaf, 13, 5); },
         {{"\u0643\u062A", 6.2, 18}, {kBeh, 0, 5}}},
        {"a Latin word inside Arabic keeps its place in the text and its box on the page",
         [](LineFixture& f) {
             // PDF spans 15 to 30 between teh-beh (0 to 10) and kaf-beh (35 to 45): the rightmost
             // Arabic word comes first, and PDF keeps its letters left to right.
             f.add(kBeh, 0, 5); f.add(kTeh, 5, 5);
             f.add("P", 15, 5); f.add("D", 20, 5); f.add("F", 25, 5);
             f.add(kKaf, 35, 5); f.add(kBeh, 40, 5);
         },
         {{"\u0628\u0643", 35, 45}, {"PDF", 15, 30}, {"\u062A\u0628", 0, 10}}},
        {"left to right",
         [](LineFixture& f) { f.add("a", 0, 5); f.add("b", 5, 5); f.add("c", 13, 5); },
         {{"ab", 0, 10}, {"c", 13, 18}}},
        {"a diacritic without advance stays in its letter's word",
         [](LineFixture& f) { f.add(kBeh, 0, 5); f.add("\u064E", 2, 0); f.add(kKaf, 9, 5); },
         {{kKaf, 9, 14}, {"\u0628\u064E", 0, 5}}},
    };
    for (const auto& c : cases) {
        LineFixture f;
        c.paint(f);
        auto line = f.build();
        ASSERT_TRUE(line) << c.what;
        auto words = line_words(f.glyphs(), *line, f.fonts());
        ASSERT_EQ(words.size(), c.words.size()) << c.what << ": " << line->text;
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, c.words[i].text) << c.what << " word " << i;
            EXPECT_DOUBLE_EQ(words[i].box.x0, c.words[i].x0) << c.what << " word " << i;
            EXPECT_DOUBLE_EQ(words[i].box.x1, c.words[i].x1) << c.what << " word " << i;
            // With a box running from 2.5 below to 7.5 above the baseline, 697.5 and 707.5 put
            // every word on the fixture's baseline at 700.
            EXPECT_DOUBLE_EQ(words[i].box.y0, 697.5) << c.what;
            EXPECT_DOUBLE_EQ(words[i].box.y1, 707.5) << c.what;
        }
    }
}

TEST(LineWords, WordsTheGlyphsCannotTellApartShareTheLineBox) {
    // One glyph replaced by a three-word ActualText: no gaps to cut at.
    LineFixture f;
    // One glyph 30 wide carries a three-word ActualText, set on the glyph that add returns.
    f.add("a", 0, 30).actual = "one two six";
    auto line = f.build();
    ASSERT_TRUE(line);
    auto words = line_words(f.glyphs(), *line, f.fonts());
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "one");
    EXPECT_EQ(words[2].text, "six");
    // Shares in order along the line, within its box, not overlapping.
    EXPECT_DOUBLE_EQ(words[0].box.x0, line->bbox.x0);
    // Strict comparisons require a gap between neighbouring shares, not just touching boxes.
    EXPECT_LT(words[0].box.x1, words[1].box.x0);
    EXPECT_LT(words[1].box.x1, words[2].box.x0);
    EXPECT_LE(words[2].box.x1, line->bbox.x1);
}

TEST(LineWords, OneWordIsTheLine) {
    LineFixture f;
    f.add(kBeh, 0, 5);
    f.add(kTeh, 5, 5);
    auto line = f.build();
    ASSERT_TRUE(line);
    auto words = line_words(f.glyphs(), *line, f.fonts());
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, line->text);
    // With no cut anywhere, the single word gets exactly the line's text and bounding box.
    EXPECT_EQ(words[0].box, line->bbox);
}
