#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>

#include "line_fixture.hpp"

using namespace inkra;
using inkra::testing::LineFixture;

namespace {

// Letters used below (base forms unless said otherwise).
constexpr const char* kBeh = "\u0628";
constexpr const char* kTeh = "\u062A";
constexpr const char* kKaf = "\u0643";
constexpr const char* kAlef = "\u0627";
constexpr const char* kAlefHamza = "\u0623";

struct LineCase {
    const char* what;
    std::function<void(LineFixture&)> paint;
    const char* text;
};

void expect_texts(const std::vector<LineCase>& cases) {
    for (const auto& c : cases) {
        LineFixture f;
        c.paint(f);
        auto line = f.build();
        ASSERT_TRUE(line.has_value()) << c.what;
        EXPECT_EQ(line->text, c.text) << c.what;
    }
}

struct DebugEnv {
    DebugEnv() { setenv("INKRA_DBG", "", 1); }
    ~DebugEnv() { unsetenv("INKRA_DBG"); }
};

}  // namespace

TEST(BuildLine, NothingToBuild) {
    LineFixture f;
    EXPECT_FALSE(f.build().has_value());
    f.add("", 0, 5);
    f.add("", 5, 5);
    EXPECT_FALSE(f.build().has_value());
}

TEST(BuildLine, UndecodableGlyphCountsAsUnresolved) {
    LineFixture f;
    f.add_unmapped(0, 5);
    auto line = f.build();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "\uFFFD");
    EXPECT_EQ(line->unresolved, 1u);
    EXPECT_EQ(line->glyph_count, 1u);
    EXPECT_DOUBLE_EQ(line->confidence(), 0.0);
    EXPECT_FALSE(line->rtl);
}

TEST(BuildLine, WordGaps) {
    // Size 10: a word ending at x = 5 and the next one starting at 5 + gap.
    auto words = [](double gap) {
        return [=](LineFixture& f) {
            f.add(kBeh, 0, 5);
            f.add(kKaf, 5 + gap, 5);
        };
    };
    // Justified Persian from XeTeX: letters touch, words lie 0.147 to 0.24
    // sizes apart, no space is painted; the one space glyph painted is a
    // zero-width non-joiner kerned back to nothing.
    auto justified = [](bool zwnj) {
        return [=](LineFixture& f) {
            double x = 0;
            for (double gap : {0.0, 1.47, 0.0, 2.4, 0.0}) {
                x += gap;
                f.add(kBeh, x, 5);
                x += 5;
            }
            if (zwnj) {
                f.add(" ", x, 1.6);
                f.add(kTeh, x - 0.2, 5);
            }
        };
    };
    // A line that paints its word spaces: other gaps are kerning or cells.
    auto spaced = [](double gap) {
        return [=](LineFixture& f) {
            f.add(kBeh, 0, 5);
            f.add(kKaf, 5 + gap, 5);
            f.add(" ", 20, 2.5);
            f.add(kTeh, 22.5, 5);
        };
    };
    // The same, with a Latin word beside the Arabic one.
    auto spaced_latin = [](double gap) {
        return [=](LineFixture& f) {
            f.add("a", 0, 5);
            f.add(kKaf, 5 + gap, 5);
            f.add(" ", 20, 2.5);
            f.add(kTeh, 22.5, 5);
        };
    };
    expect_texts({
        {"gap 0.2 x size", words(2), "\u0643 \u0628"},
        {"gap 0.1 x size", words(1), "\u0643\u0628"},
        {"justified, narrow word gaps", justified(false), "\u0628\u0628 \u0628\u0628 \u0628"},
        {"justified, a kerned-away space glyph", justified(true), "\u062A\u0628\u0628 \u0628\u0628 \u0628"},
        {"painted spaces: a kerning gap of 0.2 x size", spaced(2), "\u062A \u0643\u0628"},
        {"painted spaces: a gap of 0.3 x size", spaced(3), "\u062A \u0643 \u0628"},
        // no font kerns across scripts
        {"painted spaces: 0.2 x size between scripts", spaced_latin(2), "\u062A \u0643 a"},
        {"painted spaces: 0.05 x size between scripts", spaced_latin(0.5), "\u062A \u0643a"},
        // a zero-advance glyph never opens a gap
        {"zero advance", [](LineFixture& f) { f.add(kBeh, 0, 5); f.add("\u064E", 9, 0); }, "\u0628\u064E"},
        {"ltr words", [](LineFixture& f) { f.add("a", 0, 5); f.add("b", 7, 5); }, "a b"},
        // letter-spaced text: the letters' own spacing is no word gap
        {"letter spacing", [](LineFixture& f) {
             double x = 0;
             for (const char* c : {"a", "b", "c", " ", "d", "e", "f"}) {
                 f.add(c, x, 5);
                 x += std::string_view(c) == " " ? 2.5 : 7;
             } },
         "abc def"},
        // a stretched joined word (kashida drawn as a rule): the initial
        // form on the right reaches across the gap
        {"gap inside a joined word", [](LineFixture& f) { f.add("\uFE90", 0, 5); f.add("\uFE91", 8, 5); }, "\u0628\u0628"},
    });
}

