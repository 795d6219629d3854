/*
 * Tests for reading form XObjects and font dictionaries from PDF pages put together with
 * PdfBuilder. Each test adds objects to a builder, writes and reopens the file, then checks what
 * page_forms or page_raw_fonts returns for one page. Forms are listed with slash-joined paths from
 * the page's XObject names; a second route to an object already listed points back at the first
 * listing through same_as instead of repeating its content. Fonts come back as RawFont records;
 * the tests check which entries are read, skipped, clamped or passed through a 32-bit float, and
 * when embedded font programs are kept.
 */
#include <gtest/gtest.h>

#include "parser.hpp"
#include "parser_internal.hpp"
#include "pdf_builder.hpp"

using namespace inkra;
using inkra::test::PdfBuilder;

namespace {

// Shorthand for PdfBuilder::ref, which turns an object number from the builder into the reference
// text placed inside dictionary strings.
const auto R = PdfBuilder::ref;

// Writes the built document under the given name and reopens it, reporting the parser's error text
// if the open fails.
Pdf open_built(const PdfBuilder& b, const std::string& name) {
    auto pdf = Pdf::open(b.write(name));
    EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error().text());
    return std::move(*pdf);
}

// Every form gets the Form subtype and a 100 by 100 BBox; the caller's entries, such as /Matrix or
// /Resources, follow, and flate asks the builder to compress the content so the reader must
// inflate it.
int add_form(PdfBuilder& b, const std::string& content, const std::string& dict = "", bool flate = false) {
    return b.add_stream(content, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + dict, flate);
}

// Keeps listing order, so tests comparing these vectors check both the order and the slash-joined
// nesting paths.
std::vector<std::string> names_of(const std::vector<RawForm>& forms) {
    std::vector<std::string> out;
    for (const auto& f : forms) out.push_back(f.name);
    return out;
}

// On failure returns an empty list after the failed expectation, so later size assertions fail
// instead of indexing a missing value.
std::vector<RawForm> forms_of(const PdfBuilder& b, const std::string& file) {
    auto forms = open_built(b, file).page_forms(1);
    EXPECT_TRUE(forms.has_value());
    return forms ? *forms : std::vector<RawForm>{};
}

// One page whose /Font resources map F1 to the given font dictionary.
RawFont read_font(const std::string& font, const std::vector<std::string>& extra_objects = {}) {
    // Extra objects are added before the font so the first one becomes object 1, which font
    // strings in these tests reach through the literal text "1 0 R".
    PdfBuilder b;
    for (const auto& o : extra_objects) b.add(o);
    int f = b.add(font);
    b.simple_document({{"/Resources << /Font << /F1 " + R(f) + " >> >>", ""}});
    // A page with other than exactly one font fails here; the default RawFont returned when none
    // was read makes the later field checks fail rather than read past the end.
    auto fonts = open_built(b, "font.pdf").page_raw_fonts(1);
    EXPECT_TRUE(fonts.has_value());
    EXPECT_EQ(fonts->size(), 1u);
    return fonts && !fonts->empty() ? fonts->front() : RawFont{};
}

// Equal only when both lists have the same length and each range matches in first, last and width,
// in order.
bool same_widths(const std::vector<CidWidth>& got, const std::vector<CidWidth>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].first != want[i].first || got[i].last != want[i].last || got[i].width != want[i].width) return false;
    return true;
}

}  // namespace

// ---- form XObjects ----

