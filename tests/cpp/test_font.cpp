#include <gtest/gtest.h>

#include <cstdio>

#include "arabic.hpp"
#include "font.hpp"
#include "font_testdata.hpp"

using namespace inkra;
using inkra::test::font_fixture;

namespace {

const std::optional<std::string> none;

std::string utf8(char32_t c) {
    std::string s;
    append_utf8(s, c);
    return s;
}

std::string utf16_hex(std::u32string_view text) {
    std::string out;
    char buf[8];
    for (char32_t c : text) {
        if (c >= 0x10000) {
            std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(0xD800 + ((c - 0x10000) >> 10)));
            out += buf;
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// A ToUnicode stream laid out as producers write it: bfchar sections of at
// most 100 entries between the usual header and trailer.
std::string to_unicode(const std::vector<std::pair<std::uint32_t, std::u32string>>& entries, int code_bytes = 2) {
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe)\n"
        "/Ordering (UCS)\n/Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n" + std::string(code_bytes == 2 ? "<0000> <FFFF>" : "<00> <FF>") + "\nendcodespacerange\n";
    char buf[16];
    for (std::size_t i = 0; i < entries.size(); i += 100) {
        std::size_t n = std::min<std::size_t>(100, entries.size() - i);
        s += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) {
            std::snprintf(buf, sizeof buf, code_bytes == 2 ? "<%04X>" : "<%02X>", entries[k].first);
            s += buf + std::string(" <") + utf16_hex(entries[k].second) + ">\n";
        }
        s += "endbfchar\n";
    }
    return s + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The program of tt_arabic.ttf, read once: which glyph draws which character.
struct Program {
    std::string bytes = font_fixture("tt_arabic.ttf");
    truetype::GlyphUnicode map = truetype::glyph_unicode(bytes);

    std::uint16_t glyph(char32_t c) const {
        for (const auto& [g, ch] : map)
            if (ch == c) return g;
        ADD_FAILURE() << "no glyph for U+" << std::hex << static_cast<unsigned>(c);
        return 0;
    }
};

const Program& program() {
    static const Program p;
    return p;
}

// The letters of the program, in its glyph order.
const std::u32string kLetters = U"\u0627\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0630\u0631\u0632\u0633\u0634"
                                U"\u0635\u0636\u0637\u0638\u0639\u063A\u0641\u0642\u0643\u0644\u0645\u0646";

// (program character, ToUnicode text) pairs turned into a Type0 font over
// the program with an identity CID-to-glyph mapping.
RawFont type0(const std::vector<std::pair<char32_t, std::u32string>>& pairs, std::string name = "F1") {
    std::vector<std::pair<std::uint32_t, std::u32string>> entries;
    for (const auto& [c, t] : pairs) entries.emplace_back(program().glyph(c), t);
    RawFont raw;
    raw.info = {std::move(name), "Type0", "ABCDEF+Arial", "Identity-H", {}};
    raw.to_unicode = to_unicode(entries);
    raw.font_file2 = program().bytes;
    return raw;
}

using Pairs = std::vector<std::pair<char32_t, std::u32string>>;

// n letters each given by the ToUnicode map as the next letter.
Pairs shifted(std::size_t from, std::size_t n) {
    Pairs p;
    for (std::size_t i = from; i < from + n; ++i) p.emplace_back(kLetters[i], std::u32string(1, kLetters[i + 1]));
    return p;
}

Pairs correct(std::size_t from, std::size_t n) {
    Pairs p;
    for (std::size_t i = from; i < from + n; ++i) p.emplace_back(kLetters[i], std::u32string(1, kLetters[i]));
    return p;
}

Pairs operator+(Pairs a, const Pairs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Pairs latin_x(std::size_t from, std::size_t n) {  // mismatches that are not severe
    Pairs p;
    for (std::size_t i = from; i < from + n; ++i) p.emplace_back(kLetters[i], U"x");
    return p;
}

}  // namespace

TEST(FontTrust, Thresholds) {
    struct Case { const char* what; Pairs pairs; bool untrustworthy; };
    const Case cases[] = {
        {"10 compared, 10 neighbour letters", shifted(0, 10), true},
        {"7 compared, all mismatched", shifted(0, 7), false},
        {"8 compared, 3 plain mismatches (3 > 2.67)", correct(0, 5) + latin_x(5, 3), true},
        {"9 compared, 3 plain mismatches (3 > 3.0 is false)", correct(0, 6) + latin_x(6, 3), false},
        {"9 compared, 3 severe letter swaps", correct(0, 6) + shifted(10, 3), true},
        {"9 compared, 3 letters given as spaces", correct(0, 6) + Pairs{{U'\u0642', U" "}, {U'\u0643', U" "}, {U'\u0644', U"\u00A0"}}, true},
        {"9 compared, 2 severe and 1 plain", correct(0, 6) + shifted(10, 2) + latin_x(20, 1), false},
        {"brackets are not compared", correct(0, 6) + latin_x(6, 3) + Pairs{{U'(', U")"}, {U')', U"("}}, false},
        {"multi-character texts are not compared", correct(0, 6) + latin_x(6, 3) + Pairs{{U'\uFEFB', U"xy"}}, false},
        {"agreements by rule", correct(0, 0) + latin_x(6, 3) +
             Pairs{{U'\u064A', U"\u06CC"}, {U'\u0647', U"\uFEE9"}, {U'\u0661', U"1"}, {U'\u066C', U","},
                   {U'\u066B', U"."}, {U'\u0643', U"\u06A9"}}, false},
        {"a full stop is no thousands separator", correct(0, 5) + latin_x(6, 2) + Pairs{{U'\u066C', U"."}}, true},
        {"digits of different value disagree", correct(0, 5) + latin_x(6, 2) + Pairs{{U'\u0661', U"2"}}, true},
        {"presentation form after NFKC agrees", correct(0, 5) + latin_x(6, 3) + Pairs{{U'\u0632', U"\uFEB0"}}, false},
    };
    for (const auto& c : cases) {
        Font f = Font::from_raw(type0(c.pairs));
        EXPECT_EQ(f.to_unicode_untrustworthy(), c.untrustworthy) << c.what;
    }
    // A ToUnicode map without a program, or a program without a map, is never judged.
    RawFont no_program = type0(shifted(0, 12));
    no_program.font_file2.reset();
    EXPECT_FALSE(Font::from_raw(no_program).to_unicode_untrustworthy());
}

TEST(FontTrust, DecodingAnUntrustworthyMap) {
    const Pairs pairs = shifted(0, 10) + Pairs{
        {U'\u064A', U"\u06CC"},        // Farsi yeh for yeh: the map's variant is kept
        {U'\u0647', U"\uFEE9"},        // isolated heh: same letter after NFKC, program wins
        {U'\uFEFB', U"\u0644\u0627"},  // ligature spelled letter by letter: kept
        {U'(', U")"},                  // brackets never come from the program
        {U'\u0640', U"\u0628"},        // tatweel
        {U'\u0643', U"\u06A9"},        // keheh for kaf: kept
        {U'\u0646', U"\u0646\u0646"},  // two letters for one: the program's
    };
    RawFont raw = type0(pairs);
    FontMap map = FontMap::from_raw({raw});
    const Font* f = map.find("F1");
    ASSERT_TRUE(f && f->to_unicode_untrustworthy());
    auto dec = [&](char32_t c) { return map.decode("F1", program().glyph(c)); };
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(dec(kLetters[i]), utf8(kLetters[i])) << i;
    EXPECT_EQ(dec(U'\u064A'), "\u06CC");
    EXPECT_EQ(dec(U'\u0647'), "\u0647");
    EXPECT_EQ(dec(U'\uFEFB'), "\u0644\u0627");
    EXPECT_EQ(dec(U'('), ")");
    EXPECT_EQ(dec(U'\u0640'), "\u0640");
    EXPECT_EQ(dec(U'\u0643'), "\u06A9");
    EXPECT_EQ(dec(U'\u0646'), "\u0646");
    EXPECT_EQ(dec(U'\u0645'), "\u0645");  // no ToUnicode entry: the program's character
    EXPECT_EQ(map.decode("F1", 0x0FFF), none);  // neither source knows the code
}

TEST(FontTrust, RunCarryingMaps) {
    struct Case { const char* what; Pairs pairs; bool runs; };
    const Case cases[] = {
        {"one glyph carries a word, the rest are silenced", correct(10, 4) + Pairs{{U'\u0628', U"\u0628\u064A\u062A"}, {U'\u062C', U""}, {U'\u062D', U""}}, true},
        {"one glyph carries a whole line, nothing silenced", correct(10, 4) + Pairs{{U'\u0647', U"\u062D\u064E\u0628\u064A\u0628\u064A h"}}, true},
        {"two letters more, nothing silenced", correct(10, 4) + Pairs{{U'\u0647', U"\u0647\u0628\u0628"}}, false},
        {"silenced glyphs alone", correct(10, 4) + Pairs{{U'\u062C', U""}, {U'\u062D', U""}}, false},
        {"a letter with its marks beside silenced marks", correct(10, 4) + Pairs{{U'\u0647', U"\u0647\u064E\u0651"}, {U'\u062C', U""}}, false},
        {"a ligature spelled out", correct(10, 4) + Pairs{{U'\uFEFB', U"\u0644\u0627"}, {U'\u062C', U""}}, false},
        {"one letter for its neighbour's two", correct(10, 4) + Pairs{{U'\u0647', U"\u0647\u0647"}, {U'\u062C', U""}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Font::from_raw(type0(c.pairs)).to_unicode_carries_runs(), c.runs) << c.what;

    // Such a font is read from its program; where the program cannot name a
    // glyph, only a map entry of one character is believed.
    FontMap map = FontMap::from_raw({type0(cases[0].pairs)});
    auto dec = [&](char32_t c) { return map.decode("F1", program().glyph(c)); };
    EXPECT_EQ(dec(U'\u0628'), "\u0628");
    EXPECT_EQ(dec(U'\u062C'), "\u062C");
    EXPECT_EQ(dec(U'\u0627'), "\u0627");
    EXPECT_EQ(dec(U'\u0645'), "\u0645");
}

// tt_gsub.ttf: the cmap names alef, beh, lam, yeh; the forms, alternates
// and the lam-alef ligature are reached only through GSUB.
TEST(FontSubstitutions, GlyphsBeyondTheCmap) {
    RawFont raw;
    raw.info = {"F1", "Type0", "ABCDEF+Test", "Identity-H", {}};
    raw.font_file2 = font_fixture("tt_gsub.ttf");
    // Without any ToUnicode map.
    FontMap bare = FontMap::from_raw({raw});
    // With a run-carrying one: the initial beh carries the word, the other
    // letters are silenced.
    std::vector<std::pair<std::uint32_t, std::u32string>> entries{
        {6, U"\u0628\u064A\u062A\u0020\u0644\u0627"}, {7, U""}, {8, U""}, {11, U""}, {2, U""}, {3, U""}, {1, U" "}};
    raw.info.name = "F2";
    raw.to_unicode = to_unicode(entries);
    FontMap runs = FontMap::from_raw({raw});
    ASSERT_TRUE(runs.find("F2")->to_unicode_carries_runs());
    struct Case { std::uint32_t code; std::optional<std::string> text; };
    const Case cases[] = {
        {3, "\u0628"}, {6, "\u0628"}, {7, "\u0628"}, {8, "\u0628"}, {9, "\u0644"}, {10, "\u0627"},
        {11, "\u0644\u0627"}, {13, "\u0628"}, {14, "\u064A"}, {15, ""}, {16, "\u0644\u0627"}, {17, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bare.decode("F1", c.code), c.text) << "no map, glyph " << c.code;
        EXPECT_EQ(runs.decode("F2", c.code), c.text) << "run-carrying map, glyph " << c.code;
    }
    EXPECT_FALSE(bare.find("F1")->is_unmapped()) << "its program maps its glyphs";
}

TEST(FontTrust, TrustedMapIsTakenAsItIs) {
    const Pairs pairs = correct(0, 10) + Pairs{{U'\u064A', U"\u06CC"}, {U'\u0647', U"\uFEE9"}, {U'\u0640', U"\u0628"},
                                               {U'\uFEFB', U""}};
    FontMap map = FontMap::from_raw({type0(pairs)});
    ASSERT_FALSE(map.find("F1")->to_unicode_untrustworthy());
    auto dec = [&](char32_t c) { return map.decode("F1", program().glyph(c)); };
    EXPECT_EQ(dec(U'\u064A'), "\u06CC");
    EXPECT_EQ(dec(U'\u0647'), "\uFEE9");  // presentation forms pass through untouched
    EXPECT_EQ(dec(U'\u0640'), "\u0640");  // tatweel whatever the map says
    EXPECT_EQ(dec(U'\u0645'), "\u0645");  // the program fills the map's gaps
    // An empty entry for a letter the program draws silences it: the letter
    // rode on another font's run-carrying map, unless this map's own entries
    // carry letters of other glyphs.
    EXPECT_EQ(dec(U'\uFEFB'), "\uFEFB");
    FontMap carrying = FontMap::from_raw({type0(pairs + Pairs{{U'\u0628', U"\u0628\u0627"}})});
    ASSERT_FALSE(carrying.find("F1")->to_unicode_carries_runs());
    EXPECT_EQ(carrying.decode("F1", program().glyph(U'\uFEFB')), "");
}

TEST(FontTrust, CidToGidMap) {
    // CIDs 1..12 draw the program's letters in reverse glyph order; the map is keyed by CID.
    RawFont raw;
    raw.info = {"F2", "Type0", std::nullopt, "Identity-H", {}};
    raw.font_file2 = program().bytes;
    std::string cid_to_gid(2, '\0');  // CID 0 -> glyph 0
    std::vector<std::pair<std::uint32_t, std::u32string>> entries;
    for (std::uint32_t cid = 1; cid <= 12; ++cid) {
        char32_t c = kLetters[12 - cid];
        std::uint16_t g = program().glyph(c);
        cid_to_gid += static_cast<char>(g >> 8);
        cid_to_gid += static_cast<char>(g & 0xFF);
        entries.emplace_back(cid, std::u32string(1, c));
    }
    cid_to_gid += std::string("\x00\x00\x01", 3);  // CID 13 -> glyph 0; a trailing odd byte
    raw.cid_to_gid_map = cid_to_gid;
    raw.to_unicode = to_unicode(entries);
    FontMap map = FontMap::from_raw({raw});
    EXPECT_FALSE(map.find("F2")->to_unicode_untrustworthy());  // compared through the CID-to-glyph map
    for (std::uint32_t cid = 1; cid <= 12; ++cid) EXPECT_EQ(map.decode("F2", cid), utf8(kLetters[12 - cid]));
    EXPECT_EQ(map.decode("F2", 13), none);  // glyph 0: the program is not asked
    EXPECT_EQ(map.decode("F2", 14), none);  // past the map

    // The same ToUnicode map read with an identity mapping would be untrustworthy.
    raw.cid_to_gid_map.reset();
    raw.to_unicode = to_unicode([&] {
        std::vector<std::pair<std::uint32_t, std::u32string>> shiftedcids;
        for (std::uint32_t cid = 1; cid <= 12; ++cid)
            shiftedcids.emplace_back(program().glyph(kLetters[12 - cid]) + 1, std::u32string(1, kLetters[12 - cid]));
        return shiftedcids;
    }());
    EXPECT_TRUE(Font::from_raw(raw).to_unicode_untrustworthy());
}

TEST(FontSimple, SeparatorOverrides) {
    struct Case {
        const char* what;
        std::optional<std::string> base;
        std::vector<std::pair<std::uint8_t, std::string>> diffs;
        bool cff;
        std::uint32_t code;
        std::u32string tounicode;
        std::optional<std::string> expect;
    };
    const Case cases[] = {
        {"differences name the decimal separator", std::nullopt, {{0x2C, "uni066B"}}, false, 0x2C, U",", "\u066B"},
        {"differences name the comma", std::nullopt, {{0x2C, "comma"}}, false, 0x2C, U",", ","},
        {"a base encoding names codes, not glyphs: the map stands", "WinAnsiEncoding", {}, false, 0x2C, U".", "."},
        {"arabic comma from its name", std::nullopt, {{0x2C, "commaarabic"}}, false, 0x2C, U",", "\u060C"},
        {"only separators are corrected", std::nullopt, {{0x2C, "uni066B"}}, false, 0x2C, U"A", "A"},
        {"a non-separator name corrects nothing", std::nullopt, {{0x2C, "alefarabic"}}, false, 0x2C, U",", ","},
        {"CFF name of the glyph", std::nullopt, {}, true, 0x2C, U",", "\u066B"},
        {"CFF period for a comma", std::nullopt, {}, true, 0x2E, U",", "."},
        {"CFF comma agrees", std::nullopt, {}, true, 0x2D, U",", ","},
        {"the encoding is asked before the CFF names", std::nullopt, {{0x2C, "period"}}, true, 0x2C, U",", "."},
    };
    for (const auto& c : cases) {
        RawFont raw;
        raw.info = {"F1", "Type1", "Scheherazade", std::nullopt, {}};
        raw.base_encoding = c.base;
        raw.differences = c.diffs;
        if (c.cff) raw.font_file3 = font_fixture("cff_arabic.cff");
        raw.to_unicode = to_unicode({{c.code, c.tounicode}}, 1);
        EXPECT_EQ(Font::from_raw(raw).decode(c.code), c.expect) << c.what;
    }
    // Type0 fonts have no encoding to correct from.
    RawFont t0 = type0({{U'\u066B', U","}});
    EXPECT_TRUE(Font::from_raw(t0).separator_overrides().empty());
}

TEST(FontSimple, DecodingChain) {
    RawFont raw;
    raw.info = {"F1", "Type1", std::nullopt, std::nullopt, {}};
    raw.font_file3 = font_fixture("cff_arabic.cff");
    raw.differences = {{0x42, "uni0629"}, {0x43, "bogus"}};
    raw.to_unicode = to_unicode({{0x20, U"\u00A0"}}, 1);
    Font f = Font::from_raw(raw);
    EXPECT_EQ(f.decode(0x20), "\u00A0");  // ToUnicode first
    EXPECT_EQ(f.decode(0x41), "\u0627");  // CFF name uni0627
    EXPECT_EQ(f.decode(0x42), "\u0629");  // differences before the CFF name
    EXPECT_EQ(f.decode(0x43), "\u062A");  // an uninterpretable difference falls through to the CFF name
    EXPECT_EQ(f.decode(0x44), none);      // lam_alef: neither component is a list name
    EXPECT_EQ(f.decode(0x45), none);      // alef-ar
    EXPECT_EQ(f.decode(0x2E), ".");
    EXPECT_EQ(f.decode(0x300), none);
    EXPECT_FALSE(f.is_unmapped());  // it has differences

    RawFont win;
    win.info = {"F2", "TrueType", std::nullopt, "WinAnsiEncoding", {}};
    win.base_encoding = "WinAnsiEncoding";
    EXPECT_EQ(Font::from_raw(win).decode(0x80), "\u20AC");
}

TEST(FontMapping, UnmappedFonts) {
    struct Case { const char* what; RawFont raw; bool unmapped; };
    RawFont bare;
    bare.info = {"F", "Type1", std::nullopt, std::nullopt, {}};
    RawFont cff_only = bare;
    cff_only.font_file3 = font_fixture("cff_arabic.cff");
    RawFont codespace_only = bare;
    codespace_only.to_unicode = to_unicode({});
    RawFont unknown_base = bare;
    unknown_base.base_encoding = "MacExpertEncoding";
    RawFont diffs_only = unknown_base;
    diffs_only.differences = {{1, "foo"}};
    RawFont t0_program = type0({});
    t0_program.to_unicode.reset();
    RawFont t0_map = type0({{U'\u0627', U"\u0627"}});
    RawFont t0_base = t0_program;
    t0_base.font_file2.reset();
    t0_base.base_encoding = "WinAnsiEncoding";  // ignored for composite fonts
    const Case cases[] = {
        {"bare", bare, true},
        {"embedded CFF names are a text source", cff_only, false},
        {"a map with no mappings", codespace_only, true},
        {"an unknown base name", unknown_base, true},
        {"differences count", diffs_only, false},
        {"type0 with only a program that maps its glyphs", t0_program, false},
        {"type0 with a map", t0_map, false},
        {"type0 never has an encoding", t0_base, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Font::from_raw(c.raw).is_unmapped(), c.unmapped) << c.what;
    for (std::uint32_t code = 0; code < 256; ++code) EXPECT_EQ(Font::from_raw(bare).decode(code), none);
    EXPECT_EQ(Font::from_raw(cff_only).decode(0x41), "\u0627");
    EXPECT_EQ(Font::from_raw(t0_program).decode(program().glyph(U'\u0628')), "\u0628");
}

TEST(FontMapping, Widths) {
    RawFont simple;
    simple.info = {"S", "TrueType", std::nullopt, std::nullopt, {}};
    simple.first_char = 32;
    simple.widths = {250, 333, 408};
    simple.missing_width = 111;
    RawFont cid;
    cid.info = {"C", "Type0", std::nullopt, "Identity-H", {}};
    cid.default_width = 900;
    cid.cid_widths = {{3, 3, 600}, {1, 10, 500}, {3, 5, 700}};
    RawFont sorted = cid;  // ascending, disjoint ranges as producers write them
    sorted.info.name = "D";
    sorted.cid_widths = {{1, 2, 400}, {3, 3, 600}, {7, 20, 550}};
    RawFont t3;
    t3.info = {"T", "Type3", std::nullopt, std::nullopt, {}};
    t3.first_char = 0;
    t3.widths = {5};
    RawFont t3_coarse = t3;  // glyph space of 50 units to the em
    t3_coarse.info.name = "T50";
    t3_coarse.font_matrix = Matrix{0.02, 0, 0, 0.02, 0, 0};
    RawFont t3_fine = t3;
    t3_fine.info.name = "T1000";
    t3_fine.font_matrix = Matrix{0.001, 0, 0, 0.001, 0, 0};
    FontMap map = FontMap::from_raw({simple, cid, sorted, t3, t3_coarse, t3_fine});
    struct Case { const char* font; std::uint32_t code; double width; };
    const Case cases[] = {
        {"S", 32, 0.25}, {"S", 34, 0.408}, {"S", 35, 0.111}, {"S", 31, 0.111},
        {"C", 3, 0.6}, {"C", 4, 0.5}, {"C", 10, 0.5}, {"C", 11, 0.9}, {"C", 0, 0.9},
        {"D", 0, 0.9}, {"D", 2, 0.4}, {"D", 3, 0.6}, {"D", 5, 0.9}, {"D", 7, 0.55}, {"D", 20, 0.55}, {"D", 21, 0.9},
        {"T", 0, 0.005},      // no font matrix read: thousandths, as for any simple font
        {"T50", 0, 0.1},      // widths go through the font matrix
        {"T1000", 0, 0.005},
        {"missing", 65, 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(map.width(c.font, c.code), c.width) << c.font << " " << c.code;
    EXPECT_EQ(map.decode("missing", 65), none);
}

TEST(FontMapping, LaterFontOfTheSameNameWins) {
    RawFont a, b;
    a.info = {"F1", "Type1", std::nullopt, std::nullopt, {}};
    a.base_encoding = "WinAnsiEncoding";
    b = a;
    b.differences = {{0x41, "beharabic"}};
    FontMap map = FontMap::from_raw({a, b});
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.decode("F1", 0x41), "\u0628");
    ASSERT_EQ(map.fonts().size(), 1u);

    // Built fonts can be shared by several maps.
    auto shared = std::make_shared<const Font>(Font::from_raw(a));
    FontMap m1 = FontMap::from_fonts({{"F1", shared}, {"Fm0/F1", shared}});
    EXPECT_EQ(m1.find("F1"), m1.find("Fm0/F1"));
    EXPECT_EQ(m1.decode("Fm0/F1", 0x41), "A");
}

TEST(FontCharacters, NfkcComparisons) {
    EXPECT_EQ(arabic_letter(U'\uFE8E'), U'\u0627');
    EXPECT_EQ(arabic_letter(U'\u0628'), U'\u0628');
    EXPECT_EQ(arabic_letter(U'\u0640'), std::nullopt);
    EXPECT_EQ(arabic_letter(U'\u064B'), std::nullopt);  // a mark
    EXPECT_EQ(arabic_letter(U'\u0661'), std::nullopt);
    EXPECT_EQ(arabic_letter(U'\uFEFB'), std::nullopt);  // two letters
    EXPECT_EQ(arabic_letter(U'\u06CC'), std::nullopt);  // outside the base range
    EXPECT_EQ(variant_group(U'\u06A9'), variant_group(U'\u0643'));
    EXPECT_EQ(variant_group(U'\uFEEA'), variant_group(U'\u06D5'));
    EXPECT_EQ(variant_group(U'\uFBFC'), variant_group(U'\u064A'));  // Farsi yeh isolated form
    EXPECT_NE(variant_group(U'\u0643'), variant_group(U'\u0647'));
    EXPECT_EQ(variant_group(U'\u0628'), std::nullopt);
    EXPECT_TRUE(same_letter_after_nfkc(U"\uFEFB", U"\u0644\u0627"));
    EXPECT_TRUE(same_letter_after_nfkc(U"x", U"x"));
    EXPECT_FALSE(same_letter_after_nfkc(U"\u064A", U"\u06CC"));
}

TEST(FontTrust, AmiriIdentityH) {
    std::string font;
    for (const char* p : {"/usr/share/fonts/truetype/amiri/Amiri-Regular.ttf",
                          "/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf"})
        if (font.empty()) font = inkra::test::read_file(p);
    if (font.empty()) GTEST_SKIP() << "Amiri is not installed";
    // Glyph ids of the base letters, as fontTools reads them (make_fonts.py).
    std::istringstream expected(font_fixture("amiri_regular_arabic.txt"));
    std::string line;
    std::getline(expected, line);
    std::vector<std::pair<std::uint32_t, char32_t>> letters;
    unsigned glyph = 0;
    std::string code;
    while (expected >> glyph >> code) {
        auto c = static_cast<char32_t>(std::stoul(code, nullptr, 16));
        // Letters with regional variants are left out: a neighbour of the same group is kept.
        if (c >= 0x0621 && c <= 0x064A && c != 0x0640 && !variant_group(c)) letters.emplace_back(glyph, c);
    }
    if (letters.size() < 20) GTEST_SKIP() << "another build of Amiri than the expectation's";

    RawFont raw;
    raw.info = {"F1", "Type0", "AAAAAA+Amiri-Regular", "Identity-H", {}};
    raw.font_file2 = font;
    std::vector<std::pair<std::uint32_t, std::u32string>> faithful, rotated;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        faithful.emplace_back(letters[i].first, std::u32string(1, letters[i].second));
        rotated.emplace_back(letters[i].first, std::u32string(1, letters[(i + 1) % letters.size()].second));
    }
    raw.to_unicode = to_unicode(faithful);
    Font trusted = Font::from_raw(raw);
    EXPECT_FALSE(trusted.to_unicode_untrustworthy());
    raw.to_unicode = to_unicode(rotated);
    Font distrusted = Font::from_raw(raw);
    EXPECT_TRUE(distrusted.to_unicode_untrustworthy());
    for (const auto& [g, c] : letters) {
        EXPECT_EQ(trusted.decode(g), utf8(c));
        EXPECT_EQ(distrusted.decode(g), utf8(c));
    }
}

TEST(FontMapping, NoncharacterEntriesNameNoText) {
    // Some producers map glyphs they could not name to U+FFFF or U+FFFD:
    // that is no text, so the code stays unresolved unless another source
    // knows it.
    RawFont plain;
    plain.info = {"F1", "TrueType", std::nullopt, std::nullopt, {}};
    plain.to_unicode = to_unicode({{65, U"\uFFFF"}, {66, U"b"}, {67, U"\uFDD0"}, {68, U"\uFFFD"}}, 1);
    RawFont with_encoding = plain;
    with_encoding.info.name = "F2";
    with_encoding.base_encoding = "WinAnsiEncoding";
    FontMap map = FontMap::from_raw({plain, with_encoding});
    EXPECT_EQ(map.decode("F1", 65), none);
    EXPECT_EQ(map.decode("F1", 67), none);
    EXPECT_EQ(map.decode("F1", 68), none);
    EXPECT_EQ(map.decode("F1", 66), "b");
    EXPECT_EQ(map.decode("F2", 65), "A");
    EXPECT_EQ(map.decode("F2", 68), "D");
}

TEST(FontMapping, UnnamedKashidasReadAsTatweel) {
    // LuaTeX maps Amiri's joining connectors to U+FFFD, LibreOffice leaves
    // the kashidas it inserts out of the map; the program's outlines still
    // show a stroke along the joining line. Glyphs of tt_strokes.ttf: 1
    // kashida, 2 connector, 3 hyphen, 4 underscore.
    RawFont type0_font;
    type0_font.info = {"F1", "Type0", "ABCDEF+Test", "Identity-H", {}};
    type0_font.font_file2 = font_fixture("tt_strokes.ttf");
    type0_font.to_unicode = to_unicode({{2, U"\uFFFD"}, {3, U"-"}});
    RawFont simple;
    simple.info = {"F2", "TrueType", std::nullopt, std::nullopt, {}};
    simple.font_file2 = type0_font.font_file2;
    simple.to_unicode = to_unicode({{3, U"-"}}, 1);
    FontMap map = FontMap::from_raw({type0_font, simple});
    for (const char* font : {"F1", "F2"}) {
        EXPECT_EQ(map.decode(font, 1), "\u0640") << font;
        EXPECT_EQ(map.decode(font, 3), "-") << font;
        EXPECT_EQ(map.decode(font, 4), none) << font;
    }
    EXPECT_EQ(map.decode("F1", 2), "\u0640");
}

TEST(FontMapping, TatweelGlyphSharedWithAnotherCharacter) {
    // tt_shared_dash.ttf: glyph 1 is a dash its cmap gives both tatweel and
    // the Urdu full stop (as Nafees draws them), glyph 2 a beh. A map naming
    // the full stop is right; one naming the beh is a producer's way with
    // the kashidas it stretches words with, and the tatweel stands.
    struct Case {
        std::u32string mapped;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{U"\u06D4", "\u06D4"}, {U"\u0628", "\u0640"}, {U"\u0640", "\u0640"}}) {
        RawFont raw;
        raw.info = {"F1", "Type0", "ABCDEF+Nafees", "Identity-H", {}};
        raw.font_file2 = font_fixture("tt_shared_dash.ttf");
        raw.to_unicode = to_unicode({{1, c.mapped}, {2, U"\u0628"}});
        FontMap map = FontMap::from_raw({raw});
        EXPECT_EQ(map.decode("F1", 1), c.text) << c.text;
    }
}

TEST(FontMapping, GlyphsDrawnAsTheMirrorOfTheirText) {
    // tt_signs.ttf: glyph 1 is "<", glyph 2 ">", glyph 3 a beh. Chromium
    // paints a "<" set at a right-to-left level with glyph 2, maps the glyph
    // to ">" and says "<" in /ActualText: the program tells the shape.
    RawFont raw;
    raw.info = {"F1", "Type0", "ABCDEF+Signs", "Identity-H", {}};
    raw.font_file2 = font_fixture("tt_signs.ttf");
    raw.to_unicode = to_unicode({{1, U"<"}, {2, U">"}, {3, U"\u0628"}});
    FontMap map = FontMap::from_raw({raw});
    const Font* font = map.find("F1");
    ASSERT_NE(font, nullptr);
    struct Case { std::uint32_t code; char32_t c; bool mirrored; };
    for (const Case& c : std::vector<Case>{{2, U'<', true}, {1, U'>', true}, {1, U'<', false}, {2, U'>', false},
                                           {3, U'\u0628', false}})
        EXPECT_EQ(font->draws_mirror_of(c.code, c.c), c.mirrored) << c.code << " " << utf8(c.c);

    Glyph g;
    g.font = "F1";
    g.size = 10;
    g.advance = 6;
    g.code = 2;
    Placed p(g);
    p.actual = "<";
    read_text(p, map);
    EXPECT_TRUE(p.text.mirrored);
}

// A Type0 font's /Encoding: an embedded CMap maps codes to CIDs (for the
// program and the widths), the Unicode CMaps give their codes as text, and
// other predefined CMaps leave codes unread with a doubt that names them.
TEST(FontCidEncodings, CodesToCidsAndText) {
    RawFont embedded = type0({});
    embedded.info.encoding.reset();
    embedded.encoding_cmap = "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
                             "1 begincidrange <00> <FF> 0 endcidrange endcmap";
    embedded.cid_widths = {{1, 1, 250}};
    Font e = Font::from_raw(embedded);
    EXPECT_EQ(e.code_space().size(), 1u);
    EXPECT_EQ(e.decode(program().glyph(U'\u0628')), "\u0628") << "code = CID = glyph through the CMap";
    EXPECT_DOUBLE_EQ(e.width(1), 0.25);
    EXPECT_DOUBLE_EQ(e.width(0x100), 1.0) << "outside the CMap: the default width";

    struct Case { const char* cmap; std::uint32_t code; std::optional<std::string> text; };
    const Case cases[] = {
        {"UniGB-UCS2-H", 0x4E2D, "\u4E2D"},
        {"UniJIS-UCS2-HW-V", 0x0041, "A"},
        {"UniKS-UTF16-H", 0xD83DDE00, "\U0001F600"},
        {"UniCNS-UTF16-V", 0xD83D, none},  // a lone surrogate is no character
        {"UniJIS-UTF32-H", 0x1F600, "\U0001F600"},
        {"UniJIS-UTF8-H", 0xE4B8AD, "\u4E2D"},
        {"GBK-EUC-H", 0x4E2D, none},
    };
    for (const auto& c : cases) {
        RawFont raw;
        raw.info = {"F", "Type0", "Song", c.cmap, {}};
        Font f = Font::from_raw(raw);
        EXPECT_EQ(f.decode(c.code), c.text) << c.cmap;
        EXPECT_EQ(f.doubt().has_value(), std::string_view(c.cmap) == "GBK-EUC-H") << c.cmap;
    }
    RawFont utf16;
    utf16.info = {"F", "Type0", "Song", "UniGB-UTF16-H", {}};
    EXPECT_EQ(Font::from_raw(utf16).code_space().size(), 3u) << "two- and four-byte codes";
    // Identity-V reads its codes as Identity-H does (its vertical advances
    // are not applied: glyphs still advance along the baseline).
    RawFont vertical = type0({{U'\u0628', U"\u0628"}});
    vertical.info.encoding = "Identity-V";
    const Font v = Font::from_raw(vertical);
    EXPECT_EQ(v.decode(program().glyph(U'\u0628')), "\u0628");
    EXPECT_TRUE(v.code_space().empty()) << "two bytes per code";
    EXPECT_FALSE(v.doubt());
}

// Simple fonts that name their glyphs with ids (/a49, /g3, /BC) fall back on
// the code as a Latin-1 character where it is printable; a font whose names
// are ordinary keeps unreadable names unread.
TEST(FontSimple, IdGlyphNamesFallBackOnTheCode) {
    RawFont raw;
    raw.info = {"T3", "Type3", std::nullopt, std::nullopt, {}};
    raw.differences = {{0x31, "a49"}, {0x41, "g3"}, {0xE9, "BC"}, {0x05, "a5"}, {0x42, "B"}};
    Font f = Font::from_raw(raw);
    EXPECT_EQ(f.decode(0x31), "1");
    EXPECT_EQ(f.decode(0x41), "A");
    EXPECT_EQ(f.decode(0xE9), "\u00E9");
    EXPECT_EQ(f.decode(0x05), none) << "a control code is no character";
    EXPECT_EQ(f.decode(0x42), "B") << "a readable name reads as itself";
    RawFont named = raw;
    named.differences = {{0x31, "a49"}, {0x41, "alpha"}, {0x42, "beta"}, {0x43, "gamma"}};
    EXPECT_EQ(Font::from_raw(named).decode(0x31), none) << "one id among names is a slip, not the font's style";
}

// A font with a standard base encoding keeps a separator its ToUnicode map
// gives: the base names codes, not the glyph the font put there.
TEST(FontSimple, SeparatorOverrideNeedsTheGlyphsOwnName) {
    RawFont raw;
    raw.info = {"F1", "TrueType", "ABCDEF+Arial", "WinAnsiEncoding", {}};
    raw.base_encoding = "WinAnsiEncoding";
    raw.to_unicode = to_unicode({{0x2C, U"\u060C"}}, 1);
    EXPECT_EQ(Font::from_raw(raw).decode(0x2C), "\u060C");
    raw.differences = {{0x2C, "comma"}};
    EXPECT_EQ(Font::from_raw(raw).decode(0x2C), ",") << "a /Differences name is the glyph's own";
}

// An unembedded standard font with no /Encoding reads through its built-in
// encoding; an embedded TrueType program through its own cmap and post names.
TEST(FontSimple, BuiltInEncodings) {
    RawFont helvetica;
    helvetica.info = {"F1", "Type1", "Helvetica", std::nullopt, {}};
    Font h = Font::from_raw(helvetica);
    EXPECT_EQ(h.decode(0x27), "\u2019");
    EXPECT_FALSE(h.is_unmapped());
    RawFont symbol = helvetica;
    symbol.info.base_font = "Symbol";
    EXPECT_EQ(Font::from_raw(symbol).decode(0x70), "\u03C0");
    RawFont tt;
    tt.info = {"F2", "TrueType", "ABCDEF+Test", std::nullopt, {}};
    tt.font_file2 = font_fixture("tt_arabic.ttf");  // a (3,1) cmap only
    Font t = Font::from_raw(tt);
    EXPECT_EQ(t.decode(0x28), "(") << "the (3,1) table at the code";
    EXPECT_EQ(t.decode(0x31), "1");
    EXPECT_FALSE(t.is_unmapped());
    tt.font_file2 = font_fixture("cm_mac_only.ttf");
    EXPECT_EQ(Font::from_raw(tt).decode(0x41), "1") << "a (1,0) table, and the post name of its glyph";
}
