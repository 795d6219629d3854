/*
 * Tests of assess(), which takes a page's painted glyphs, its fonts and the text lines read from
 * it and returns a verdict (Ok, Degraded or NeedsOcr), a list of reasons, a confidence from 0 to 1
 * and raw counts. The helpers build each input: fonts through FontMap::from_raw, glyph lists whose
 * leading glyphs use a chosen render mode, and text lines that carry counts of unresolved codes or
 * stepped letters. Every table case feeds these to assess and compares the verdict, the exact
 * reason strings in order, and the confidence. Further tests cover parts of the page that could
 * not be read, the raw counts, digit-separator detection and glyphs painted over one another on a
 * line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect.hpp"
#include "font.hpp"

using namespace inkra;

namespace {

// Reasons are compared as whole strings, so any change of wording in assess must be matched in
// these constants and in the literals below.
const char* kNoGlyphs = "no text layer: the page paints no glyphs at all";
const char* kInvisible = "text is painted invisibly \u2014 this looks like an OCR layer over a scan";
const char* kSeparators =
    "digits are grouped with both `,` and `.` \u2014 some numbers may have the wrong separator, and so the wrong value";
const char* kNoText = "glyphs were painted but produced almost no text";

// A minimal ToUnicode map with a one-byte codespace that maps the single code 0x41 to U+0628,
// enough for a font to count as mapped.
const char* kCMap =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "1 beginbfchar <41> <0628> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// `mapped` fonts alternate between a ToUnicode map and a base encoding.
FontMap font_map(int mapped, int unmapped) {
    // Fonts M0, M1, … are mapped: even indices carry kCMap and odd ones WinAnsiEncoding, so both
    // kinds of mapping are counted. Fonts U0, U1, … are Type0 with Identity-H and neither map,
    // which is what the unmapped-font reason counts; font_map(3, 1) gives "1 of 4 fonts".
    std::vector<RawFont> raw;
    for (int i = 0; i < mapped; ++i) {
        RawFont f;
        f.info = {"M" + std::to_string(i), "Type1", "Helvetica", std::nullopt, {}};
        if (i % 2 == 0)
            f.to_unicode = kCMap;
        else
            f.base_encoding = "WinAnsiEncoding";
        raw.push_back(f);
    }
    for (int i = 0; i < unmapped; ++i) {
        RawFont f;
        f.info = {"U" + std::to_string(i), "Type0", "Arial", "Identity-H", {}};
        raw.push_back(f);
    }
    return FontMap::from_raw(std::move(raw));
}

// All glyphs use font M0 at size 10, with code and position left at their defaults. The first
// `invisible` glyphs get `mode` and the rest Fill, so glyphs(100, 95) has 95 invisible glyphs.
PageGlyphs glyphs(std::size_t n, std::size_t invisible = 0, TextRender mode = TextRender::Invisible) {
    PageGlyphs p;
    for (std::size_t i = 0; i < n; ++i) {
        Glyph g;
        g.font = "M0";
        g.size = 10;
        g.render = i < invisible ? mode : TextRender::Fill;
        p.glyphs.push_back(g);
    }
    return p;
}

// `unresolved` is the number of glyph codes on this line that had no mapping. Across lines it is
// summed and set against the page's glyph count, so line(beh, 60) with glyphs(100) reads as 40%
// resolved.
TextLine line(std::string text, std::size_t unresolved = 0) {
    TextLine l;
    l.text = std::move(text);
    l.unresolved = unresolved;
    return l;
}

// `stepped` counts letters that sit on a stepped baseline. It is summed over lines: 6 + 4 gives
// the "10 letters" reason below.
TextLine stepped_line(std::string text, std::size_t stepped) {
    TextLine l = line(std::move(text));
    l.stepped = stepped;
    return l;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(Assess, Verdicts) {
    struct Case {
        const char* name;
        PageGlyphs content;
        int mapped, unmapped;
        std::vector<TextLine> lines;
        Verdict verdict;
        std::vector<std::string> reasons;
        double confidence;
    };
    // The repeated letter is a single code point, so the line holds 50 characters even though its
    // UTF-8 form is 100 bytes.
    const std::string beh = repeat("\u0628", 50);  // 50 characters, 100 bytes
    // The expected confidences show the scale: 60 or 875 unresolved of 100 or 1000 give NeedsOcr
    // at 0, 50 of 100 gives Degraded at 0.5, and 10 of 100 gives 0.8. An invisible share of 95 of
    // 100 gives 0.9, while 90 of 100 is not reported at all. In the "every reason in order" case
    // the line holds 64 characters (1 + 1 + 5 + 1 + 5 + 1 + 50), one of which is a presentation
    // form, hence the 1/64 term. That case also fixes the order of the reasons: unresolved codes,
    // unmapped fonts, presentation forms, invisible text, then separators.
    const Case cases[] = {
        {"no glyphs", glyphs(0), 1, 0, {}, Verdict::NeedsOcr, {kNoGlyphs}, 0.0},
        {"no glyphs, whatever the lines say", glyphs(0), 0, 2, {line(beh)}, Verdict::NeedsOcr, {kNoGlyphs}, 0.0},
        {"clean", glyphs(100), 2, 0, {line(beh), line(beh)}, Verdict::Ok, {}, 1.0},
        {"60 of 100 unresolved", glyphs(100), 1, 0, {line(beh, 60), line(beh)}, Verdict::NeedsOcr,
         {"only 40% of glyph codes could be resolved"}, 0.0},
        {"875 of 1000 unresolved", glyphs(1000), 1, 0, {line(beh, 875)}, Verdict::NeedsOcr,
         {"only 12.5% of glyph codes could be resolved"}, 0.0},
        {"half resolved is only degraded", glyphs(100), 1, 0, {line(beh, 50)}, Verdict::Degraded,
         {"50 of 100 glyph codes unresolved"}, 0.5},
        {"10 of 100 unresolved as U+FFFD", glyphs(100), 2, 0,
         {line(repeat("\u0628", 45) + repeat("\uFFFD", 5), 5), line(repeat("\u0628", 45) + repeat("\uFFFD", 5), 5)},
         Verdict::Degraded, {"10 of 100 glyph codes unresolved"}, 0.8},
        {"one font of four unmapped", glyphs(100), 3, 1, {line(beh)}, Verdict::Degraded,
         {"1 of 4 fonts have neither /ToUnicode nor a usable /Encoding"}, 0.95},
        {"95 of 100 invisible", glyphs(100, 95), 1, 0, {line(beh)}, Verdict::Degraded, {kInvisible}, 0.9},
        {"95 of 100 clipped", glyphs(100, 95, TextRender::Clip), 1, 0, {line(beh)}, Verdict::Degraded,
         {kInvisible}, 0.9},
        {"90 of 100 invisible", glyphs(100, 90), 1, 0, {line(beh)}, Verdict::Ok, {}, 1.0},
        {"fill-clip is not invisible", glyphs(100, 100, TextRender::FillClip), 1, 0, {line(beh)}, Verdict::Ok, {},
         1.0},
        {"presentation forms", glyphs(100), 1, 0, {line(repeat("\u0628", 48) + "\uFEFB\uFB50")},
         Verdict::Degraded, {"2 presentation-form characters survived normalisation"}, 0.96},
        {"mixed separators", glyphs(20), 1, 0, {line("1,000 and 2.500 and more")}, Verdict::Degraded,
         {kSeparators}, 1.0},
        {"lines of diacritics alone", glyphs(100), 1, 0,
         {line(beh), line("\u064E \u0650\u0640\u0651"), line(" \u0652"), line("\u0628\u064E \u0650")},
         Verdict::Degraded, {"2 lines hold only diacritics, cut off from the letters they belong to"}, 1.0},
        {"letters on Nastaliq's steps", glyphs(100), 1, 0, {stepped_line(beh, 6), stepped_line(beh, 4)},
         Verdict::Degraded, {"10 letters stand on the stepped baselines of Nastaliq, where words may run together"},
         1.0},
        {"a few letters off the baseline are a quirk", glyphs(100), 1, 0, {stepped_line(beh, 9)}, Verdict::Ok, {},
         1.0},
        {"or a small share of a page's glyphs", glyphs(1000), 1, 0, {stepped_line(beh, 29)}, Verdict::Ok, {}, 1.0},
        {"blank and punctuation lines hold no marks", glyphs(100), 1, 0, {line(beh), line(" "), line("\u06DD")},
         Verdict::Ok, {}, 1.0},
        // U+FFFD that no unresolved code explains: a map that names it
        {"a map that names only U+FFFD", glyphs(10), 1, 0, {line(repeat("\uFFFD", 10))}, Verdict::NeedsOcr,
         {"only 0% of the text's characters could be read; the rest are U+FFFD"}, 0.0},
        {"a few U+FFFD", glyphs(100), 1, 0, {line(repeat("\u0628", 48) + " \uFFFD\uFFFD")}, Verdict::Degraded,
         {"2 of 50 characters of the text could not be read (U+FFFD)"}, 1.0 - 2.0 / 51},
        {"replacement share is capped at one half", glyphs(10), 1, 0,
         {line(repeat("\uFFFD", 4) + repeat("\uFEFB", 6))}, Verdict::Degraded,
         {"4 of 10 characters of the text could not be read (U+FFFD)",
          "6 presentation-form characters survived normalisation"},
         0.5},
        {"a single character", glyphs(5), 1, 0, {line("x")}, Verdict::NeedsOcr, {kNoText}, 0.0},
        {"no text after earlier reasons", glyphs(5), 0, 1, {line(""), line("\u0628", 1)}, Verdict::NeedsOcr,
         {"1 of 5 glyph codes unresolved", "1 of 1 fonts have neither /ToUnicode nor a usable /Encoding", kNoText},
         0.0},
        {"75% unresolved and an unmapped font", glyphs(100), 1, 1, {line(beh, 75)}, Verdict::NeedsOcr,
         {"only 25% of glyph codes could be resolved", "1 of 2 fonts have neither /ToUnicode nor a usable /Encoding"},
         0.0},
        {"every reason in order", glyphs(100, 100), 1, 1, {line("\uFEFB 1,000 2.500 " + beh, 20)},
         Verdict::Degraded,
         {"20 of 100 glyph codes unresolved", "1 of 2 fonts have neither /ToUnicode nor a usable /Encoding",
          "1 presentation-form characters survived normalisation", kInvisible, kSeparators},
         0.8 - 1.0 / 64 - 0.1 - 0.1},
        {"penalties clamp at zero", glyphs(100, 100), 0, 1, {line(repeat("\uFFFD", 10), 40)}, Verdict::Degraded,
         {"40 of 100 glyph codes unresolved", "1 of 1 fonts have neither /ToUnicode nor a usable /Encoding",
          kInvisible},
         0.0},
    };
    // Each case gets its own FontMap. Page number 7 must come back unchanged in a.page, and the
    // 1e-12 tolerance absorbs floating-point error in values such as 1 - 2/51.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontMap fonts = font_map(c.mapped, c.unmapped);
        Assessment a = assess(7, c.content, fonts, c.lines);
        EXPECT_EQ(a.page, 7u);
        EXPECT_EQ(a.verdict, c.verdict) << verdict_text(a.verdict);
        EXPECT_EQ(a.reasons, c.reasons);
        EXPECT_NEAR(a.confidence, c.confidence, 1e-12);
    }
}

// with_syntax only sets the three syntax fields of PageGlyphs. An empty location makes the reason
// say "the page's content", and a name makes it say "form <name>". One error gives the singular
// wording "reading resumed after it", more than one gives "after each".
TEST(Assess, PartsThatCouldNotBeRead) {
    // Each part named first, then the usual reasons; a page read only in
    // part is at best degraded, its confidence judged on what was read.
    auto with_syntax = [](PageGlyphs p, std::size_t errors, std::string in, std::size_t at) {
        p.syntax_errors = errors;
        p.first_syntax_error_in = std::move(in);
        p.first_syntax_error_at = at;
        return p;
    };
    const std::string beh = repeat("\u0628", 50);
    // The first member names the part and the second gives the cause, as the expected "could not
    // read <part>: <cause>" reasons show.
    const Unreadable stream{"content stream 12 0", "inflate: data: incorrect header check"};
    const Unreadable form{"form Fm0", "its filters (BrotliDecode) cannot be undone"};
    struct Case {
        const char* name;
        PageGlyphs content;
        std::vector<Unreadable> unreadable;
        std::vector<TextLine> lines;
        Verdict verdict;
        std::vector<std::string> reasons;
        double confidence;
    };
    // Reasons for unreadable parts come first, in the order given, then syntax errors, then the
    // usual reasons. Damage to a page that is otherwise whole still forces Degraded, with
    // confidence 1.0, but it never raises NeedsOcr to anything better.
    const Case cases[] = {
        {"nothing read", glyphs(0), {stream}, {}, Verdict::NeedsOcr,
         {"could not read content stream 12 0: inflate: data: incorrect header check", kNoGlyphs}, 0.0},
        {"a form lost, the page whole", glyphs(100), {form}, {line(beh)}, Verdict::Degraded,
         {"could not read form Fm0: its filters (BrotliDecode) cannot be undone"}, 1.0},
        {"one syntax error", with_syntax(glyphs(100), 1, "", 40), {}, {line(beh)}, Verdict::Degraded,
         {"the content has a syntax error at byte 40 of the page's content; reading resumed after it"}, 1.0},
        {"syntax errors in a form", with_syntax(glyphs(100), 3, "Fm0/Fm1", 7), {}, {line(beh)}, Verdict::Degraded,
         {"the content has 3 syntax errors, the first at byte 7 of form Fm0/Fm1; reading resumed after each"}, 1.0},
        {"damage does not lift a worse verdict", with_syntax(glyphs(100), 2, "", 0), {stream, form},
         {line(beh, 60)}, Verdict::NeedsOcr,
         {"could not read content stream 12 0: inflate: data: incorrect header check",
          "could not read form Fm0: its filters (BrotliDecode) cannot be undone",
          "the content has 2 syntax errors, the first at byte 0 of the page's content; reading resumed after each",
          "only 40% of glyph codes could be resolved"},
         0.0},
        {"the reader's bytes are not always UTF-8", glyphs(100), {{"image Im\xff", "bad \xc3"}}, {line(beh)},
         Verdict::Degraded, {"could not read image Im\uFFFD: bad \uFFFD"}, 1.0},
    };
    // A single mapped font keeps the unmapped-font reason out of these cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontMap fonts = font_map(1, 0);
        Assessment a = assess(3, c.content, fonts, c.lines, c.unreadable);
        EXPECT_EQ(a.verdict, c.verdict) << verdict_text(a.verdict);
        EXPECT_EQ(a.reasons, c.reasons);
        EXPECT_NEAR(a.confidence, c.confidence, 1e-12);
    }
}

// glyphs(12, 3) makes three invisible glyphs, and setting glyph 4 to Clip makes a fourth, because
// Clip counts as invisible. The unresolved count is 2 + 1 summed over the lines. The lines hold 3
// + 2 + 1 = 6 characters: the lone 0xFF byte reads as one U+FFFD, which joins the explicit one to
// make replacement_chars 2.
TEST(Assess, Counts) {
    PageGlyphs content = glyphs(12, 3);
    content.glyphs[4].render = TextRender::Clip;
    FontMap fonts = font_map(2, 1);
    const std::vector<TextLine> lines{line("\u0628\uFEFB\uFFFD", 2), line("ab", 1), line("\xFF")};
    Assessment a = assess(3, content, fonts, lines);
    EXPECT_EQ(a.glyphs, 12u);
    EXPECT_EQ(a.unresolved, 3u);
    EXPECT_EQ(a.fonts, 3u);
    EXPECT_EQ(a.unmapped_fonts, 1u);
    EXPECT_EQ(a.invisible_glyphs, 4u);
    EXPECT_EQ(a.presentation_forms, 1u);
    EXPECT_EQ(a.replacement_chars, 2u);  // an ill-formed byte reads as U+FFFD
    EXPECT_EQ(a.chars, 6u);
    EXPECT_FALSE(a.mixed_separators);
}

// The cases show the rule: a group is exactly three ASCII digits after a separator that itself
// follows an ASCII digit. The flag is set only when both a comma-like and a dot-like separator
// form such groups, and the Arabic separators U+066C, U+066B and U+060C count as well. Lines are
// joined with nothing between them, so a group may span two lines.
TEST(Assess, MixedSeparators) {
    struct Case { std::vector<std::string> lines; bool mixed; };
    const Case cases[] = {
        {{"1,000 and 2.500"}, true},
        {{"1,000.500"}, true},
        {{"1,000"}, false},
        {{"1,000 with 2,500"}, false},
        {{"3.14 with 1,5"}, false},
        {{"1,0000 and 2.500"}, false},           // four digits are no group
        {{"1,000 and .500"}, false},             // no digit before
        {{"12\u066C345 and 6,789"}, true},       // Arabic thousands separator
        {{"12\u066B345 and 6\u060C789"}, true},  // Arabic decimal separator and comma
        {{"\u0661,\u0660\u0660\u0660 and 2.500"}, false},  // only ASCII digits count
        {{"1", ",000 and 2", ".500"}, true},     // lines are joined with nothing between
    };
    FontMap fonts = font_map(1, 0);
    for (const auto& c : cases) {
        std::vector<TextLine> lines;
        std::string all;
        for (const auto& t : c.lines) {
            lines.push_back(line(t));
            all += t;
        }
        // Ten glyphs with one mapped font give no other reason, so the verdict depends only on the
        // separator flag.
        Assessment a = assess(1, glyphs(10), fonts, lines);
        EXPECT_EQ(a.mixed_separators, c.mixed) << all;
        EXPECT_EQ(a.verdict, c.mixed ? Verdict::Degraded : Verdict::Ok) << all;
    }
}

// Words painted over each other on one line (a producer that misplaced a
// run) make the page degraded; what lies over letters by design does not:
// a repaint of the same glyphs for weight, marks over their letters, a line
// below another, a kern.
TEST(Assess, OverprintedLines) {
    // The map sends codes 0x41 to 0x54 to consecutive letters starting at U+0628, 0x60 to the mark
    // U+064E, 0x20 to a space and 0x31 to the digit U+0661. This lets assess tell letters, marks,
    // spaces and digits apart by code.
    RawFont raw;
    raw.info = {"M0", "Type0", "Arial", "Identity-H", {}};
    raw.to_unicode =
        "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "1 beginbfrange <0041> <0054> <0628> endbfrange\n"
        "3 beginbfchar <0060> <064E> <0020> <0020> <0031> <0661> endbfchar endcmap";
    const FontMap fonts = FontMap::from_raw({raw});
    auto glyph = [](std::uint32_t code, double x, double y, double advance) {
        Glyph g;
        g.font = "M0";
        g.size = 10;
        g.code = code;
        g.x = x;
        g.y = y;
        g.advance = advance;
        return g;
    };
    // A word of n letters from x, five units each.
    auto word = [&](std::vector<Glyph>& out, std::uint32_t first_code, int n, double x, double y = 100) {
        // Codes rise by one per letter and each glyph is 5 units wide, so a word of 20 letters
        // from x = 0 covers 0 to 100.
        for (int i = 0; i < n; ++i) out.push_back(glyph(first_code + static_cast<std::uint32_t>(i), x + 5 * i, y, 5));
    };
    std::vector<Glyph> clean;
    word(clean, 0x41, 20, 0);
    std::vector<Glyph> misplaced;  // the second word lands one unit right of the first
    // The second word's ten glyphs each start one unit right of a glyph of the first word on the
    // same baseline, which gives the "10 glyphs" reason.
    word(misplaced, 0x41, 10, 0);
    word(misplaced, 0x4B, 10, 1);
    std::vector<Glyph> bold = clean;  // each glyph painted again a little right
    // The repeat keeps the same codes and is shifted only 0.3 units, which is read as a bold
    // repaint and not as an overprint.
    for (const Glyph& g : clean) bold.push_back(glyph(g.code, g.x + 0.3, g.y, g.advance));
    std::vector<Glyph> marked = clean;  // a mark with an advance over every letter
    // The marks are 2 units higher and 3 wide, each lying inside its letter's 5-unit span.
    for (const Glyph& g : clean) marked.push_back(glyph(0x60, g.x + 1, g.y + 2, 3));
    std::vector<Glyph> two_lines = clean;
    // The second line lies 12 units lower, so its overlap in x does not count, because only glyphs
    // of one line are compared.
    word(two_lines, 0x41, 20, 1, 88);
    std::vector<Glyph> kerned = clean;  // one pair drawn tight
    // Glyph 5 moves from x = 25 to 22 and overlaps glyph 4 (20 to 25) by 3 units, which is taken
    // as one tight kerned pair.
    kerned[5].x -= 3;
    std::vector<Glyph> spaced = clean;  // spaces over letters draw nothing
    for (int i = 0; i < 10; ++i) spaced.push_back(glyph(0x20, 1 + 10 * i, 100, 5));
    std::vector<Glyph> numbered = clean;  // a heading's number drawn into its words
    // The digit at 51 to 56 lies inside the letter at 50 to 55, giving the "1 digits" reason.
    numbered.push_back(glyph(0x31, 51, 100, 5));
    std::vector<Glyph> number_apart = clean;  // the same number beside them
    // The digit at 105 starts after the last letter ends at 100, so nothing overlaps.
    number_apart.push_back(glyph(0x31, 105, 100, 5));

    struct Case { const char* what; std::vector<Glyph> glyphs; std::vector<std::string> reasons; };
    const Case cases[] = {
        {"a clean line", clean, {}},
        {"words over words", misplaced, {"10 glyphs are painted over other glyphs of their line, so words overprint each other"}},
        {"a fake-bold repaint", bold, {}},
        {"marks over letters", marked, {}},
        {"a line below another", two_lines, {}},
        {"one kerned pair", kerned, {}},
        {"spaces over letters", spaced, {}},
        {"a digit over a letter", numbered,
         {"1 digits are painted over the letters or digits beside them, so numbers stand inside words"}},
        {"a digit beside the letters", number_apart, {}},
    };
    // The text line is the same in every case, so only the glyph geometry decides the reasons.
    const std::vector<TextLine> lines{line(repeat("\u0628", 20))};
    for (const auto& c : cases) {
        PageGlyphs content;
        content.glyphs = c.glyphs;
        const Assessment a = assess(1, content, fonts, lines);
        EXPECT_EQ(a.reasons, c.reasons) << c.what;
        EXPECT_EQ(a.verdict, c.reasons.empty() ? Verdict::Ok : Verdict::Degraded) << c.what;
    }
}
