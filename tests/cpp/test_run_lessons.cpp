#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_lessons.hpp"

using namespace inkra;

namespace {

constexpr std::uint32_t kSpace = 3;

// A line painted left to right, glyph after glyph, in font F at size 10.
struct PaintedLine {
    std::vector<Glyph> glyphs;
    double y = 700;

    PaintedLine& paint(std::initializer_list<std::uint32_t> codes) {
        for (std::uint32_t code : codes) {
            Glyph g;
            g.font = "F";
            g.size = 10;
            g.x = glyphs.empty() || glyphs.back().y != y ? 0 : glyphs.back().x + 5;
            g.y = y;
            g.advance = 5;
            g.code = code;
            glyphs.push_back(g);
        }
        return *this;
    }
    PaintedLine& next_line() {
        y -= 20;
        return *this;
    }
};

// What the map hangs on codes, and what the font's program reads.
struct Font {
    std::map<std::uint32_t, std::string> entries;
    std::map<std::uint32_t, std::string> program{{kSpace, " "}};
};

RunLessons learn(const std::vector<Glyph>& glyphs, const Font& font) {
    RunLessons lessons;
    auto entry = [&](std::uint32_t code) -> std::optional<std::string> {
        auto it = font.entries.find(code);
        return it == font.entries.end() ? std::nullopt : std::optional(it->second);
    };
    auto known = [&](std::uint32_t code) -> std::optional<std::string> {
        if (auto it = font.program.find(code); it != font.program.end()) return it->second;
        if (const std::string* t = lessons.find(code)) return *t;
        return std::nullopt;
    };
    learn_from_runs(glyphs, "F", entry, known, lessons);
    return lessons;
}

std::map<std::uint32_t, std::string> taught(const RunLessons& lessons) {
    return {lessons.text.begin(), lessons.text.end()};
}

}  // namespace

TEST(RunLessons, RunTextsLinedUpWithTheirGlyphs) {
    // "بت ثج" painted left to right: ج ث space ت ب (codes 10..13).
    const std::vector<Glyph> line = PaintedLine{}.paint({10, 11, kSpace, 12, 13}).glyphs;
    Font leftmost;  // the leftmost glyph holds the text up to the cluster beside it
    leftmost.entries = {{10, "بت "}, {11, ""}, {12, ""}, {13, ""}};
    EXPECT_EQ(taught(learn(line, leftmost)), (std::map<std::uint32_t, std::string>{{12, "ت"}, {13, "ب"}}));
    Font rightmost;  // the rightmost glyph, read first, holds the whole run
    rightmost.entries = {{13, "بت ثج"}};
    EXPECT_EQ(taught(learn(line, rightmost)),
              (std::map<std::uint32_t, std::string>{{10, "ج"}, {11, "ث"}, {12, "ت"}, {13, "ب"}}));
}