TEST(BuildLine, NonJoinersTheProducerHid) {
    // Size 10: mi-khwahand's yeh and khah, flush; the yeh is read first.
    // `painted` numbers each glyph in painting order (0: not painted).
    constexpr const char* kYeh = "\u06CC";
    constexpr const char* kKhah = "\u062E";
    struct Painted {
        std::size_t yeh, space, khah;  // the space is left out when 0
    };
    constexpr Painted kLeftToRight{3, 2, 1}, kRightToLeft{1, 2, 3}, kSpaceLast{3, 4, 1}, kNoSpace{3, 0, 1};
    auto pair = [](const char* yeh, const char* khah, Painted order, double space_at = 5) {
        return [=](LineFixture& f) {
            f.add(yeh, 5, 5).painted = order.yeh;
            if (order.space) f.add(" ", space_at, 1.6).painted = order.space;
            f.add(khah, 0, 5).painted = order.khah;
        };
    };
    const std::string parted = std::string(kYeh) + "\u200C" + kKhah;
    const std::string joined = std::string(kYeh) + kKhah;
    expect_texts({
        // XeTeX paints left to right; HarfBuzz drew the non-joiner as a
        // space where the pen stood and took its advance back
        {"a space taken back, painted left to right", pair(kYeh, kKhah, kLeftToRight), parted.c_str()},
        // LuaTeX paints in reading order and moves the pen left first: the
        // space ends where the yeh starts, under the khah
        {"a space taken back, painted right to left", pair(kYeh, kKhah, kRightToLeft, 3.4), parted.c_str()},
        // a space laid on a letter's body is not where any pen stood
        {"a space on the khah's body", pair(kYeh, kKhah, kRightToLeft, 2), joined.c_str()},
        // a space painted elsewhere in the line parts nothing here
        {"a space painted after both", pair(kYeh, kKhah, kSpaceLast), joined.c_str()},
        // final yeh beside initial khah: the shaper parted letters that join
        {"unjoined forms, nothing painted between", pair("\uFBFD", "\uFEA7", kNoSpace), parted.c_str()},
        {"joined forms, nothing painted between", pair("\uFBFE", "\uFEA8", kNoSpace), joined.c_str()},
        // a hidden character between joined forms is no non-joiner
        {"joined forms, a space taken back", pair("\uFBFE", "\uFEA8", kLeftToRight), joined.c_str()},
        {"Latin letters, a space taken back", pair("a", "b", kLeftToRight), "ba"},
        // LibreOffice paints the non-joiner with a glyph of no width, which
        // its position sorts past the yeh: it goes between the letters
        // painted on either side
        {"a glyph of its own, past the yeh", [](LineFixture& f) {
             f.add(kKhah, 0, 5).painted = 1;
             f.add("\u200C", 5.1, 0).painted = 2;
             f.add(kYeh, 5, 5).painted = 3;
         }, parted.c_str()},
        // the non-joiner follows the yeh's vowel, not the yeh alone
        {"a vowel on the yeh", [](LineFixture& f) {
             f.add(kKhah, 0, 5).painted = 1;
             f.add(" ", 5, 1.6).painted = 2;
             f.add(kYeh, 5, 5).painted = 3;
             f.add("\u064E", 7, 0).painted = 4;
         }, "\u06CC\u064E\u200C\u062E"},
        // a space that opens a gap parts words
        {"a word space", [](LineFixture& f) {
             f.add(kKhah, 0, 5).painted = 1;
             f.add(" ", 5, 3).painted = 2;
             f.add(kYeh, 8, 5).painted = 3;
         }, "\u06CC \u062E"},
        // beside a digit the glyph is kept where it stands
        {"a glyph of its own beside a digit", [](LineFixture& f) {
             f.add("1", 0, 5).painted = 1;
             f.add("\u200C", 5, 0).painted = 2;
             f.add(kYeh, 5, 5).painted = 3;
         }, "\u06CC\u200C1"},
    });
}