TEST(Forms, NestedNamesContentAndMatrix) {
    PdfBuilder b;
    int inner = add_form(b, "0 0 m 5 5 l S", "/Matrix [1 0 0 1]");
    // An image XObject sits beside the forms on the page but must not appear in the form listing.
    int image = b.add_stream("\xff", "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8");
    // The outer form is compressed, scales by half and moves by (10, 20), and draws the inner form
    // under the name Fm1.
    int outer = add_form(b, "q /Fm1 Do Q",
                         "/Matrix [0.5 0 0 0.5 10 20] /Resources << /XObject << /Fm1 " + R(inner) + " >> >>", true);
    b.simple_document({{"/Resources << /XObject << /Fm0 " + R(outer) + " /Im0 " + R(image) + " >> >>", ""}});
    auto forms = forms_of(b, "nested.pdf");
    // The outer form is listed before the form nested in it, whose name is the parent's path, a
    // slash and its own name.
    ASSERT_EQ(names_of(forms), (std::vector<std::string>{"Fm0", "Fm0/Fm1"}));
    EXPECT_EQ(forms[0].content, "q /Fm1 Do Q");  // Flate undone
    EXPECT_EQ(forms[0].matrix, (Matrix{0.5, 0, 0, 0.5, 10, 20}));
    EXPECT_EQ(forms[1].matrix, kIdentity);  // four numbers are not a matrix
}

TEST(Forms, MatrixElements) {
    struct Case { std::string matrix; Matrix want; };
    PdfBuilder b;
    // A number held in its own object, so one matrix element arrives as a reference that the
    // reader must follow.
    int num = b.add("2");
    // Expected values trace the rules: a name is skipped and six numbers remain; 0.1 passes
    // through float precision; seven numbers, a string, or a reference to an object that does not
    // exist all give the identity.
    const Case cases[] = {
        {"[1 /x 0 0 1 3 4]", {1, 0, 0, 1, 3, 4}},  // a name is skipped, six numbers remain
        {"[" + R(num) + " 0 0 2 0 0]", {2, 0, 0, 2, 0, 0}},
        {"[0.1 0 0 1 0 0]", {static_cast<double>(0.1f), 0, 0, 1, 0, 0}},
        {"[1 0 0 1 0 0 7]", kIdentity},
        {"(x)", kIdentity},
        {"99 0 R", kIdentity},
    };
    std::string xobjects;
    // Names F0 to F5 follow the case order, so each listed form is paired with its case by index.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        xobjects += "/F" + std::to_string(i) + " " + R(add_form(b, "", "/Matrix " + cases[i].matrix)) + " ";
    b.simple_document({{"/Resources << /XObject << " + xobjects + " >> >>", ""}});
    auto forms = forms_of(b, "matrix.pdf");
    ASSERT_EQ(forms.size(), std::size(cases));
    for (std::size_t i = 0; i < forms.size(); ++i) EXPECT_EQ(forms[i].matrix, cases[i].want) << cases[i].matrix;
}

TEST(Forms, DepthLimitSelfReferenceAndSharedObject) {
    // A chain of nine nested forms: only the first eight are found.
    PdfBuilder b;
    // The innermost form is built first; each pass of the loop wraps the previous one, giving nine
    // forms with X0 outermost and X8 innermost.
    int next = add_form(b, "");
    for (int level = 7; level >= 0; --level)
        next = add_form(b, "", "/Resources << /XObject << /X" + std::to_string(level + 1) + " " + R(next) + " >> >>");
    b.simple_document({{"/Resources << /XObject << /X0 " + R(next) + " >> >>", ""}});
    auto forms = forms_of(b, "deep.pdf");
    // The ninth form, at path X0/X1/.../X8, lies past the depth limit and is not listed.
    ASSERT_EQ(forms.size(), 8u);
    EXPECT_EQ(forms.back().name, "X0/X1/X2/X3/X4/X5/X6/X7");

    // A form listing itself, and a second name for the same object: listed
    // once, the other names pointing at it.
    PdfBuilder c;
    // Reserving takes an object number before its text exists, so the form's own resources can
    // refer to it; set fills it in afterwards.
    int self = c.reserve();
    c.set(self, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Me " + R(self) +
                    " >> >> /Length 0 >>\nstream\n\nendstream");
    c.simple_document({{"/Resources << /XObject << /A " + R(self) + " /B " + R(self) + " >> >>", ""}});
    auto self_forms = forms_of(c, "self.pdf");
    // The self-reference is followed once: A/Me points back at A through same_as, and no A/Me/Me
    // is listed.
    EXPECT_EQ(names_of(self_forms), (std::vector<std::string>{"A", "B", "A/Me"}));
    EXPECT_EQ(self_forms[0].same_as, std::nullopt);
    EXPECT_EQ(self_forms[1].same_as, 0u);
    EXPECT_EQ(self_forms[2].same_as, 0u);
}

