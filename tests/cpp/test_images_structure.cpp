/*
 * Google Test cases that build small PDFs in memory with PdfBuilder, open them with Pdf::open, and
 * check what page_raw_images and structure report. The image tests cover which XObjects are
 * skipped, how general filters are undone while a picture codec's bytes are kept, how bit depth is
 * clamped, how masks are detected, and how colour spaces and palettes are classified. The
 * structure tests cover MarkInfo, role mapping, MCID collection with page inheritance, cycles and
 * the nesting limit. Results are compared in the order their XObject or kid entries were written.
 */
#include <gtest/gtest.h>

#include "parser.hpp"
#include "parser_internal.hpp"
#include "pdf_builder.hpp"

using namespace inkra;
using inkra::test::PdfBuilder;

namespace {

// Turns an object number into an indirect-reference string for splicing into dictionary text.
const auto R = PdfBuilder::ref;
using K = ImageColorKind;

// Writes the built PDF under the given file name and opens it; when opening fails, the
// expectation's message carries the parser's error text.
Pdf open_built(const PdfBuilder& b, const std::string& name) {
    auto pdf = Pdf::open(b.write(name));
    EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error().text());
    return std::move(*pdf);
}

// Reads only page 1; when page_raw_images fails, it returns an empty vector, so the caller's size
// assertion reports the problem.
std::vector<RawImage> images_of(const PdfBuilder& b, const std::string& file) {
    auto images = open_built(b, file).page_raw_images(1);
    EXPECT_TRUE(images.has_value());
    return images ? *images : std::vector<RawImage>{};
}

// Prefixes the /Type and /Subtype keys that every image stream here needs.
std::string image_dict(const std::string& extra) { return "/Type /XObject /Subtype /Image " + extra; }

}  // namespace

// ---- images ----

TEST(Images, SkippedEntries) {
    PdfBuilder b;
    // Only A and H should survive: B is a form, C has zero width, D lacks /Height, E has a real
    // width, F is a plain dictionary rather than a stream, and G's width 2^32 does not fit 32
    // bits.
    std::vector<std::pair<std::string, int>> entries = {
        {"A", b.add_stream("\x01", image_dict("/Width 1 /Height 1"))},
        {"B", b.add_stream("", "/Subtype /Form /BBox [0 0 1 1]")},
        {"C", b.add_stream("\x01", image_dict("/Width 0 /Height 1"))},
        {"D", b.add_stream("\x01", image_dict("/Width 1"))},
        {"E", b.add_stream("\x01", image_dict("/Width 12.5 /Height 1"))},
        {"F", b.add("<< /Subtype /Image /Width 1 /Height 1 >>")},  // not a stream
        {"G", b.add_stream("\x01", image_dict("/Width 4294967296 /Height 1"))},
        {"H", b.add_stream("\x01", image_dict("/Width 2 /Height 3 /ImageMask true"))},
    };
    std::string xobjects;
    for (auto& [name, id] : entries) xobjects += "/" + name + " " + R(id) + " ";
    // Object 99 is never added, so /Z names a reference that resolves to nothing and must also be
    // skipped.
    xobjects += "/Z 99 0 R";
    b.simple_document({{"/Resources << /XObject << " + xobjects + " >> >>", ""}});
    auto images = images_of(b, "skip.pdf");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].name, "A");
    EXPECT_EQ(images[1].name, "H");
    EXPECT_EQ(images[1].width, 2u);
    EXPECT_EQ(images[1].height, 3u);
    EXPECT_EQ(images[1].color_space, K::Unresolved);  // an image mask has no colour space
    EXPECT_FALSE(images[1].has_mask);
    // Neither H nor the /Mask case in BitDepthAndMasks gives /BitsPerComponent, and both expect 8
    // as the default.
    EXPECT_EQ(images[1].bits_per_component, 8);
}