TEST(BuildLine, OutlinesCloseGapsTheirAdvancesLeave) {
    // Size 10. `outline` gives a glyph the ink its font program reports,
    // in shares of its advance.
    auto outline = [](LineFixture& f, Placed& p, float left, float right) {
        read_text(p, f.fonts());
        p.text.ink = {left, right};
    };
    // Urdu "بولتے" in Amiri, painted left to right by Chromium: the yeh
    // barree's tail runs under teh and lam to the waw, whose advance stands
    // 0.6 sizes past the lam's; a painted space parts the next word.
    auto yeh_barree = [=](bool tail) {
        return [=](LineFixture& f) {
            Placed& yeh = f.add("ے", 0, 4);
            if (tail) outline(f, yeh, 0.2f, 3.54f);
            f.add(kTeh, 4, 2.7);
            f.add("ل", 6.7, 2.3);
            Placed& waw = f.add("و", 15, 4.5);
            if (tail) outline(f, waw, -0.23f, 1.06f);
            f.add(kBeh, 19.5, 2.5);
            f.add(" ", 22, 3.8);
            f.add("ہ", 25.8, 5.9);
        };
    };
    // TeX (no painted spaces, words 0.2 sizes apart): two letters 0.13
    // sizes apart by their advances. `tail_gap` is how far the outline of
    // the right one (read first) stops short of the left one; a negative
    // one reaches under it.
    auto pair = [=](const char* right, double tail_gap) {
        return [=](LineFixture& f) {
            f.add(kKaf, 0, 5);
            f.add(kBeh, 7, 5);
            Placed& first = f.add(right, 13.3, 4);
            outline(f, first, static_cast<float>(-(1.3 - tail_gap) / 4), 1.0f);
            f.add(kAlef, 19.3, 2);
        };
    };
    // A line of two letters shows no word gap of its own: reh, `gap` sizes
    // past a beh by their advances, its outline `tail_gap` short of it.
    auto lone_pair = [=](double gap, double tail_gap) {
        return [=](LineFixture& f) {
            f.add(kBeh, 7, 5);
            Placed& reh = f.add("\u0631", 12 + 10 * gap, 4);
            outline(f, reh, static_cast<float>(-(10 * gap - tail_gap) / 4), 1.0f);
        };
    };
    // Latin italics hang an f over the word space: no join.
    auto italic_f = [=](LineFixture& f) {
        Placed& ff = f.add("f", 0, 3);
        outline(f, ff, -0.5f, 1.9f);
        f.add("t", 5.5, 3);
        f.add("h", 8.5, 5);
    };
    expect_texts({
        {"yeh barree by advances", yeh_barree(false), "ہ بو لتے"},
        {"yeh barree's tail under the word", yeh_barree(true), "ہ بولتے"},
        {"joined letters whose outlines touch", pair(kBeh, 0.2), "\u0627 \u0628\u0628 \u0643"},
        {"joined letters a tenth of a size apart", pair(kBeh, 1.0), "\u0627 \u0628 \u0628 \u0643"},
        // reh joins no letter after it: its tail may reach under the next word
        {"reh's tail under the letter after it", pair("\u0631", -0.5), "\u0627 \u0631 \u0628 \u0643"},
        // Amiri kerns a letter away from reh's tail until their outlines meet
        {"a short line: the letter after reh kerned to meet its tail", lone_pair(0.12, 0), "\u0631\u0628"},
        {"a short line: reh's tail reaching under the next word", lone_pair(0.12, -0.5), "\u0631 \u0628"},
        {"a short line: a word space after reh", lone_pair(0.25, 0), "\u0631 \u0628"},
        {"an italic f over a word space", italic_f, "f th"},
    });
}

TEST(BuildLine, EachFontItsOwnWordGap) {
    // TeX, no painted spaces: an Arabic font whose word space is 0.59 sizes
    // beside a Latin font whose space is 0.3. By the Arabic gaps alone the
    // Latin words would run together; each font is judged by its own.
    auto line = [](int latin_words) {
        LineFixture f;
        double x = 0;
        for (int w = 0; w < latin_words; ++w, x += 3) {
            f.add("a", x, 5, "F2");
            f.add("b", x + 5, 5, "F2");
            x += 10;
        }
        x += 3;
        for (int w = 0; w < 3; ++w, x += 5.9) {
            f.add(kBeh, x, 5);
            f.add(kKaf, x + 5, 5);
            x += 10;
        }
        auto built = build_line(f.glyphs(), f.fonts({"F1", "F2"}));
        return built ? built->text : std::string("none");
    };
    EXPECT_EQ(line(3), "\u0643\u0628 \u0643\u0628 \u0643\u0628 ab ab ab");
    // one Latin gap shows no even gap of its own: a usual word space parts it
    EXPECT_EQ(line(2), "\u0643\u0628 \u0643\u0628 \u0643\u0628 ab ab");
}

TEST(BuildLine, ShapedLettersNarrowerThanTheirWidth) {
    // Chromium paints left to right; shaping moved the pen 4.5 pt past a
    // kaf whose width in the font is 7.6 pt, where the space glyph starts.
    // Measured by its width the kaf would swallow the space.
    auto line = [](double space_at) {
        LineFixture f(13);
        f.add(kKaf, 387.0, 7.6).painted = 1;
        f.add(" ", space_at, 3.8).painted = 2;
        f.add(kBeh, 395.3, 4.8).painted = 3;
        settle_extents(f.glyphs());
        auto built = f.build();
        return built ? built->text : std::string("none");
    };
    EXPECT_EQ(line(391.5), "\u0628 \u0643");
    // a space painted at the letter's own origin moves no pen
    EXPECT_EQ(line(387.5), "\u0628\u0643");
}