TEST(Forms, EveryWayToAFormIsNamed) {
    // Logo is drawn by the page and from inside Box; Box and Card share one
    // resource dictionary; Plain has none and draws with the page's. Each
    // form is listed once; each other name for it points at it; forms that
    // share resources share one listing of their XObjects.
    PdfBuilder b;
    // An empty /Resources dictionary is Logo's own, so Logo does not draw with the page's
    // resources.
    int logo = add_form(b, "(logo) Tj", "/Resources << >>");
    // One resource dictionary stored as its own object and named by both Box and Card, so both
    // forms resolve XObjects through the same listing.
    int shared = b.add("<< /XObject << /Logo " + R(logo) + " >> >>");
    int box = add_form(b, "/Logo Do", "/Resources " + R(shared));
    int card = add_form(b, "/Logo Do", "/Resources " + R(shared));
    int plain = add_form(b, "/Logo Do");
    b.simple_document({{"/Resources << /XObject << /Box " + R(box) + " /Card " + R(card) + " /Logo " + R(logo) +
                            " /Plain " + R(plain) + " >> >>",
                        ""}});
    auto forms = forms_of(b, "shared.pdf");
    struct Want { std::string name; std::optional<std::size_t> same_as; std::optional<std::string> xobjects_of; };
    // same_as for Box/Logo is 2, the index of the Logo the page lists; xobjects_of names the form
    // whose listing is reused, and the empty string stands for the page's resources.
    const Want want[] = {
        {"Box", std::nullopt, std::nullopt},   // lists the shared dictionary...
        {"Card", std::nullopt, "Box"},         // ...which Card draws with too
        {"Logo", std::nullopt, std::nullopt},
        {"Plain", std::nullopt, ""},           // no resources: the page's
        {"Box/Logo", 2u, std::nullopt},        // the Logo the page lists
    };
    ASSERT_EQ(forms.size(), std::size(want));
    for (std::size_t i = 0; i < forms.size(); ++i) {
        EXPECT_EQ(forms[i].name, want[i].name);
        EXPECT_EQ(forms[i].same_as, want[i].same_as) << want[i].name;
        EXPECT_EQ(forms[i].xobjects_of, want[i].xobjects_of) << want[i].name;
        // Only the first listing of an object carries content; every other name for it has empty
        // content.
        EXPECT_EQ(forms[i].content.empty(), want[i].same_as.has_value()) << want[i].name;
    }
}

TEST(Forms, ResourcesInheritedAndUndecodableContent) {
    // A form without /Resources draws with the page's resources, which list
    // the form itself: it must be found once, and named unreadable, with
    // nothing of its stored bytes taken for content, when it cannot be inflated.
    PdfBuilder b;
    // The stream claims Flate but its bytes are not zlib data, so inflating fails with zlib's
    // header-check message and no content is taken from it.
    int bad = b.add("<< /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode /Length 5 >>\nstream\nnot z\nendstream");
    int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Fm0 has no resources of its own, so it inherits these, which list Fm0 again; the form is
    // still listed once, while F1 is reported both for the page and as Fm0/F1.
    b.simple_document({{"/Resources << /Font << /F1 " + R(font) + " >> /XObject << /Fm0 " + R(bad) + " >> >>", ""}});
    auto pdf = open_built(b, "inherit.pdf");
    auto forms = pdf.page_forms(1);
    ASSERT_TRUE(forms.has_value());
    ASSERT_EQ(names_of(*forms), std::vector<std::string>{"Fm0"});
    EXPECT_EQ(forms->front().content, "");
    ASSERT_TRUE(forms->front().unreadable.has_value());
    EXPECT_NE(forms->front().unreadable->find("incorrect header check"), std::string::npos);

    auto fonts = pdf.page_raw_fonts(1);
    ASSERT_TRUE(fonts.has_value());
    ASSERT_EQ(fonts->size(), 2u);
    EXPECT_EQ((*fonts)[0].info.name, "F1");
    EXPECT_EQ((*fonts)[1].info.name, "Fm0/F1");
    EXPECT_EQ((*fonts)[1].info.base_font, "Helvetica");

    // Page numbers start at 1: page 0 and page 2 of this one-page document both give PageNotFound
    // for forms and for fonts.
    for (std::uint32_t n : {0u, 2u}) {
        EXPECT_EQ(pdf.page_forms(n).error().kind, Error::Kind::PageNotFound);
        EXPECT_EQ(pdf.page_raw_fonts(n).error().kind, Error::Kind::PageNotFound);
    }
}