TEST(Images, CodecDataUnderGeneralFilters) {
    // A picture codec's data is kept as its decoder reads it: the general
    // filters above it (Flate over DCT, hex over JBIG2) undone, with their
    // parameters, the codec's own left alone.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 jpeg bytes \xFF\xD9";
    // Deflated JPEG bytes, so the Flate layer must be undone to get back the JPEG.
    const std::string flated_jpeg = inkra::test::deflate(jpeg);
    PdfBuilder b;
    int dct = b.add_stream(jpeg, image_dict("/Width 1 /Height 1 /Filter /DCTDecode"));
    int layered = b.add_stream(flated_jpeg, image_dict("/Width 1 /Height 1 /Filter [/FlateDecode /DCTDecode]"));
    // The parameter array is matched to filters by position: Predictor 1 goes to Flate and null to
    // JPX, and the result is still the plain JPEG.
    int with_parms = b.add_stream(flated_jpeg, image_dict("/Width 1 /Height 1 /Filter [/FlateDecode /JPXDecode] "
                                                          "/DecodeParms [<< /Predictor 1 >> null]"));
    // The final argument has the builder compress the stream: the expected filter list is
    // FlateDecode although the dictionary names none, and the data is the inflated samples. An
    // empty /DecodeParms dictionary is accepted.
    int flate = b.add_stream("\x10\x20\x30", image_dict("/Width 1 /Height 1 /DecodeParms << >>"), true);
    // Five stored bytes that are not zlib data, so inflating fails and zlib reports an incorrect
    // header check.
    int broken = b.add("<< " + image_dict("/Width 1 /Height 1 /Filter [/FlateDecode] /Length 5") +
                       " >>\nstream\nnot z\nendstream");
    // The stray reference inside the filter array is left out of the reported filter list, and the
    // hex layer is undone to give the bytes jbig2.
    int jbig = b.add_stream("6a62696732>", image_dict("/Width 1 /Height 1 /Filter [/ASCIIHexDecode 99 0 R /JBIG2Decode]"));
    // Same failure as Im5, but with a codec below the Flate layer; the JPEG decoder must still get
    // no bytes.
    int broken_layer = b.add("<< " + image_dict("/Width 1 /Height 1 /Filter [/FlateDecode /DCTDecode] /Length 5") +
                             " >>\nstream\nnot z\nendstream");
    b.simple_document({{"/Resources << /XObject << /Im1 " + R(dct) + " /Im2 " + R(layered) + " /Im3 " + R(with_parms) +
                            " /Im4 " + R(flate) + " /Im5 " + R(broken) + " /Im6 " + R(jbig) + " /Im7 " +
                            R(broken_layer) + " >> >>",
                        ""}});
    auto images = images_of(b, "codecs.pdf");
    ASSERT_EQ(images.size(), 7u);
    EXPECT_EQ(images[0].data, jpeg);
    EXPECT_EQ(images[0].filters, std::vector<std::string>{"DCTDecode"});
    EXPECT_EQ(images[1].data, jpeg);
    EXPECT_EQ(images[1].filters, (std::vector<std::string>{"FlateDecode", "DCTDecode"}));
    EXPECT_EQ(images[2].data, jpeg);
    EXPECT_EQ(images[3].data, "\x10\x20\x30");
    EXPECT_EQ(images[3].filters, std::vector<std::string>{"FlateDecode"});
    EXPECT_EQ(images[5].data, "jbig2");
    EXPECT_EQ(images[5].filters, (std::vector<std::string>{"ASCIIHexDecode", "JBIG2Decode"}));
    // Indices 4 and 6 are the two broken streams; every other image decodes without a reason.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_FALSE(images[i].unreadable.has_value()) << images[i].name;
    // Undecodable: no bytes at all (the stored ones would be taken for
    // samples or a JPEG), and the reader's reason.
    for (std::size_t i : {4u, 6u}) {
        EXPECT_TRUE(images[i].data.empty()) << images[i].name;
        EXPECT_NE(images[i].unreadable.value_or("").find("incorrect header check"), std::string::npos)
            << images[i].name;
    }
}