TEST(BuildLine, MarksWithAWidth) {
    // Some fonts give their marks a width. Titr's fatha (2.33 pt) is painted
    // over its letter right after it: it moves no pen, so it cannot narrow
    // the lam before it. Lemonada's shadda with its kasra is set between
    // kaf and reh, flush with both: its width is room inside the word.
    auto settled = [](LineFixture& f) {
        const FontMap fonts = f.fonts();
        for (Placed& p : f.glyphs()) read_text(p, fonts);
        settle_extents(f.glyphs());
    };
    auto titr = [=](LineFixture& f) {
        f.add("\u0642", 534.65, 3.93).painted = 1;
        f.add("\u064E", 535.36, 2.33).painted = 2;
        f.add(kAlef, 531.06, 3.6).painted = 3;
        f.add("\u0644", 523.75, 7.31).painted = 4;
        f.add("\u064E", 526.14, 2.33).painted = 5;
        settled(f);
    };
    // `mark_x` and `reh_x`: where the glyph and the reh after it stand;
    // Pango sets them a little more loosely than LuaTeX.
    auto lemonada = [=](double mark_x, double reh_x) {
        return [=](LineFixture& f) {
            f.add(kKaf, 368.83, 12.07).painted = 1;
            f.add("\u0650\u0651", mark_x, 3.26).painted = 2;
            f.add("\u0631", reh_x, 5.87).painted = 3;
            settled(f);
        };
    };
    // The glyph ending a word, set left of its letter, reaches into the word
    // space before the next word's kaf: it fills no gap.
    auto word_end = [=](LineFixture& f) {
        f.add(kKaf, 0, 5).painted = 3;
        f.add("\u0631", 9, 5).painted = 1;
        f.add("\u0650\u0651", 6.5, 2.5).painted = 2;
        settled(f);
    };
    expect_texts({
        {"a mark painted over its letter", titr, "\u0642\u064E\u0627\u0644\u064E"},
        {"a mark taking room between letters", lemonada(365.57, 359.70), "\u0643\u0650\u0651\u0631"},
        {"a mark set loosely between letters", lemonada(365.17, 358.93), "\u0643\u0650\u0651\u0631"},
        {"a mark reaching into a word space", word_end, "\u0631\u0650\u0651 \u0643"},
    });
}

TEST(BuildLine, SpacePaintedOverALetterIsDropped) {
    expect_texts({
        {"space over the letter before it", [](LineFixture& f) { f.add(kBeh, 0, 5); f.add(" ", 0.5, 2); f.add(kKaf, 5, 5); },
         "\u0643\u0628"},
        {"space between the letters", [](LineFixture& f) { f.add(kBeh, 0, 5); f.add(" ", 5, 2); f.add(kKaf, 7, 5); },
         "\u0643 \u0628"},
    });
}