TEST(Forms, PageWithoutResources) {
    PdfBuilder b;
    // The first page has no resources and the second has a number where a dictionary belongs; both
    // give empty lists, not errors.
    b.simple_document({{"", ""}, {"/Resources 5", ""}});
    auto pdf = open_built(b, "nores.pdf");
    for (std::uint32_t n : {1u, 2u}) {
        EXPECT_TRUE(pdf.page_forms(n)->empty());
        EXPECT_TRUE(pdf.page_raw_fonts(n)->empty());
        EXPECT_TRUE(pdf.page_raw_images(n)->empty());
    }
}

// ---- fonts ----

TEST(Fonts, SummaryNamesAreNotFollowed) {
    // Object 1 holds the name /Type1, but a reference as the subtype counts as absent; the #2D
    // escape in the base font name decodes to a hyphen, and an encoding dictionary leaves
    // info.encoding empty.
    auto f = read_font("<< /Type /Font /Subtype 1 0 R /BaseFont /Amiri#2DRegular /Encoding << /Differences [] >> >>",
                       {"/Type1"});
    EXPECT_EQ(f.info.name, "F1");
    EXPECT_EQ(f.info.subtype, "");  // a reference counts as absent
    EXPECT_EQ(f.info.base_font, "Amiri-Regular");
    EXPECT_EQ(f.info.encoding, std::nullopt);
    EXPECT_TRUE(f.widths.empty());
    // With no width entries the default width reads as 1000.
    EXPECT_EQ(f.default_width, 1000);

    // A named encoding fills both info.encoding and base_encoding; a missing /BaseFont stays empty
    // rather than becoming an empty string.
    auto g = read_font("<< /Subtype /TrueType /Encoding /WinAnsiEncoding >>");
    EXPECT_EQ(g.info.subtype, "TrueType");
    EXPECT_EQ(g.info.encoding, "WinAnsiEncoding");
    EXPECT_EQ(g.base_encoding, "WinAnsiEncoding");
    EXPECT_EQ(g.info.base_font, std::nullopt);
}

TEST(Fonts, SimpleWidthsAndFirstChar) {
    struct Case { const char* entries; std::uint32_t first; std::vector<double> widths; double missing; };
    // Traced rules: /x and (s) are skipped in /Widths, the reference 1 0 R is followed to 700, a
    // negative or real FirstChar reads as 0, a non-array /Widths is empty, and a MissingWidth that
    // is a name reads as 0.
    const Case cases[] = {
        {"/FirstChar 32 /Widths [500 /x 600]", 32, {500, 600}, 0},
        {"/FirstChar -4 /Widths [250.5 (s) 1 0 R]", 0, {250.5, 700}, 0},
        {"/FirstChar 3.0 /Widths 7 /FontDescriptor << /MissingWidth 333 >>", 0, {}, 333},
        {"/Widths [0.1] /FontDescriptor << /MissingWidth /x >>", 0, {static_cast<double>(0.1f)}, 0},
    };
    for (const auto& c : cases) {
        auto f = read_font(std::string("<< /Type /Font /Subtype /Type1 ") + c.entries + " >>", {"700"});
        EXPECT_EQ(f.first_char, c.first) << c.entries;
        EXPECT_EQ(f.widths, c.widths) << c.entries;
        EXPECT_EQ(f.missing_width, c.missing) << c.entries;
    }
}