TEST(Images, BitDepthAndMasks) {
    struct Case { const char* extra; int bits; bool mask; };
    // Integers are clamped to 1..16 (0 and -7 give 1, 32 gives 16), and a real 2.0 falls back to
    // 8. Any /SMask, even a dangling one, or a /Mask array sets has_mask. The reference 1 0 R
    // resolves to the integer 2.
    const Case cases[] = {
        {"/BitsPerComponent 0", 1, false},     {"/BitsPerComponent 32", 16, false},
        {"/BitsPerComponent 2.0", 8, false},   {"/BitsPerComponent -7", 1, false},
        {"/BitsPerComponent 4 /SMask 99 0 R", 4, true}, {"/Mask [0 0]", 8, true},
        {"/BitsPerComponent 1 0 R", 2, false},
    };
    PdfBuilder b;
    // Object 1 must hold the integer 2 for the last case to resolve to 2 bits; the check confirms
    // the builder numbered it first.
    int two = b.add("2");
    EXPECT_EQ(two, 1);
    std::string xobjects;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        xobjects += "/I" + std::to_string(i) + " " +
                    R(b.add_stream("\x01", image_dict(std::string("/Width 1 /Height 1 ") + cases[i].extra))) + " ";
    b.simple_document({{"/Resources << /XObject << " + xobjects + " >> >>", ""}});
    auto images = images_of(b, "bits.pdf");
    ASSERT_EQ(images.size(), std::size(cases));
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].bits_per_component, cases[i].bits) << cases[i].extra;
        EXPECT_EQ(images[i].has_mask, cases[i].mask) << cases[i].extra;
    }
}

TEST(Images, ColourSpaces) {
    std::string rgb_lookup;
    // 256 palette entries of three bytes (i, 255-i, 0x7f), 768 bytes in all, matching hival 255
    // over DeviceRGB.
    for (int i = 0; i < 256; ++i) rgb_lookup += std::string{static_cast<char>(i), static_cast<char>(255 - i), '\x7f'};
    std::string hex;
    // Hex form of the same table for the inline <...> lookup string.
    for (unsigned char c : rgb_lookup) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
    }
    // palette holds the expected lookup bytes and the kind of the base space, or is empty when no
    // palette is reported.
    struct Case { std::string space; K kind; std::optional<std::pair<std::string, K>> palette; };
    PdfBuilder b;
    // ICC streams are classified by /N: 3 gives Rgb, while 2 and the real 4.0 stay Unresolved.
    int icc3 = b.add_stream("icc", "/N 3", true);
    int icc2 = b.add_stream("icc", "/N 2");
    int icc4 = b.add_stream("icc", "/N 4.0");
    // Three one-byte gray entries, matching hival 2 over the abbreviated base /G.
    int gray_table = b.add_stream(std::string("\x00\x80\xff", 3), "", true);
    // A colour space stored behind an indirect reference must be followed to its array.
    int space_ref = b.add("[/ICCBased " + R(icc3) + "]");
    // Abbreviated names such as /I, /G and /CMYK are accepted. An Indexed space whose lookup is
    // missing, is not a string, or sits over an unresolved base stays Indexed but reports no
    // palette. Strings are never accepted as names.
    const Case cases[] = {
        {"/DeviceGray", K::Gray, {}},
        {"/CalRGB", K::Rgb, {}},
        {"[/CalRGB << /WhitePoint [1 1 1] >>]", K::Rgb, {}},
        {"[/ICCBased " + R(icc3) + "]", K::Rgb, {}},
        {"[/ICCBased " + R(icc2) + "]", K::Unresolved, {}},
        {"[/ICCBased " + R(icc4) + "]", K::Unresolved, {}},
        {"[/ICCBased]", K::Unresolved, {}},
        {R(space_ref), K::Rgb, {}},
        {"[/Indexed /DeviceRGB 255 <" + hex + ">]", K::Indexed, std::pair{rgb_lookup, K::Rgb}},
        {"[/I /G 2 " + R(gray_table) + "]", K::Indexed, std::pair{std::string("\x00\x80\xff", 3), K::Gray}},
        {"[/Indexed [/ICCBased " + R(icc3) + "] 0 <000000>]", K::Indexed, std::pair{std::string(3, '\0'), K::Rgb}},
        {"[/Indexed [/Separation /Gold /DeviceCMYK 5 0 R] 1 <0000>]", K::Indexed, {}},
        {"[/Indexed /DeviceRGB 1]", K::Indexed, {}},
        {"[/Indexed /DeviceRGB 1 7]", K::Indexed, {}},
        {"/Pattern", K::Unresolved, {}},
        {"[/Lab << /WhitePoint [1 1 1] >>]", K::Unresolved, {}},
        {"[/Separation /Gold /DeviceCMYK 5 0 R]", K::Unresolved, {}},
        {"[/DeviceN [/A /B] /DeviceCMYK 5 0 R]", K::Unresolved, {}},
        {"[]", K::Unresolved, {}},
        {"[(DeviceRGB)]", K::Unresolved, {}},
        {"(DeviceRGB)", K::Unresolved, {}},
        {"/CMYK", K::Cmyk, {}},
    };
    std::string xobjects;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        xobjects += "/I" + std::to_string(100 + i) + " " +
                    R(b.add_stream("\x01", image_dict("/Width 1 /Height 1 /ColorSpace " + cases[i].space))) + " ";
    b.simple_document({{"/Resources << /XObject << " + xobjects + " >> >>", ""}});
    auto images = images_of(b, "spaces.pdf");
    ASSERT_EQ(images.size(), std::size(cases));
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].color_space, cases[i].kind) << cases[i].space;
        EXPECT_EQ(images[i].palette, cases[i].palette) << cases[i].space;
    }
}