TEST(BuildLine, NoSpaceAfterADecodedSpaceButAfterAnActualTextSpace) {
    auto pieces = [](bool actual) {
        LineFixture f;
        f.add("\u0625", 0, 5);
        f.add("\u0625", 5, 5);
        Placed& space = f.add(" ", 10, 2.5);
        if (actual) space.actual = " ";
        f.add(kBeh, 17, 5);
        std::vector<std::string> out;
        if (auto d = f.draft())
            for (const auto& p : d->pieces) out.push_back(p.text);
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(pieces(false), (Texts{"\u0625", "\u0625", " ", "\u0628"}));
    EXPECT_EQ(pieces(true), (Texts{"\u0625", "\u0625", " ", " ", "\u0628"}));
}

TEST(BuildLine, MarksStayWithTheirLetters) {
    expect_texts({
        // right to left: teh (left), beh with its marks (right)
        {"one mark", [](LineFixture& f) { f.add(kTeh, 0, 5); f.add(kBeh, 5, 6); f.add("\u064E", 7, 0); },
         "\u0628\u064E\u062A"},
        // two marks of one combining class: their met order survives normalisation
        {"two marks", [](LineFixture& f) {
             f.add(kTeh, 0, 5); f.add(kBeh, 5, 6); f.add("\u0654", 7, 0); f.add("\u0653", 8, 0); },
         "\u0628\u0654\u0653\u062A"},
        {"isolated mark form", [](LineFixture& f) { f.add(kTeh, 0, 5); f.add(kBeh, 5, 6); f.add("\uFE76", 7, 0); },
         "\u0628\u064E\u062A"},
        // on a lam-alef ligature: the lam's marks go on the lam
        {"lam-alef and a fatha", [](LineFixture& f) { f.add("\uFEFB", 0, 6); f.add("\u064E", 3, 0); },
         "\u0644\u064E\u0627"},
        // fathatan is written on either letter: the half it stands over says which
        {"lam-alef and fathatan over the alef", [](LineFixture& f) {
             f.add("\uFEFB", 0, 6); f.add("\u064B", 1, 0); },
         "\u0644\u0627\u064B"},
        {"lam-alef and fathatan over the lam", [](LineFixture& f) {
             f.add("\uFEFB", 0, 6); f.add("\u064B", 4.5, 0); },
         "\u0644\u064B\u0627"},
        {"lam-hamza-alef, marks at two places", [](LineFixture& f) {
             f.add("\uFEF7", 0, 7); f.add("\u064E", 0.5, 0); f.add("\u0652", 4.5, 0); },
         "\u0644\u0652\u0623\u064E"},
        {"lam-hamza-alef, one mark: after the pair", [](LineFixture& f) {
             f.add("\uFEF7", 0, 7); f.add("\u064E", 3, 0); },
         "\u0644\u0623\u064E"},
        // left to right: appended where met
        {"ltr mark", [](LineFixture& f) { f.add("a", 0, 5); f.add("\u0301", 2, 0); f.add("b", 5, 5); },
         "\u00E1b"},
    });
}

TEST(BuildLine, MarksPaintedBesideTheirLetters) {
    // Teh at [0, 5], beh at [5, 11]; the fatha belongs to beh but its origin
    // (x = 4) lies over teh, as shaped text often places it. Painted next to
    // beh, it follows beh whichever way the producer paints.
    auto paint = [](std::array<std::size_t, 3> order, double mark_x) {
        return [=](LineFixture& f) {
            f.add(kTeh, 0, 5).painted = order[0];
            f.add(kBeh, 5, 6).painted = order[1];
            f.add("\u064E", mark_x, 0).painted = order[2];
        };
    };
    expect_texts({
        {"logical order: beh, fatha, teh", paint({3, 1, 2}, 4), "\u0628\u064E\u062A"},
        {"visual order: teh, fatha, beh", paint({1, 3, 2}, 4), "\u0628\u064E\u062A"},
        {"painting order unknown: the origin decides", paint({0, 0, 0}, 4), "\u0628\u062A\u064E"},
        {"too far from its letter: the origin decides", paint({3, 1, 2}, -20), "\u0628\u062A\u064E"},
        {"left to right: the letter before it", [](LineFixture& f) {
             f.add("a", 0, 5).painted = 1; f.add("\u0301", 6, 0).painted = 2; f.add("b", 5, 5).painted = 3; },
         "\u00E1b"},
        // In a line of more Latin letters, an Arabic word still reads right
        // to left: of the two Arabic letters around the fatha, beh comes first.
        {"an Arabic word in a Latin line", [](LineFixture& f) {
             std::size_t n = 0;
             for (const char* c : {"a", "b", "c", "d"}) {
                 const double x = 5.0 * static_cast<double>(n);
                 f.add(c, x, 5).painted = ++n;
             }
             f.add(kTeh, 40, 5).painted = ++n;  // beh at [45, 51], teh at [40, 45], the fatha over teh's edge
             f.add("\u064E", 44, 0).painted = ++n;
             f.add(kBeh, 45, 6).painted = ++n; },
         "abcd \u0628\u064E\u062A"},
    });
}

TEST(BuildLine, MarksFollowTheProducersPaintingHabit) {
    // Five letters of different widths, each with a different mark; read
    // right to left, letter 4 comes first. Producers paint a mark next to
    // its letter, before or after it by habit, with its origin at the
    // letter's anchor less the mark's own: with Amiri about a quarter of
    // the size left of the letter's middle, which on a narrow letter lies
    // over the next one.
    const char* letters[] = {"\u0628", "\u062A", "\u062B", "\u062C", "\u062D"};
    const char* marks[] = {"\u064E", "\u064F", "\u0650", "\u0652", "\u064B"};
    using Widths = std::array<double, 5>;
    const Widths varied = {4, 7, 3, 9, 5}, even = {5, 5, 5, 5, 5};
    std::string expected;
    for (int i = 4; i >= 0; --i) expected += std::string(letters[i]) + marks[i];
    enum class Order { LogicalLetterFirst, VisualMarkFirst, VisualLetterFirst };
    auto paint = [&](Order order, double from_middle, const Widths& widths, bool helpers) {
        Widths starts{};
        for (std::size_t i = 1; i < 5; ++i) starts[i] = starts[i - 1] + widths[i - 1];
        LineFixture f;
        std::size_t painted = 0;
        auto letter = [&](int i) { f.add(letters[i], starts[i], widths[i]).painted = ++painted; };
        auto mark = [&](int i) {
            f.add(marks[i], starts[i] + widths[i] / 2 + from_middle, 0).painted = ++painted;
            if (helpers) f.add("", starts[i], 0).painted = ++painted;
        };
        if (order == Order::LogicalLetterFirst) {
            for (int i = 4; i >= 0; --i) { letter(i); mark(i); }
        } else {
            for (int i = 0; i <= 4; ++i) {
                if (order == Order::VisualMarkFirst) { mark(i); letter(i); }
                else { letter(i); mark(i); }
            }
        }
        auto line = f.build();
        return line ? line->text : std::string("none");
    };
    struct Case { const char* what; Order order; double from_middle; const Widths& widths; bool helpers = false; };
    const Case cases[] = {
        {"logical order, letter first, origins left of the middle (LuaTeX, cairo)", Order::LogicalLetterFirst, -2.6, varied},
        {"visual order, mark first, origins left of the middle (XeTeX)", Order::VisualMarkFirst, -2.6, varied},
        {"visual order, letter first, origins in the middle (marks once moved right)", Order::VisualLetterFirst, 0, varied},
        {"logical order, letter first, origins in the middle", Order::LogicalLetterFirst, 0, varied},
        // Letters of one width put every mark at one offset from either
        // neighbour: both habits fit exactly, so neither is learnt and
        // the origins decide.
        {"visual order, mark first, letters of one width", Order::VisualMarkFirst, -1, even},
        // Amiri paints a stacked mark's second half as a glyph of its own
        // that names no text (LibreOffice): it parts no mark from its letter.
        {"visual order, mark first, each with a textless glyph after it", Order::VisualMarkFirst, -2.6, varied, true},
    };
    for (const auto& c : cases) EXPECT_EQ(paint(c.order, c.from_middle, c.widths, c.helpers), expected) << c.what;
}

TEST(BuildLine, OverprintedGlyphsAreOneGlyph) {
    // A heading drawn three times (shadow, fake bold) at nearly one place.
    auto heading = [](int copies, double shift) {
        return [=](LineFixture& f) {
            for (int c = 0; c < copies; ++c) {
                f.add(kBeh, 0 + c * shift, 5);
                f.add(kKaf, 5 + c * shift, 5);
            }
        };
    };
    expect_texts({
        {"three copies 0.3 pt apart", heading(3, 0.3), "\u0643\u0628"},
        {"painted once", heading(1, 0), "\u0643\u0628"},
        // the same letter twice in a word is no copy
        {"a doubled letter", [](LineFixture& f) { f.add(kBeh, 0, 5); f.add(kBeh, 5, 5); }, "\u0628\u0628"},
    });
}

TEST(BuildLine, HamzaMerge) {
    // beh on the left, then the overlaid composite and its host at one position
    // (zero-advance anchoring gives them the same run_x; the overlay is painted first).
    auto overlay = [](const char* host) {
        return [=](LineFixture& f) {
            f.add(kBeh, 0, 5);
            f.add(kAlefHamza, 5, 0);
            f.add(host, 5, 3);
        };
    };
    expect_texts({
        {"overlay before bare host", overlay(kAlef), "\u0623\u0628"},
        {"host already composite", overlay(kAlefHamza), "\u0623\u0628"},
        {"host with two alefs: no merge", overlay("\u0627\u0627"), "\u0627\u0627\u0623\u0628"},
        // a composite mark (U+0344 = U+0308 U+0301) is a diacritic, not an
        // overlaid letter: it stays on its letter and never replaces one
        {"composite mark on a letter", [](LineFixture& f) { f.add(kBeh, 0, 5); f.add("\u0344", 2, 0); f.add(kTeh, 5, 5); },
         "\u062A\u0628\u0308\u0301"},
        // a mark after the merged letter follows it
        {"mark on merged letter", [](LineFixture& f) {
             f.add(kBeh, 0, 5); f.add(kAlefHamza, 5, 0); f.add(kAlef, 5, 3); f.add("\u064E", 6, 0); },
         "\u0623\u064E\u0628"},
    });
}

TEST(BuildLine, MergeDiagnostic) {
    auto build = [] {
        LineFixture f;
        f.add(kBeh, 0, 5);
        f.add(kAlefHamza, 5, 0);
        f.add(kAlef, 5, 3);
        ::testing::internal::CaptureStderr();
        auto line = f.build();
        EXPECT_TRUE(line);
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(build(), "");
    DebugEnv env;
    EXPECT_EQ(build(), "MERGE slot=1 at_slot=Some(\"\u0623\") host=\"\u0627\" -> \"\u0623\" len=2\n"
                       "PIECES: [\"\u0628\", \"\u0623\"]\n");
}

TEST(BuildLine, ActualTextAndAnchoredSpaces) {
    expect_texts({
        {"actual text over three glyphs", [](LineFixture& f) {
             f.add(kBeh, 0, 5).actual = "\u0643\u062A\u0628";
             f.add(kTeh, 5, 5).actual = "";
             f.add(kKaf, 10, 5).actual = "";
             f.add(kBeh, 20, 5); },
         "\u0628 \u0643\u062A\u0628"},
        {"anchored space dropped", [](LineFixture& f) {
             f.add(kBeh, 0, 5); f.add(kTeh, 5, 5); f.add(" ", 5, 2.5).anchored = true; },
         "\u062A\u0628"},
        {"space in place kept", [](LineFixture& f) { f.add(kBeh, 0, 5); f.add(" ", 5, 2.5); f.add(kTeh, 7.5, 5); },
         "\u062A \u0628"},
    });
}

TEST(BuildLine, DirectionFollowsTheMajorityScript) {
    // "see بك now": an English line quoting one Arabic word keeps its order;
    // the Arabic word itself still comes out in logical order.
    auto paint = [](std::vector<const char*> glyphs) {
        return [=](LineFixture& f) {
            double x = 0;
            for (const char* g : glyphs) {
                f.add(g, x, 5);
                x += 5;
            }
        };
    };
    struct Case { const char* what; std::function<void(LineFixture&)> paint; const char* text; bool rtl; };
    const Case cases[] = {
        {"english around one arabic word", paint({"s", "e", "e", " ", kKaf, kBeh, " ", "n", "o", "w"}),
         "see \u0628\u0643 now", false},
        {"arabic around one english word", paint({kKaf, kBeh, " ", "o", "k", " ", kTeh, kBeh}),
         "\u0628\u062A ok \u0628\u0643", true},
        // Outer letters that fit both readings: the full stop ends the
        // line, whichever script has more letters.
        {"arabic line quoting more english, stop at the left",
         paint({".", "s", "a", "i", "d", " ", "h", "e", "l", "l", "o", " ", kKaf, kBeh}),
         "\u0628\u0643 said hello.", true},
        {"english line quoting more arabic, stop at the right",
         paint({"o", "k", " ", kBeh, kTeh, kKaf, kBeh, "."}), "ok \u0628\u0643\u062A\u0628.", false},
    };
    for (const auto& c : cases) {
        LineFixture f;
        c.paint(f);
        auto line = f.build();
        ASSERT_TRUE(line) << c.what;
        EXPECT_EQ(line->text, c.text) << c.what;
        EXPECT_EQ(line->rtl, c.rtl) << c.what;
    }
}

TEST(BuildLine, ALinesClosingStopOutweighsItsParagraph) {
    // Some producers (WeasyPrint) set each line of a paragraph in the
    // direction of the line's own first letter: the line's full stop then
    // stands at the end the paragraph does not read from.
    auto line = [](std::vector<const char*> glyphs) {
        LineFixture f;
        double x = 0;
        for (const char* g : glyphs) {
            f.add(g, x, 5);
            x += 5;
        }
        auto draft = f.draft();
        EXPECT_TRUE(draft);
        return draft.value_or(LineDraft{});
    };
    const LineDraft arabic = line({kKaf, kBeh, kTeh, " ", kBeh, kKaf, kTeh, kBeh, " ", kTeh, kKaf});
    const LineDraft english = line({"s", "o", " ", "t", "h", "e", "n", " ", "w", "e", " ", "w", "e", "n", "t"});
    struct Case { const char* what; std::vector<LineDraft> paragraph; bool rtl; };
    const Case cases[] = {
        // "results.csv مجلد data." in an Arabic paragraph, set left to right
        {"latin-led line set left to right in an arabic paragraph",
         {arabic, line({"c", "s", "v", " ", kBeh, kKaf, " ", "d", "a", "t", "a", "."}), arabic}, false},
        // "بك said hello." in an English paragraph, set right to left
        {"arabic-led line set right to left in an english paragraph",
         {english, line({".", "s", "a", "i", "d", " ", "h", "e", "l", "l", "o", " ", kKaf, kBeh}), english}, true},
        {"no stop: the paragraph decides",
         {english, line({"s", "a", "i", "d", " ", "h", "e", "l", "l", "o", " ", kKaf, kBeh}), english}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(paragraph_directions(c.paragraph, false)[1], c.rtl) << c.what;
}

TEST(BuildLine, ALineOfOneScriptCarriesOnTheParagraphItStartsWith) {
    // Size 10, advance 5: lines of one script set between two long English
    // lines [0, 100]. Flush with the English lines' start only, an Arabic
    // line carries their paragraph on; flush with its own start, or with
    // both sides (justified), it keeps its own direction.
    auto line = [](const char* letter, double from, double to) {
        LineFixture f;
        for (double x = from; x < to; x += 5) f.add(letter, x, 5);
        auto draft = f.draft();
        EXPECT_TRUE(draft);
        return draft.value_or(LineDraft{});
    };
    const LineDraft english = line("e", 0, 100);
    struct Case { const char* what; LineDraft arabic; bool rtl; };
    const Case cases[] = {
        {"flush left only", line(kBeh, 0, 25), false},
        {"flush right only", line(kBeh, 75, 100), true},
        {"justified", line(kBeh, 0, 100), true},
    };
    for (const auto& c : cases) {
        const std::vector<LineDraft> paragraph{english, c.arabic, english};
        EXPECT_EQ(paragraph_directions(paragraph, false)[1], c.rtl) << c.what;
    }
}

TEST(BuildLine, ShapesAndNumbers) {
    expect_texts({
        // presentation forms of "سلام" painted left to right, lam-alef as one glyph
        {"presentation forms", [](LineFixture& f) { f.add("\uFEE1", 0, 5); f.add("\uFEFC", 5, 5); f.add("\uFEB3", 10, 5); },
         "\u0633\u0644\u0627\u0645"},
        {"lam-alef decoded to two letters", [](LineFixture& f) {
             f.add("\u0645", 0, 5); f.add("\u0644\u0627", 5, 5); f.add("\u0633", 10, 5); },
         "\u0633\u0644\u0627\u0645"},
        // "في 2024 ملف PDF" painted visually: PDF, the word reversed, 2024, the word reversed
        {"number and Latin in rtl", [](LineFixture& f) {
             double x = 0;
             auto word = [&](std::initializer_list<const char*> glyphs) {
                 for (const char* c : glyphs) { f.add(c, x, 5); x += 5; }
                 x += 3;
             };
             word({"P", "D", "F"});
             word({"\u0641", "\u0644", "\u0645"});
             word({"2", "0", "2", "4"});
             word({"\uFEF2", "\uFED3"}); },
         "\u0641\u064A 2024 \u0645\u0644\u0641 PDF"},
        {"mixed digit families unified", [](LineFixture& f) {
             f.add("\u0661", 0, 5); f.add("\u0662", 5, 5); f.add("3", 10, 5); f.add(kBeh, 18, 5); },
         "\u0628 \u0661\u0662\u0663"},
        {"kashida between letters dropped", [](LineFixture& f) { f.add(kTeh, 0, 5); f.add("\u0640", 5, 5); f.add(kBeh, 10, 5); },
         "\u0628\u062A"},
        {"kashida before a digit kept", [](LineFixture& f) { f.add("1", 0, 5); f.add("\u0640", 5, 5); f.add(kBeh, 10, 5); },
         "\u0628\u0640" "1"},
    });
}

TEST(BuildLine, DominantStyle) {
    auto font_of = [](std::vector<const char*> fonts) {
        LineFixture f;
        double x = 0;
        for (const char* name : fonts) {
            f.add("a", x, 5, name);
            x += 5;
        }
        auto line = build_line(f.glyphs(), f.fonts({"A", "B"}));
        return line ? line->font : std::string("none");
    };
    EXPECT_EQ(font_of({"B", "B", "B", "A", "A", "A", "A", "A", "A", "A"}), "A");
    EXPECT_EQ(font_of({"B", "A", "B", "A", "B", "A", "B", "A", "B", "A"}), "B");
    EXPECT_EQ(font_of({"A", "B", "A", "B", "A", "B", "A", "B", "A", "B"}), "A");

    // sizes within 0.01 pt merge; the first glyph's size is taken
    LineFixture f(10);
    f.add("a", 0, 5);
    f.glyphs().back().glyph.size = 10.005;
    f.add("b", 5, 5);
    f.add("c", 10, 5);
    f.glyphs().back().glyph.color = Color::rgb(1, 0, 0);
    auto line = f.build();
    ASSERT_TRUE(line);
    EXPECT_DOUBLE_EQ(line->size, 10.005);
    EXPECT_EQ(line->color, Color::gray(0));
}

TEST(BuildLine, DominantStyleOfAVeryLongLine) {
    // Past a few hundred glyphs the count is taken by grouping styles; it
    // must pick the same glyph as the pairwise count would.
    LineFixture f;
    for (int i = 0; i < 900; ++i) {
        Placed& p = f.add("a", i * 5.0, 5);
        if (i % 3 == 0) {  // 300 glyphs in red at 12 pt
            p.glyph.size = 12;
            p.glyph.color = Color::rgb(1, 0, 0);
        } else if (i % 3 == 1) {  // 300 at 10 pt and 300 at 10.009 pt, which merge
            p.glyph.size = 10;
        } else {
            p.glyph.size = 10.009;
        }
    }
    auto line = f.build();
    ASSERT_TRUE(line);
    EXPECT_DOUBLE_EQ(line->size, 10.0);  // glyph 1: the earliest of the 600 that merge
    EXPECT_EQ(line->color, Color::gray(0));
}

TEST(BuildLine, Geometry) {
    LineFixture f(10, 700);
    f.add("a", 20, 6);
    f.add("b", 10, 5);
    f.glyphs().back().glyph.y = 701;
    auto line = f.build();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->baseline, 700);  // the first glyph as given, not the leftmost
    EXPECT_EQ(line->bbox, (Rect{10, 697.5, 26, 708.5}));
    EXPECT_EQ(line->text, "b a");
    EXPECT_EQ(line->glyph_count, 2u);

    // the advance turns with the glyph, the vertical extent does not
    LineFixture r(10, 20);
    r.add("a", 10, 5);
    r.glyphs().back() = Placed([&] { Glyph g = r.glyphs().back().glyph; g.rotation = 1; return g; }());
    auto up = r.build();
    ASSERT_TRUE(up);
    EXPECT_EQ(up->bbox, (Rect{10, 17.5, 10, 27.5}));

    // dropped glyphs still count and still cover the box
    LineFixture d(10, 0);
    d.add("a", 0, 5);
    d.add("", 40, 5);
    auto dl = d.build();
    ASSERT_TRUE(dl);
    EXPECT_EQ(dl->bbox.x1, 45);
    EXPECT_EQ(dl->glyph_count, 2u);
    EXPECT_EQ(dl->unresolved, 0u);
}