TEST(Fonts, Differences) {
    using Diffs = std::vector<std::pair<std::uint8_t, std::string>>;
    struct Case { const char* array; const char* base; Diffs want; };
    // Traced rules: a code past 255 drops its names (300 /C, and 4294967296 /a), and /over would
    // be 256 after /z at 255; a negative code starts at 0; 66.9 truncates to 66; a name before any
    // code starts at 0; a string or reference is skipped without using up a code.
    const Case cases[] = {
        {"[65 /A /B 300 /C -5 /D]", "/MacRomanEncoding", {{65, "A"}, {66, "B"}, {0, "D"}}},
        {"[/space 32 /a]", "", {{0, "space"}, {32, "a"}}},
        {"[254 /y /z /over 66.9 /B (x) /C 1 0 R /D]", "", {{254, "y"}, {255, "z"}, {66, "B"}, {67, "C"}, {68, "D"}}},
        {"[10 /a 10 /b]", "", {{10, "a"}, {10, "b"}}},  // duplicates kept in order
        {"[4294967296 /a -1.5 /b]", "", {{0, "b"}}},
    };
    for (const auto& c : cases) {
        std::string enc = std::string("<< /Type /Encoding ") + (*c.base ? std::string("/BaseEncoding ") + c.base : "") +
                          " /Differences " + c.array + " >>";
        auto f = read_font("<< /Subtype /Type1 /Encoding " + enc + " >>", {"/Q"});
        EXPECT_EQ(f.differences, c.want) << c.array;
        // base_encoding is set only when the encoding dictionary names a /BaseEncoding.
        EXPECT_EQ(f.base_encoding.has_value(), *c.base != 0) << c.array;
        EXPECT_EQ(f.info.encoding, std::nullopt);
    }
}

TEST(Fonts, CidWidths) {
    struct Case { const char* w; std::vector<CidWidth> want; };
    // Traced rules: a non-number inside a width array uses up a CID (/x takes CID 2, so 700 lands
    // on 3); a non-number where a range start belongs ends the array; a range with a non-number
    // width adds nothing but still consumes three items; -3 reads as 0 and 2.7 as 2; counting
    // stops at 4294967295.
    const Case cases[] = {
        {"[1 [500 /x 700] 10 12 300]", {{1, 1, 500}, {3, 3, 700}, {10, 12, 300}}},
        {"[1 [500] /bad 5 5 100]", {{1, 1, 500}}},
        {"[5 6]", {}},                    // a range without its width
        {"[5 6 /w 8 8 80]", {{8, 8, 80}}},  // no entry, but the position still advances by three
        {"[-3 [10] 2.7 4 40 7]", {{0, 0, 10}, {2, 4, 40}}},
        {"[4294967040 [1 2]]", {{4294967040u, 4294967040u, 1}, {4294967041u, 4294967041u, 2}}},
        {"[4294967295 [1 2 3]]", {{4294967295u, 4294967295u, 1}}},  // counting stops at the top
        {"[1 0 R [250]]", {{16777216u, 16777216u, 250}}},  // a first CID through a 32-bit float
    };
    for (const auto& c : cases) {
        // Simple-font entries /FirstChar and /Widths are added to show that a Type0 font ignores
        // them, while /DW 600 becomes the default width.
        auto f = read_font(std::string("<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /Subtype "
                                       "/CIDFontType0 /DW 600 /W ") +
                               c.w + " >>] /FirstChar 5 /Widths [1] >>",
                           {"16777217"});
        EXPECT_TRUE(same_widths(f.cid_widths, c.want)) << c.w;
        EXPECT_EQ(f.default_width, 600);
        EXPECT_EQ(f.first_char, 0u);  // simple fields stay empty on a Type0 font
        EXPECT_TRUE(f.widths.empty());
        EXPECT_FALSE(f.font_file2.has_value());
    }
}