TEST(RunLessons, GlyphsThatDrawSeveralCharacters) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> painted;  // left to right
        const char* text;                    // hung on the rightmost glyph
        std::map<std::uint32_t, std::string> program;
        std::map<std::uint32_t, std::string> want;
    };
    const std::vector<Case> cases = {
        // سلام: meem, lam-alef, seen
        {"lam-alef", {20, 21, 22}, "سلام", {}, {{20, "م"}, {21, "لا"}, {22, "س"}}},
        // قـــال: the three tatweels drawn as one stretched kashida
        {"a stretched kashida", {30, 31, 32, 33}, "قـــال", {}, {{30, "ل"}, {31, "ا"}, {32, "ـــ"}, {33, "ق"}}},
        // بَتِ: the font paints each letter's vowel after it, left to right,
        // so in reading order the vowels come first; the program reads them
        {"vowels before their letters", {40, 41, 42, 43}, "بَتِ", {{41, "\u0650"}, {43, "\u064E"}},
         {{40, "ت"}, {42, "ب"}}},
        // a glyph the program reads otherwise: the run is not this text's
        {"contradicted by the program", {50, 51}, "بت", {{51, "ج"}}, {}},
        // بە: the font draws Kurdish ae with heh's glyph and names it heh
        {"a letter drawn as its regional variant", {80, 81}, "بە", {{80, "ه"}}, {{81, "ب"}}},
        // more glyphs than characters: a piece drawn apart, nothing learned
        {"a piece drawn apart", {60, 61, 62}, "بت", {}, {}},
        // بِّ: shadda and kasra drawn as one glyph
        {"shadda with its vowel", {70, 71}, "بِّ", {}, {{70, "\u0650\u0651"}, {71, "ب"}}},
        // أب: the font draws alef with hamza as alef and a hamza mark,
        // painted left to right after the beh: ب ء ا
        {"alef and its hamza apart", {90, 91, 92}, "أب", {{91, "\u0654"}}, {{90, "ب"}, {92, "ا"}}},
        // the same count, but no glyph read as the hamza: a piece drawn
        // apart would count alike, so nothing is learned
        {"an unread glyph where the hamza would be", {93, 94, 95, 96}, "أبت", {}, {}},
    };
    for (const Case& c : cases) {
        Font font;
        font.entries = {{c.painted.back(), c.text}};
        font.program.insert(c.program.begin(), c.program.end());
        PaintedLine line;
        for (std::uint32_t code : c.painted) line.paint({code});
        auto got = taught(learn(line.glyphs, font));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(RunLessons, OnlyAGlyphsFirstPaintingHungText) {
    // Glyph 13 is painted once before the run it ends: the entry hung on it
    // was that first painting's, and says nothing of the later run.
    Font font;
    font.entries = {{13, "بت ثج"}};
    const std::vector<Glyph> line = PaintedLine{}.paint({13}).next_line().paint({10, 11, kSpace, 12, 13}).glyphs;
    EXPECT_TRUE(learn(line, font).text.empty());
}

TEST(RunLessons, ARunThatEarlierLessonsContradictTeachesNothing) {
    // The first run teaches 11 teh; the second would make it jeem.
    Font font;
    font.entries = {{12, "بت"}, {14, "بج"}};
    const std::vector<Glyph> lines = PaintedLine{}.paint({11, 12}).next_line().paint({11, 14}).glyphs;
    EXPECT_EQ(taught(learn(lines, font)), (std::map<std::uint32_t, std::string>{{11, "ت"}, {12, "ب"}}));
}

TEST(RunLessons, AWalkEndsWithItsRun) {
    // The rightmost glyph's text is the whole run's: a run that gives out
    // before its text does (the next glyph stands on another line, or is
    // another font's) is not that text's, and a lone word would line up by
    // chance. Two words lined up before it gives out do teach.
    Font font;
    font.entries = {{11, "و بت"}};  // a run whose one glyph would pass for "و"
    PaintedLine lines;
    lines.paint({10}).next_line().paint({11});
    EXPECT_TRUE(learn(lines.glyphs, font).text.empty());
    font.entries = {{13, "بت ثج خ"}};
    std::vector<Glyph> other_font = PaintedLine{}.paint({9, 10, 11, kSpace, 12, 13}).glyphs;
    other_font[0].font = "G";
    EXPECT_EQ(taught(learn(other_font, font)),
              (std::map<std::uint32_t, std::string>{{10, "ج"}, {11, "ث"}, {12, "ت"}, {13, "ب"}}));
}

TEST(RunLessons, TheTextsFirstWordMayBeCut) {
    // Hung on the leftmost glyph, the text starts where the glyph painted
    // before it ended: in the middle of a word, whose glyphs it cannot
    // pair. "ت ثج" ends with the cluster of 14: 10 and 11 are left out,
    // and the cut word "ت" does not pair with the glyphs of "بت".
    Font font;
    font.entries = {{10, "ت ثج"}};
    const std::vector<Glyph> line = PaintedLine{}.paint({10, 11, 14, 15, kSpace, 12, 13}).glyphs;
    EXPECT_EQ(taught(learn(line, font)), (std::map<std::uint32_t, std::string>{{14, "ج"}, {15, "ث"}}));
}

TEST(RunLessons, AWalkEndsAtALatinLetter) {
    // Past a Latin word, the run's glyphs and its text no longer go in
    // opposite directions: "ثخ" would pair with 31 and 30 by count alone.
    Font font;
    font.entries = {{33, "بت جح ثخ"}};
    font.program[40] = "A";
    const std::vector<Glyph> line = PaintedLine{}.paint({30, 31, kSpace, 40, kSpace, 32, 33}).glyphs;
    EXPECT_TRUE(learn(line, font).text.empty());
}
