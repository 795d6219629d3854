#include <gtest/gtest.h>

#include "arabic.hpp"
#include "unicode.hpp"

using namespace inkra;

namespace {

// One piece per character, all of one font, so only the line's own
// reordering applies.
std::vector<Piece> pieces_of(std::string_view visual) {
    std::vector<Piece> pieces;
    for (char32_t c : to_code_points(visual)) {
        std::string s;
        append_utf8(s, c);
        pieces.push_back({Piece::Kind::Decoded, s, 0, 1});
    }
    return pieces;
}

std::string finish_visual(std::string_view visual, const Reading& reading) {
    return finish_line_text(pieces_of(visual), reading);
}

std::string finish_visual(std::string_view visual, bool rtl) { return finish_visual(visual, Reading{rtl}); }

}  // namespace

TEST(CharacterClasses, RangeEdges) {
    struct Case { char32_t c; bool rtl; bool mark; };
    const Case cases[] = {
        {0x058F, false, false}, {0x0590, true, false}, {0x0627, true, false}, {0x064B, true, true},
        {0x065F, true, true},   {0x0660, true, false}, {0x0670, true, true},  {0x06D5, true, false},
        {0x06D6, true, true},   {0x06ED, true, true},  {0x06EE, true, false}, {0x07BF, true, false},
        {0x07C0, false, false}, {0x0860, true, false}, {0x08D2, true, false}, {0x08D3, true, true},
        {0x0300, false, true},  {0x036F, false, true}, {0xFB50, true, false}, {0xFE70, true, true},
        {0xFE7F, true, true},   {0xFE80, true, false}, {0xFEFF, true, false}, {0xFF00, false, false},
        {U'a', false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_rtl_char(c.c), c.rtl) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(is_combining_mark(c.c), c.mark) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(IsMarkGlyph, Cases) {
    struct Case { const char* text; bool mark; };
    const Case cases[] = {
        {"", false},
        {"\u064E", true},
        {"\u0651\u064E", true},
        {"\uFE76", true},          // isolated fatha: a space and the mark after NFKC
        {"  \u064E", true},
        {" ", false},
        {"\u064E \u064E", false},  // a space after the first mark
        {"\u0628\u064E", false},
        {"\u0301", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_mark_glyph(c.text), c.mark) << c.text;
}

TEST(UnifyDigitRuns, MixedRunsTakeTheMajorityFamily) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"\u0661\u0662" "3", "\u0661\u0662\u0663"},
        {"1\u0661", "11"},                        // tie: European wins
        {"\u0661\u06F2", "\u0661\u0662"},          // tie: Arabic-Indic beats Extended
        {"\u06F1\u06F2" "3", "\u06F1\u06F2\u06F3"},
        {"\u0661\u0662 3", "\u0661\u0662 3"},      // separate runs are left alone
        {"\u0661\u0662\u0663", "\u0661\u0662\u0663"},
        {"2024", "2024"},
        {"a1\u0662b", "a12b"},
        // a number's separators keep its parts one number
        {"\u06F1\u06F6:\u0664\u0665", "\u0661\u0666:\u0664\u0665"},
        {"\u06F3\u06F1/\u06F1\u06F2/\u06F2\u06F0\u0662\u0664", "\u06F3\u06F1/\u06F1\u06F2/\u06F2\u06F0\u06F2\u06F4"},
        {"1\u0662: \u0663", "12: \u0663"},  // a separator before a space ends it
    };
    for (const auto& c : cases) EXPECT_EQ(unify_digit_runs(c.in), c.out) << c.in;
}

TEST(StripMarkBases, OnlySpacesBeforeMarks) {
    EXPECT_EQ(strip_mark_bases("\u0628 \u064E"), "\u0628\u064E");
    EXPECT_EQ(strip_mark_bases("\u0628 \u062A"), "\u0628 \u062A");
    EXPECT_EQ(strip_mark_bases("  \u064E"), " \u064E");
}