TEST(Fonts, Type0ProgramForIdentityAndEmbeddedEncodings) {
    struct Case { const char* encoding; const char* map; bool program; bool map_kept; };
    // The program is kept for an Identity encoding or an embedded CMap stream; a CIDToGIDMap that
    // is a number drops it, a map stream is kept with Identity-H, and a predefined non-identity
    // CMap drops both program and map.
    const Case cases[] = {
        {"/Identity-H", "/CIDToGIDMap /Identity", true, false},
        {"/Identity-V", "", true, false},
        {"/Identity-H", "/CIDToGIDMap 5", false, false},
        {"/Identity-H", "/CIDToGIDMap 3 0 R", true, true},
        {"/UniGB-UCS2-H", "/CIDToGIDMap 3 0 R", false, false},
        {"4 0 R", "", true, false},  // an embedded CMap stream maps codes to CIDs too
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        // The program text holds zero bytes, so its length is given explicitly.
        int program = b.add_stream(std::string("\x00\x01\x00\x00 truetype", 13), "", true);
        int unicode = b.add_stream("begincmap endcmap");
        int map = b.add_stream(std::string("\x00\x00\x00\x05", 4), "", true);
        int cmap = b.add_stream("/CIDInit /ProcSet findresource", "/Type /CMap /CMapName /X");
        (void)unicode;
        // The case strings refer to objects 3 and 4 literally, so the map and the CMap must get
        // exactly those numbers.
        EXPECT_EQ(map, 3);
        EXPECT_EQ(cmap, 4);
        int font = b.add(std::string("<< /Subtype /Type0 /ToUnicode 2 0 R /Encoding ") + c.encoding +
                         " /DescendantFonts [<< /Subtype /CIDFontType2 /W [0 [600]] " + c.map +
                         " /FontDescriptor << /FontFile2 " + R(program) + " /FontFile3 " + R(program) + " >> >>] >>");
        b.simple_document({{"/Resources << /Font << /F0 " + R(font) + " >> >>", ""}});
        auto fonts = open_built(b, "type0.pdf").page_raw_fonts(1);
        ASSERT_TRUE(fonts.has_value());
        ASSERT_EQ(fonts->size(), 1u);
        const auto& f = fonts->front();
        EXPECT_EQ(f.to_unicode, "begincmap endcmap") << c.encoding << c.map;
        EXPECT_EQ(f.cid_widths.size(), 1u);
        EXPECT_EQ(f.font_file2.has_value(), c.program) << c.encoding << c.map;
        if (f.font_file2) { EXPECT_EQ(*f.font_file2, std::string("\x00\x01\x00\x00 truetype", 13)); }
        EXPECT_EQ(f.cid_to_gid_map.has_value(), c.map_kept) << c.encoding << c.map;
        if (f.cid_to_gid_map) { EXPECT_EQ(*f.cid_to_gid_map, std::string("\x00\x00\x00\x05", 4)); }
        // The descriptor also lists the same stream as FontFile3, yet a Type0 font reports no
        // FontFile3.
        EXPECT_FALSE(f.font_file3.has_value());
    }
}

