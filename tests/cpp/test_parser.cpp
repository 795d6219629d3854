/*
 * Builds small PDFs with PdfBuilder, writes them to disk, opens them with Pdf::open and checks
 * what the reader gives back: page boxes and rotation, values inherited through /Parent, page
 * trees that are damaged or loop, joined and partly decodable content streams, open errors, and
 * the object helpers. Most tests go through open_ok and single_page. The PageTree and
 * ObjectHelpers tests instead reach into pdf.impl() for the qpdf handle and page ids, either to
 * rewire objects in memory after opening or to call internal lookups directly. Each test builds
 * and writes its own document, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "parser.hpp"
#include "parser_internal.hpp"
#include "pdf_builder.hpp"

using namespace inkra;
using inkra::test::PdfBuilder;

namespace {

// Records a non-fatal failure carrying the reader's error text, so a broken fixture names its
// cause in the test output.
Pdf open_ok(const std::string& path) {
    auto pdf = Pdf::open(path);
    EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error().text());
    return std::move(*pdf);
}

// Hands page_extra and root_extra to simple_document for a one-page file. If no page comes out, it
// returns a default PageInfo so callers still have a value to compare.
PageInfo single_page(const std::string& page_extra, const std::string& root_extra = "") {
    PdfBuilder b;
    b.simple_document({{page_extra, ""}}, root_extra);
    auto pages = open_ok(b.write("single.pdf")).pages();
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? PageInfo{} : pages[0];
}

// The box expected whenever neither the page nor any ancestor gives a usable /MediaBox.
const Rect kA4{0, 0, 595.276, 841.89};

}  // namespace

TEST(PageGeometry, MediaBox) {
    struct Case { const char* page; const char* root; Rect box; };
    // Reversed corners are normalised, so [612 792 0 0] becomes {0, 0, 612, 792}. A three-element
    // array, a string element or a bare number each fall back to kA4. Fractional and negative
    // coordinates are kept as given.
    const Case cases[] = {
        {"/MediaBox [0 0 612 792]", "", {0, 0, 612, 792}},
        {"/MediaBox [612 792 0 0]", "", {0, 0, 612, 792}},
        {"", "/MediaBox [0 0 300 400]", {0, 0, 300, 400}},  // inherited from the root
        {"/MediaBox [0 0 612]", "", kA4},
        {"/MediaBox [0 0 (x) 792]", "", kA4},
        {"/MediaBox 5", "", kA4},
        {"", "", kA4},
        {"/MediaBox [0.5 -10 100.25 50]", "", {0.5, -10, 100.25, 50}},
    };
    for (const auto& c : cases) {
        auto info = single_page(c.page, c.root);
        EXPECT_EQ(info.media_box, c.box) << c.page << " | " << c.root;
        // Page numbers start at 1.
        EXPECT_EQ(info.number, 1u);
    }
}

TEST(PageGeometry, CropBox) {
    struct Case { const char* page; const char* root; std::optional<Rect> box; };
    // The crop box is normalised and then intersected with the media box, so [-10 -10 500 700] on
    // a 480 by 678 page becomes {0, 0, 480, 678}. A box with no overlap, a short array or a
    // missing key gives nullopt rather than a copy of the media box.
    const Case cases[] = {
        {"/MediaBox [0 0 480 678] /CropBox [41.75 41.75 438.25 636.25]", "", Rect{41.75, 41.75, 438.25, 636.25}},
        {"/MediaBox [0 0 480 678]", "/CropBox [42 42 438 636]", Rect{42, 42, 438, 636}},  // inherited
        {"/MediaBox [0 0 480 678] /CropBox [438 636 42 42]", "", Rect{42, 42, 438, 636}},
        {"/MediaBox [0 0 480 678] /CropBox [-10 -10 500 700]", "", Rect{0, 0, 480, 678}},  // cut to the media box
        {"/MediaBox [0 0 480 678] /CropBox [500 0 600 678]", "", std::nullopt},            // beside it
        {"/MediaBox [0 0 480 678] /CropBox [0 0 480]", "", std::nullopt},
        {"/MediaBox [0 0 480 678]", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(single_page(c.page, c.root).crop_box, c.box) << c.page << " | " << c.root;
}

// Coordinates pass through a 32-bit float. 16777217 is 2^24 + 1, which a float cannot hold, so it
// rounds to 16777216.
TEST(PageGeometry, NumbersAreThirtyTwoBitFloats) {
    auto info = single_page("/MediaBox [0 0 595.276 841.89]");
    EXPECT_EQ(info.media_box.x1, static_cast<double>(595.276f));
    EXPECT_EQ(info.media_box.y1, static_cast<double>(841.89f));
    info = single_page("/MediaBox [0 0 16777217 1]");  // not representable in a float
    EXPECT_EQ(info.media_box.x1, 16777216.0);
}

// An array element given as an indirect reference is resolved. If the reference leads to a string,
// the whole box falls back to kA4 rather than only that element.
TEST(PageGeometry, MediaBoxElementByReference) {
    PdfBuilder b;
    int n = b.add("612");
    int s = b.add("(x)");
    b.simple_document({{"/MediaBox [0 0 " + PdfBuilder::ref(n) + " 792]", ""},
                       {"/MediaBox [0 0 " + PdfBuilder::ref(s) + " 792]", ""}});
    auto pages = open_ok(b.write("refbox.pdf")).pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].media_box, (Rect{0, 0, 612, 792}));
    EXPECT_EQ(pages[1].media_box, kA4);
}

TEST(PageGeometry, Rotation) {
    struct Case { const char* page; const char* root; int rotation; };
    // Rotation is counted in quarter turns, taken modulo 4: -90 gives 3 and 450 gives 1. A value
    // that is not a multiple of 90, a real such as 90.0 or a name all give 0. The page's own
    // /Rotate 0 overrides the root's 180.
    const Case cases[] = {
        {"/Rotate 90", "", 1}, {"/Rotate 180", "", 2}, {"/Rotate 270", "", 3}, {"/Rotate -90", "", 3},
        {"/Rotate 450", "", 1}, {"/Rotate 45", "", 0}, {"/Rotate 90.0", "", 0}, {"/Rotate /x", "", 0},
        {"", "/Rotate 180", 2}, {"/Rotate 0", "/Rotate 180", 0}, {"/Rotate -720", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(single_page(c.page, c.root).rotation, c.rotation) << c.page << c.root;
}

TEST(PageTree, ParentLoopEndsWithoutAnswer) {
    // The page's /Parent chain loops between two intermediate nodes that are
    // not the page tree's listed parents; qpdf lists the page, and the walk
    // must give up after 64 nodes.
    PdfBuilder b;
    auto ids = b.simple_document({{"", ""}});
    auto pdf = open_ok(b.write("loop.pdf"));
    ASSERT_EQ(pdf.pages().size(), 1u);
    // Rewire /Parent into a loop in memory: a -> b -> a.
    auto& impl = pdf.impl();
    auto a = impl.qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
    auto c = impl.qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
    a.replaceKey("/Parent", c);
    c.replaceKey("/Parent", a);
    auto page = impl.qpdf->getObject(impl.page_ids[0]);
    page.replaceKey("/Parent", a);
    // With a and c pointing at each other, the /Parent walk would never reach a node without
    // /Parent. inherited must stop and return nullopt instead.
    EXPECT_FALSE(impl.inherited(impl.page_ids[0], "Nowhere").has_value());
    // page_info meets the same loop and falls back to the default box.
    EXPECT_EQ(impl.page_info(1, impl.page_ids[0]).media_box, kA4);
    (void)ids;
}

TEST(PageTree, DamagedTreesKeepTheirReachablePages) {
    // Each case: a page tree with pages A, B (and C), damaged in one way;
    // the contents of the pages that come out, in order.
    const auto R = PdfBuilder::ref;
    struct Case {
        const char* name;
        // Words in tree and node name objects through the ids map below. Any other word goes into
        // the /Kids array as written.
        std::string tree;  // the root's /Kids; "node" is a second /Pages node, A B C the pages
        std::string node;  // the second node's /Kids
        std::string page_b_extra;
        std::vector<std::string> contents;
    };
    const Case cases[] = {
        {"a node listing the root again", "A node", "B root", "", {"(A)", "(B)"}},
        {"a node listing itself", "A node C", "node B", "", {"(A)", "(B)", "(C)"}},
        {"a kid that does not exist", "A 99 0 R B", "", "", {"(A)", "(B)"}},
        {"a page value too large", "A B", "", "/Foo 99999999999999999999999", {"(A)", "(B)"}},
        {"a page value nested too deep", "A node", "B root", "/Foo " + std::string(3000, '['), {"(A)", "(B)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        // Both object numbers are reserved first, so the pages and the node can refer to root and
        // node before their dictionaries are set.
        const int root = b.reserve(), node = b.reserve();
        std::map<std::string, int> ids{{"root", root}, {"node", node}};
        for (const char* page : {"A", "B", "C"}) {
            const int content = b.add_stream(std::string("(") + page + ")");
            // A substring test: a page whose letter appears in c.node gets the node as /Parent. "B
            // root" matches B only, because no letter A, B or C appears in "root".
            const bool in_node = c.node.find(page) != std::string::npos;
            ids[page] = b.add("<< /Type /Page /Parent " + R(in_node ? node : root) + " /Contents " + R(content) +
                              (std::string(page) == "B" ? " " + c.page_b_extra : std::string()) + " >>");
        }
        auto kids = [&](const std::string& list) {
            std::string out;
            std::istringstream words(list);
            // Words outside ids pass through unchanged. This is how "99 0 R" becomes a reference
            // to an object that is never written.
            for (std::string w; words >> w;) out += (ids.count(w) ? R(ids[w]) : w) + " ";
            return out;
        };
        b.set(root, "<< /Type /Pages /Kids [" + kids(c.tree) + "] /Count 3 >>");
        b.set(node, "<< /Type /Pages /Parent " + R(root) + " /Kids [" + kids(c.node) + "] /Count 1 >>");
        b.set_catalog(b.add("<< /Type /Catalog /Pages " + R(root) + " >>"));
        auto pdf = open_ok(b.write("tree.pdf"));
        std::vector<std::string> got;
        // The expected lists show that pages reachable twice, such as through a node that lists
        // itself, come out once and in tree order.
        for (const PageInfo& page : pdf.pages()) got.push_back(pdf.page_content(page.number)->bytes);
        EXPECT_EQ(got, c.contents);
    }
}

TEST(PageTree, InheritanceThroughIntermediateNode) {
    PdfBuilder b;
    int root = b.reserve();
    int mid = b.reserve();
    int content = b.add_stream("");
    int page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(mid) + " /Contents " + PdfBuilder::ref(content) + " >>");
    // /Rotate sits only on the middle node and /MediaBox only on the root. The page must therefore
    // take each from a different ancestor: 270 gives 3 quarter turns.
    b.set(mid, "<< /Type /Pages /Parent " + PdfBuilder::ref(root) + " /Kids [" + PdfBuilder::ref(page) +
                   "] /Count 1 /Rotate 270 >>");
    b.set(root, "<< /Type /Pages /Kids [" + PdfBuilder::ref(mid) + "] /Count 1 /MediaBox [0 0 200 100] >>");
    b.set_catalog(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>"));
    auto pages = open_ok(b.write("mid.pdf")).pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].media_box, (Rect{0, 0, 200, 100}));
    EXPECT_EQ(pages[0].rotation, 3);
}

TEST(PageContent, StreamsJoinedWithLineFeed) {
    PdfBuilder b;
    int root = b.reserve();
    int c1 = b.add_stream("BT /F1 12 Tf", "", true);
    int c2 = b.add_stream("(x) Tj ET");
    int page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(root) + " /Contents [" + PdfBuilder::ref(c1) + " " +
                     PdfBuilder::ref(c2) + "] >>");
    b.set(root, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.set_catalog(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>"));
    auto pdf = open_ok(b.write("join.pdf"));
    auto content = pdf.page_content(1);
    ASSERT_TRUE(content.has_value());
    // Two streams give exactly one line feed between them. Nothing is added at either end.
    EXPECT_EQ(content->bytes, "BT /F1 12 Tf\n(x) Tj ET");
    EXPECT_TRUE(content->unreadable.empty());
}

TEST(PageContent, Errors) {
    PdfBuilder b;
    b.simple_document({{"", "q Q"}});
    auto pdf = open_ok(b.write("one.pdf"));
    // With one page, 0 and 2 are both out of range. The error echoes the number that was asked
    // for.
    for (std::uint32_t n : {0u, 2u}) {
        auto content = pdf.page_content(n);
        ASSERT_FALSE(content.has_value());
        EXPECT_EQ(content.error().kind, Error::Kind::PageNotFound);
        EXPECT_EQ(content.error().page, n);
    }
}

TEST(PageContent, DamagedStreamsKeepWhatDecodes) {
    // Each stream gives what it can and, when that is not all of it, is named
    // with the reader's reason; the sound streams around it are whole.
    const std::string text = "BT /F1 12 Tf 100 700 Td (Hello) Tj ET\n";
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "BT /F1 12 Tf 100 " + std::to_string(i) + " Td (Line) Tj ET\n";
    const std::string deflated = inkra::test::deflate(long_text);
    // bytes holds the expected middle exactly, except the marker "prefix", which means some
    // non-empty leading part of long_text. reason is a substring looked for in the reader's
    // message.
    struct Case { std::string stream; std::string bytes; std::string reason; };
    const Case cases[] = {
        {"<< /Length 5 /Filter /FlateDecode >>\nstream\nnot z\nendstream", "", "incorrect header check"},
        {"<< /Length " + std::to_string(deflated.size() / 2) + " /Filter /FlateDecode >>\nstream\n" +
             deflated.substr(0, deflated.size() / 2) + "\nendstream",
         "prefix", "complete"},
        {"<< /Length 5 /Filter /BrotliDecode >>\nstream\nabcde\nendstream", "", "(BrotliDecode) cannot be undone"},
        {"<< /Length 2 /Filter [/ASCIIHexDecode /FooDecode] >>\nstream\n41\nendstream", "", "cannot be undone"},
        {"", "", "missing or is not a stream"},  // a reference to no object
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        int root = b.reserve();
        int good1 = b.add_stream(text);
        // Object 99 is never added, so the page refers to an object that does not exist.
        int bad = c.stream.empty() ? 99 : b.add(c.stream);
        int good2 = b.add_stream(text, "", true);
        int page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(root) + " /Contents [" + PdfBuilder::ref(good1) +
                         " " + PdfBuilder::ref(bad) + " " + PdfBuilder::ref(good2) + "] >>");
        b.set(root, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        b.set_catalog(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>"));
        auto content = open_ok(b.write("damaged.pdf")).page_content(1);
        ASSERT_TRUE(content.has_value());
        const std::string& got = content->bytes;
        ASSERT_TRUE(got.starts_with(text + "\n") && got.ends_with("\n" + text)) << c.reason;
        // Strips text plus its line feed from each end. text is 38 bytes, so an empty middle means
        // a 78-byte result, giving substr(39, 78 - 76 - 2), which has length 0.
        const std::string middle = got.substr(text.size() + 1, got.size() - 2 * text.size() - 2);
        if (c.bytes == "prefix") {
            EXPECT_FALSE(middle.empty());
            EXPECT_TRUE(long_text.starts_with(middle));
            EXPECT_LT(middle.size(), long_text.size());
        } else {
            EXPECT_EQ(middle, c.bytes);
        }
        ASSERT_EQ(content->unreadable.size(), 1u) << c.reason;
        // The part names the damaged stream by object number and generation 0. The sound streams
        // on either side add no entry.
        EXPECT_EQ(content->unreadable[0].part, "content stream " + std::to_string(bad) + " 0");
        EXPECT_NE(content->unreadable[0].reason.find(c.reason), std::string::npos) << content->unreadable[0].reason;
    }
}

TEST(Open, Errors) {
    auto missing = Pdf::open("/nonexistent/inkra.pdf");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_not_found());

    // A plain text file is readable but not a PDF. It gives MalformedPdf, whose message text
    // begins with "malformed PDF: ".
    auto text = Pdf::open(PdfBuilder::write_file("notes.txt", "just some text\n"));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().kind, Error::Kind::MalformedPdf);
    EXPECT_EQ(text.error().text().rfind("malformed PDF: ", 0), 0u);

    // Opening a directory fails as Io, not as not-found, because the path does exist.
    auto dir = Pdf::open(std::filesystem::temp_directory_path().string());
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().kind, Error::Kind::Io);
    EXPECT_FALSE(dir.error().is_not_found());
}

TEST(ObjectHelpers, LookupNamesFilters) {
    PdfBuilder b;
    int name = b.add("/Indirect");
    int filt = b.add("/ASCIIHexDecode");
    int dict = b.add("<< /N /Direct /R " + PdfBuilder::ref(name) + " /Bad <ff> /U /A#C3#A9 /F [/FlateDecode " +
                     PdfBuilder::ref(filt) + " 5] /G /LZWDecode /Dangling 99 0 R >>");
    b.simple_document({{"/Extra " + PdfBuilder::ref(dict), ""}});
    auto pdf = open_ok(b.write("helpers.pdf"));
    auto d = pdf.impl().qpdf->getObject(dict, 0);

    // name_of returns a direct name without its slash and with #XX escapes decoded, so A#C3#A9
    // gives the bytes A, C3, A9. A reference, a string or a missing key gives nullopt.
    EXPECT_EQ(name_of(d, "N"), "Direct");
    EXPECT_EQ(name_of(d, "R"), std::nullopt);  // references are not followed
    EXPECT_EQ(name_of(d, "Bad"), std::nullopt);
    EXPECT_EQ(name_of(d, "U"), "A\xC3\xA9");
    EXPECT_EQ(name_of(d, "Missing"), std::nullopt);

    // Unlike name_of, lookup follows references. A reference to an object that does not exist
    // gives nullopt.
    auto r = lookup(d, "R");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->isName());
    EXPECT_FALSE(lookup(d, "Missing").has_value());
    EXPECT_FALSE(lookup(d, "Dangling").has_value());

    auto fd = QPDFObjectHandle::parse("<< /Filter [/FlateDecode 5 /DCTDecode] >>");
    // Non-name entries in a /Filter array are skipped. A /Filter that is neither a name nor an
    // array gives an empty list.
    EXPECT_EQ(filters_of(fd), (std::vector<std::string>{"FlateDecode", "DCTDecode"}));
    EXPECT_EQ(filters_of(QPDFObjectHandle::parse("<< /Filter /LZWDecode >>")), std::vector<std::string>{"LZWDecode"});
    EXPECT_TRUE(filters_of(QPDFObjectHandle::parse("<< /Filter 3 >>")).empty());
    EXPECT_TRUE(filters_of(QPDFObjectHandle::parse("<< >>")).empty());
    auto via_ref = filters_of(d.getKey("/F").isArray() ? QPDFObjectHandle::parse("<< >>") : d);
    EXPECT_TRUE(via_ref.empty());

    // resolve follows the reference to the name object. qpdf's getName keeps the leading slash.
    auto resolved = pdf.impl().resolve(d.getKey("/R"));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->getName(), "/Indirect");
}