TEST(FinishLineText, VisualCharactersToLogicalText) {
    struct Case { const char* visual; bool rtl; const char* text; };
    const Case cases[] = {
        // a word painted from its last letter to its first
        {"\u0628\u062A\u0643", true, "\u0643\u062A\u0628"},
        // a number keeps its digit order and moves to the end
        {"12 \u0646\u0645", true, "\u0645\u0646 12"},
        // presentation forms become base letters, lam-alef two letters
        {"\uFEE1\uFEFC\uFEB3", true, "\u0633\u0644\u0627\u0645"},
        {"\uFEDF", true, "\u0644"},
        // kashida between letters goes; at the end or before a digit it stays
        {"\u062A\u0640\u0640\u0628", true, "\u0628\u062A"},
        {"\u0640\u0628", true, "\u0628\u0640"},
        {"1\u0640\u0628", true, "\u0628\u0640" "1"},
        // a time whose hours a font maps to Persian digits and its minutes
        // to Arabic-Indic ones, alone on its line, stays one number
        {"\u06F1\u06F6:\u0664\u0665", true, "\u0661\u0666:\u0664\u0665"},
        {"\u062A \u0640\u0628", true, "\u0628\u0640 \u062A"},
        // a Latin phrase wrapped from the line before ("Chapter" / "3:
        // Results"): a number left of the word it shares a run with comes
        // first; right of it, or left of a lone word, it follows the word
        {"\u0628\u062A 3: Results", true, "3: Results \u062A\u0628"},
        {"\u0628\u062A Results :3", true, "Results :3 \u062A\u0628"},
        {"\u0628\u062A Python 3.11 \u0645", true, "\u0645 Python 3.11 \u062A\u0628"},
        {"\u0628\u062A 3 \u0645 Results", true, "Results \u0645 3 \u062A\u0628"},
        {"3: Results", false, "3: Results"},
        // punctuation touching a phrase's right end goes on with it ("Chapter
        // 3:" / "Results"); a phrase that ends there shows it at its left
        {"Chapter 3: \u0644\u0628", true, "\u0628\u0644 Chapter 3:"},
        {"Python: \u0628\u062A", true, "\u062A\u0628 Python:"},
        {":Python \u0628\u062A", true, "\u062A\u0628 Python:"},
        {"\u0628 Chapter 3: Results", true, "Chapter 3: Results \u0628"},
        // a bracket closed after a phrase begun on the line before
        {"\u0644\u0628 2024)", true, "2024) \u0628\u0644"},
        {"\u0644\u0628 (2024)", true, "(2024) \u0628\u0644"},
        // a name that starts with a full stop
        {"bib. \u0628\u062A", true, "\u062A\u0628 .bib"},
        // the isolated fatha loses its carrier space
        {"\uFE76\u0628", true, "\u0628\u064E"},
        // white space collapses
        {"a  b ", false, "a b"},
        {" \t\n ", false, ""},
        {"ab c", false, "ab c"},
        {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(finish_visual(c.visual, c.rtl), c.text) << c.visual;
}

TEST(FinishLineText, TeXSetsAPercentageAsOneUnit) {
    // XeTeX sets "۹۵٪" left to right with the sign at the right, where the
    // bidirectional algorithm (and every other producer) puts it at the left
    // of the number. Read the TeX way only where the page reads as TeX.
    struct Case { const char* visual; bool tex; const char* text; };
    const Case cases[] = {
        {"\u0628 \u06F9\u06F5\u066A \u06A9", true, "\u06A9 \u06F9\u06F5\u066A \u0628"},
        {"\u0628 \u06F9\u06F5\u066A \u06A9", false, "\u06A9 \u066A\u06F9\u06F5 \u0628"},
        // the sign at the left reads as the bidirectional algorithm has it
        {"\u0628 \u066A\u06F9\u06F5 \u06A9", true, "\u06A9 \u06F9\u06F5\u066A \u0628"},
        {"\u0628 3.7% \u06A9", true, "\u06A9 3.7% \u0628"},
    };
    for (const auto& c : cases) EXPECT_EQ(finish_visual(c.visual, Reading{true, c.tex}), c.text) << c.visual << " tex=" << c.tex;
}

TEST(FinishLineText, MultiCharacterPiecesKeepTheirLogicalOrder) {
    using K = Piece::Kind;
    struct Case { std::vector<Piece> pieces; const char* text; };
    const Case cases[] = {
        // ligature decoded to lam, alef between its visual neighbours
        {{{K::Decoded, "\u0645"}, {K::Decoded, "\u0644\u0627"}, {K::Decoded, "\u0633"}}, "\u0633\u0644\u0627\u0645"},
        // an ActualText word next to a painted letter
        {{{K::Actual, "\u0643\u062A\u0628"}, {K::Decoded, " "}, {K::Decoded, "\u0628"}}, "\u0628 \u0643\u062A\u0628"},
        // Arabic-Indic digits only: not reversed
        {{{K::Actual, "\u0661\u0662"}, {K::Decoded, " "}, {K::Decoded, "\u0628"}}, "\u0628 \u0661\u0662"},
    };
    for (const auto& c : cases) EXPECT_EQ(finish_line_text(c.pieces, true), c.text);
}

TEST(FinishLineText, BracketsMappedByTheirShapeAreTurnedBack) {
    // Visual strings, leftmost glyph first; the word is "بك".
    struct Case { const char* what; const char* visual; bool rtl; const char* text; };
    const Case cases[] = {
        {"mapped by shape", "(\u0643\u0628)", true, "(\u0628\u0643)"},
        {"mapped by character", ")\u0643\u0628(", true, "(\u0628\u0643)"},
        {"guillemets by shape", "\u00AB\u0643\u0628\u00BB", true, "\u00AB\u0628\u0643\u00BB"},
        {"a lone bracket stays as it is", "\u0643\u0628)", true, ")\u0628\u0643"},
        {"left to right lines are never touched", ")ab(", false, ")ab("},
    };
    for (const auto& c : cases) EXPECT_EQ(finish_visual(c.visual, c.rtl), c.text) << c.what;
}

TEST(FinishLineText, ASignDrawnMirroredPartsTheRunsAroundIt) {
    // "المجال 0,76 < β < 0,78" as Chromium paints it, leftmost first: the
    // sign between the number and β stood at a right-to-left level and is
    // painted with the glyph of ">". Unmarked, the same string is one
    // left-to-right run, as an author who wrote it so would mean.
    struct Case { const char* what; int mirrored; const char* text; };
    const Case cases[] = {
        {"the second sign drawn mirrored", 2, "\u0627\u0644 0,76 < \u03B2 < 0,78"},
        {"no sign drawn mirrored", 0, "\u0627\u0644 \u03B2 < 0,78 < 0,76"},
    };
    for (const auto& c : cases) {
        std::vector<Piece> pieces = pieces_of("\u03B2 < 0,78 < 0,76 \u0644\u0627");
        int signs = 0;
        for (Piece& p : pieces) p.mirrored = p.text == "<" && ++signs == c.mirrored;
        EXPECT_EQ(finish_line_text(pieces, true), c.text) << c.what;
    }
}

TEST(FinishLineText, RunsPaintedInReadingOrder) {
    // "ال 0,76 < β < 0,78 ت" as LibreOffice paints it: each run from its
    // left end, the runs in reading order (painting positions from 1,
    // synthetic spaces 0). Neither the painting order nor the visual one
    // reads it; the runs do, and the sign between the numbers keeps its place.
    const std::vector<std::pair<const char*, std::size_t>> painted = {
        {"\u062A", 20}, {" ", 0}, {"\u03B2", 10}, {" ", 0}, {"<", 11}, {" ", 0}, {"0", 12}, {",", 13}, {"7", 14},
        {"8", 15},       {" ", 0}, {"<", 8},        {" ", 0}, {"0", 4},  {",", 5}, {"7", 6},  {"6", 7},  {" ", 0},
        {"\u0644", 1},  {"\u0627", 2}};
    std::vector<Piece> pieces;
    for (const auto& [text, at] : painted) pieces.push_back({Piece::Kind::Decoded, text, at, 1});
    EXPECT_EQ(finish_line_text(pieces, true), "\u0627\u0644 0,76 < \u03B2 < 0,78 \u062A");
    // Painted in one sweep from the left, the same pieces read as the visual order has them.
    for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].painted = pieces[i].text == " " ? 0 : i + 1;
    EXPECT_EQ(finish_line_text(pieces, true), "\u0627\u0644 \u03B2 < 0,78 < 0,76 \u062A");
}

TEST(MirroredSigns, OnlySignsBetweenRightToLeftLetters) {
    // Byte offsets of the signs a producer that maps mirrored glyphs to
    // their mirrors would have turned; numbers and Latin beside a sign
    // leave it alone, as a run set apart in its own font never mirrors.
    struct Case { const char* text; bool rtl; std::vector<std::size_t> at; };
    const std::vector<Case> cases = {
        {"\u0633 < \u0635", true, {3}},
        {"\u0633 > \u0635", true, {3}},
        {"\u0633 \u2286 \u0635", true, {}},  // math: TeX never mirrors it
        {"\u0627\u0644 0,76 < \u03B2", true, {}},
        {"\u0627\u0644 a < b \u0641", true, {}},
        {"\u0633 < 5 \u0641", true, {3}},
        {"x < y", false, {}},
        {"(\u0633)", true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(mirrored_signs(c.text, c.rtl), c.at) << c.text;
}