TEST(Fonts, SimpleFontPrograms) {
    PdfBuilder b;
    int cff = b.add_stream(std::string("\x01\x00\x04\x02 cff", 8), "/Subtype /Type1C", true);
    int tt = b.add_stream(std::string("\x00\x01\x00\x00", 4), "", true);
    int broken = b.add("<< /Filter /FlateDecode /Length 5 >>\nstream\nnot z\nendstream");
    // The reader has no decoder for this filter, so the ToUnicode stream is reported absent.
    int unknown = b.add_stream("begincmap", "/Filter /BrotliDecode");  // a filter the reader lacks
    int f1 = b.add("<< /Subtype /Type1 /FontDescriptor << /FontFile3 " + R(cff) + " >> >>");
    int f2 = b.add("<< /Subtype /TrueType /FontDescriptor << /FontFile2 " + R(tt) + " >> >>");
    int f3 = b.add("<< /FontDescriptor << /FontFile3 " + R(broken) + " >> /ToUnicode " + R(unknown) + " >>");
    int f4 = b.add("<< /Subtype /TrueType /Encoding /WinAnsiEncoding /FontDescriptor << /FontFile2 " + R(tt) + " >> >>");
    b.simple_document({{"/Resources << /Font << /F1 " + R(f1) + " /F2 " + R(f2) + " /F3 " + R(f3) + " /F4 " + R(f4) +
                            " >> >>",
                        ""}});
    auto fonts = open_built(b, "simple-programs.pdf").page_raw_fonts(1);
    ASSERT_TRUE(fonts.has_value());
    ASSERT_EQ(fonts->size(), 4u);
    EXPECT_EQ((*fonts)[0].font_file3, std::string("\x01\x00\x04\x02 cff", 8));
    EXPECT_FALSE((*fonts)[1].font_file3.has_value());
    // A simple TrueType font the PDF does not encode carries its program:
    // its cmap is the encoding. One the PDF encodes does not.
    EXPECT_EQ((*fonts)[1].font_file2, std::string("\x00\x01\x00\x00", 4));
    // F4 names WinAnsiEncoding, so the PDF encodes it and its TrueType program is not carried.
    EXPECT_FALSE((*fonts)[3].font_file2.has_value());
    EXPECT_EQ((*fonts)[2].info.subtype, "");           // no /Subtype: read as a simple font
    EXPECT_FALSE((*fonts)[2].font_file3.has_value());  // undecodable: absent, not raw
    EXPECT_FALSE((*fonts)[2].to_unicode.has_value());
}

// A TrueType font the PDF does not encode is read from its program when
// its map leaves a drawn code without text: missing, or named U+FFFD.
TEST(Fonts, TrueTypeProgramForCodesTheMapLeavesOut) {
    struct Case { const char* entries; bool program; };
    // FirstChar 65 with two widths draws codes 0x41 and 0x42; the program is kept when 0x42 has no
    // entry or maps to U+FFFD.
    const Case cases[] = {
        {"<41> <0628> <42> <062A>", false},
        {"<41> <0628>", true},
        {"<41> <0628> <42> <FFFD>", true},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        int tt = b.add_stream(std::string("\x00\x01\x00\x00", 4), "", true);
        int map = b.add_stream(std::string("begincmap 2 beginbfchar ") + c.entries + " endbfchar endcmap");
        int font = b.add("<< /Subtype /TrueType /FirstChar 65 /Widths [500 500] /ToUnicode " + R(map) +
                         " /FontDescriptor << /FontFile2 " + R(tt) + " >> >>");
        b.simple_document({{"/Resources << /Font << /F1 " + R(font) + " >> >>", ""}});
        auto fonts = open_built(b, "tt-map.pdf").page_raw_fonts(1);
        ASSERT_TRUE(fonts.has_value());
        ASSERT_EQ(fonts->size(), 1u);
        EXPECT_EQ(fonts->front().font_file2.has_value(), c.program) << c.entries;
    }
}