TEST(Images, ClassifiersByName) {
    // Codec names match exactly, abbreviations included; case matters, so dct and the empty name
    // are rejected.
    for (auto n : {"DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"}) EXPECT_TRUE(is_image_codec(n));
    for (auto n : {"FlateDecode", "RunLengthDecode", "dct", ""}) EXPECT_FALSE(is_image_codec(n));
    EXPECT_EQ(classify_color_space("CalGray"), K::Gray);
    EXPECT_EQ(classify_color_space("RGB"), K::Rgb);
    EXPECT_EQ(classify_color_space("I"), K::Indexed);
    // A bare ICCBased name stays Unresolved, because its kind comes from the stream's /N.
    EXPECT_EQ(classify_color_space("ICCBased"), K::Unresolved);
    // color_space_of_object handles only arrays, so a name passed as an object is Unresolved.
    EXPECT_EQ(color_space_of_object(QPDFObjectHandle::parse("/DeviceRGB")), K::Unresolved);  // not an array
}

// ---- structure tree ----

namespace {

// make_root receives the builder and the page object numbers and returns the tree root's
// dictionary text.
RawStructure structure_of(const std::function<std::string(PdfBuilder&, const std::vector<int>& pages)>& make_root,
                          const std::string& catalog_extra = "", int page_count = 2) {
    PdfBuilder b;
    // The root's number is reserved first because the catalog must reference it before its
    // contents exist; set fills it in afterwards.
    int root = b.reserve();
    std::vector<std::pair<std::string, std::string>> pages(static_cast<std::size_t>(page_count), {"", ""});
    auto ids = b.simple_document(pages, "", "/StructTreeRoot " + R(root) + " " + catalog_extra);
    b.set(root, make_root(b, ids));
    return open_built(b, "struct.pdf").structure();
}

}  // namespace

// Marked true with no tree gives marked and no elements. In the second document the root is an
// integer and Marked is 1, not a boolean, so both are rejected.
TEST(Structure, MarkedWithoutTreeAndWrongKinds) {
    PdfBuilder b;
    b.simple_document({{"", ""}}, "", "/MarkInfo << /Marked true >>");
    auto s = open_built(b, "marked.pdf").structure();
    EXPECT_TRUE(s.marked);
    EXPECT_TRUE(s.elements.empty());

    PdfBuilder c;
    c.simple_document({{"", ""}}, "", "/StructTreeRoot 5 /MarkInfo << /Marked 1 >>");
    s = open_built(c, "introot.pdf").structure();
    EXPECT_FALSE(s.marked);
    EXPECT_TRUE(s.elements.empty());
}