TEST(Fonts, KnownFontsComeBackAsSummaries) {
    // One font object under two names on two pages, and a direct font
    // dictionary, which has no object to be known by.
    PdfBuilder b;
    int unicode = b.add_stream("begincmap endcmap", "", true);
    int shared = b.add("<< /Subtype /Type1 /BaseFont /ABCDEF+Shared /ToUnicode " + R(unicode) + " >>");
    const std::string direct = "<< /Subtype /Type1 /BaseFont /Direct /ToUnicode " + R(unicode) + " >>";
    b.simple_document({{"/Resources << /Font << /F1 " + R(shared) + " /F2 " + direct + " >> >>", ""},
                       {"/Resources << /Font << /G1 " + R(shared) + " >> >>", ""}});
    const Pdf pdf = open_built(b, "known-fonts.pdf");
    // The object number sits in the high 32 bits of the id and the generation, 0 here, in the low
    // 32.
    const std::uint64_t shared_id = (std::uint64_t(shared) << 32);
    struct Case {
        const char* what;
        std::uint32_t page;
        Pdf::KnownFont known;
        std::vector<std::pair<std::string, bool>> expected;  // name, summary only
    };
    // The callback gets each font's object id and resource name; a font comes back as a summary
    // only when it says yes, and the direct dictionary F2 has no id and is always read whole.
    const Case cases[] = {
        {"nothing known", 1, [](std::uint64_t, std::string_view) { return false; }, {{"F1", false}, {"F2", false}}},
        {"the object under its name", 1,
         [&](std::uint64_t id, std::string_view name) { return id == shared_id && name == "F1"; },
         {{"F1", true}, {"F2", false}}},
        {"the object under another name", 2,
         [&](std::uint64_t id, std::string_view name) { return id == shared_id && name == "F1"; }, {{"G1", false}}},
        {"everything known", 1, [](std::uint64_t, std::string_view) { return true; }, {{"F1", true}, {"F2", false}}},
    };
    for (const Case& c : cases) {
        auto fonts = pdf.page_raw_fonts(c.page, c.known);
        ASSERT_TRUE(fonts.has_value()) << c.what;
        ASSERT_EQ(fonts->size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < fonts->size(); ++i) {
            const RawFont& f = (*fonts)[i];
            EXPECT_EQ(f.info.name, c.expected[i].first) << c.what;
            EXPECT_EQ(f.summary_only, c.expected[i].second) << c.what << " " << f.info.name;
            EXPECT_EQ(f.info.base_font.has_value(), true) << c.what;
            // A summary carries no streams; a font read whole does.
            EXPECT_EQ(f.to_unicode.has_value(), !f.summary_only) << c.what << " " << f.info.name;
            EXPECT_EQ(f.object_id.has_value(), f.info.name != "F2") << c.what << " " << f.info.name;
            if (f.object_id) { EXPECT_EQ(*f.object_id, shared_id) << c.what; }
        }
    }
}

TEST(Fonts, PageFontsMergedUpTheTreeThenFormFonts) {
    PdfBuilder b;
    // The page tree root is reserved first so the page can name its parent before the root's text
    // is written.
    int root = b.reserve();
    int near = b.add("<< /Subtype /Type1 /BaseFont /Near >>");
    int far = b.add("<< /Subtype /Type1 /BaseFont /Far >>");
    int only_far = b.add("<< /Subtype /Type1 /BaseFont /OnlyFar >>");
    int form_font = b.add("<< /Subtype /Type1 /BaseFont /InForm >>");
    int form = add_form(b, "", "/Resources << /Font << /F1 " + R(form_font) + " /Z 7 >> >>");
    int content = b.add_stream("");
    // The page's own F1 replaces the F1 of the Pages node, F9 is a string and is not reported as a
    // font, and the form's /Z 7 is not a font either.
    int page = b.add("<< /Type /Page /Parent " + R(root) + " /Contents " + R(content) + " /Resources << /Font << /F1 " +
                     R(near) + " /F9 (not a font) >> /XObject << /Fm0 " + R(form) + " >> >> >>");
    b.set(root, "<< /Type /Pages /Kids [" + R(page) + "] /Count 1 /Resources << /Font << /F1 " + R(far) + " /Ab " +
                    R(only_far) + " >> >> >>");
    b.set_catalog(b.add("<< /Type /Catalog /Pages " + R(root) + " >>"));
    auto fonts = open_built(b, "tree-fonts.pdf").page_raw_fonts(1);
    ASSERT_TRUE(fonts.has_value());
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : *fonts) got.emplace_back(f.info.name, f.info.base_font.value_or("?"));
    // Ab is inherited from the parent, F1 resolves to the nearer Near, and the form's fonts follow
    // the page's under the form's path.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"Ab", "OnlyFar"}, {"F1", "Near"}, {"Fm0/F1", "InForm"}}));
}