TEST(Structure, McidsRolesAndPages) {
    auto s = structure_of([](PdfBuilder& b, const std::vector<int>& pages) {
        // An annotation used as /Pg, to show that a non-page value is ignored.
        int not_page = b.add("<< /Type /Annot >>");
        int mcr = b.add("<< /Type /MCR /MCID 5 /Pg " + R(pages[0]) + " >>");
        // Only the non-negative integers that fit 32 bits count as MCIDs; -1, 2^32, the string and
        // the name are dropped.
        int leaf = b.add("<< /S /Custom /K [3 " + R(mcr) + " 7 -1 4294967296 (x) /N] >>");
        int kid = b.add("<< /S /Span /Pg " + R(not_page) + " /K << /Type /MCR /MCID 9 /Pg " + R(pages[1]) + " >> >>");
        // The OBJR kid yields no element and no MCID.
        int doc = b.add("<< /S /First /Pg " + R(pages[1]) + " /K [" + R(leaf) + " " + R(kid) +
                        " << /S /P /Pg " + R(pages[0]) + " /K 2 >> << /Type /OBJR /Obj 1 0 R >>] >>");
        // The role map is applied one step only, so First becomes Second and not P. The non-name
        // entry for Bad is ignored.
        return "<< /Type /StructTreeRoot /RoleMap << /Custom /P /First /Second /Second /P /Bad 1 >> /K " + R(doc) +
               " >>";
    });
    struct Want { std::string role; std::vector<McidRef> mcids; std::optional<std::uint32_t> page; unsigned depth; };
    // Elements come in pre-order with depth 1 at the top. Pages are numbered from 1, and an MCR's
    // own /Pg wins over the inherited page.
    const std::vector<Want> want = {
        {"Second", {}, 2, 1},                    // one role-map step only
        {"P", {{3, 2}, {5, 1}, {7, 2}}, 2, 2},  // page inherited from the parent; a reference's own /Pg first
        {"Span", {{9, 2}}, 2, 2},                // a /Pg that is no page keeps the parent's
        {"P", {{2, 1}}, 1, 2},
    };
    ASSERT_EQ(s.elements.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.elements[i].role, want[i].role) << i;
        EXPECT_EQ(s.elements[i].mcids, want[i].mcids) << i;
        EXPECT_EQ(s.elements[i].page, want[i].page) << i;
        EXPECT_EQ(s.elements[i].depth, want[i].depth) << i;
    }
}

TEST(Structure, SingleKidNoPageAndCycles) {
    auto s = structure_of([](PdfBuilder& b, const std::vector<int>&) {
        // Reserved so that Sect and Span can refer to each other.
        int a = b.reserve();
        int c = b.add("<< /S /Span /K [" + R(a) + " 4] >>");  // back to its parent
        b.set(a, "<< /S /Sect /K [" + R(c) + " " + R(c) + "] >>");
        int self = b.reserve();
        b.set(self, "<< /S /Note /K " + R(self) + " >>");
        return "<< /Type /StructTreeRoot /K << /S /Document /K [" + R(a) + " " + R(self) + "] >> >>";
    });
    std::vector<std::string> roles;
    for (const auto& e : s.elements) roles.push_back(e.role);
    // Each element appears once even though Sect lists Span twice, Span points back to Sect, and
    // Note points to itself.
    EXPECT_EQ(roles, (std::vector<std::string>{"Document", "Sect", "Span", "Note"}));
    for (const auto& e : s.elements) EXPECT_FALSE(e.page.has_value());
    // Nothing has a /Pg, so the MCID carries no page.
    EXPECT_EQ(s.elements[2].mcids, (std::vector<McidRef>{{4, std::nullopt}}));
}

TEST(Structure, DepthLimit) {
    auto s = structure_of([](PdfBuilder& b, const std::vector<int>&) {
        int next = b.add("<< /S /Leaf /K 0 >>");
        // Built from the innermost object outward so each level can reference one already
        // numbered; L1 ends up outermost, 70 levels with the leaf.
        for (int level = 69; level >= 1; --level) next = b.add("<< /S /L" + std::to_string(level) + " /K " + R(next) + " >>");
        return "<< /Type /StructTreeRoot /K [" + R(next) + "] >>";
    });
    // The L65 to L69 levels and the leaf below them are not read.
    ASSERT_EQ(s.elements.size(), 64u);  // depths 1 to 64; the 65th level is not read
    EXPECT_EQ(s.elements.front().role, "L1");
    EXPECT_EQ(s.elements.back().role, "L64");
    EXPECT_EQ(s.elements.back().depth, 64u);
}
