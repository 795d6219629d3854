/*
 * Tests how document metadata is merged from the Info dictionary and XMP, how PDF dates become ISO
 * 8601, how page labels are numbered and styled, how pages are selected when a document is opened
 * from a file or from memory, how errors are reported, and which password spellings are tried.
 * three_page_pdf builds a file with PdfBuilder and then splices an Info dictionary into the
 * trailer, so the opened document has both Info and XMP values for some of the same fields.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "document.hpp"
#include "metadata.hpp"
#include "parser.hpp"
#include "pdf_builder.hpp"

using namespace inkra;
using inkra::test::PdfBuilder;

TEST(Metadata, XmpInElementAndAttributeForms) {
    // The packet mixes the attribute form (fields written on rdf:Description) with the element
    // form, and uses named entities as well as hex and decimal character references, all of which
    // must decode.
    const char* xmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
 <rdf:Description rdf:about="" pdf:Producer="Writer &amp; Co" xmp:CreateDate="2024-03-01T10:00:00+03:00">
  <dc:title><rdf:Alt><rdf:li xml:lang="x-default">تقرير &lt;سنوي&gt;</rdf:li></rdf:Alt></dc:title>
  <dc:creator><rdf:Seq><rdf:li>أحمد</rdf:li><rdf:li>Mona</rdf:li></rdf:Seq></dc:creator>
  <dc:subject><rdf:Bag><rdf:li>pdf</rdf:li><rdf:li>&#x639;&#1585;&#1576;&#1610;</rdf:li></rdf:Bag></dc:subject>
  <xmp:CreatorTool>LibreOffice</xmp:CreatorTool>
  <dc:description/>
 </rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
    // Seq items are joined with "; " and Bag items with ", ", and the empty dc:description gives
    // nullopt rather than an empty string.
    Metadata m = metadata_from_xmp(xmp);
    EXPECT_EQ(m.title, "تقرير <سنوي>");
    EXPECT_EQ(m.author, "أحمد; Mona");
    EXPECT_EQ(m.keywords, "pdf, عربي");
    EXPECT_EQ(m.creator, "LibreOffice");
    EXPECT_EQ(m.producer, "Writer & Co");
    EXPECT_EQ(m.creation_date, "2024-03-01T10:00:00+03:00");
    EXPECT_EQ(m.subject, std::nullopt);
    EXPECT_EQ(m.modification_date, std::nullopt);
}

TEST(Metadata, InfoDictionaryFirstThenXmpAndDatesAsIso) {
    RawDocumentInfo raw;
    // Info values are trimmed and win over XMP. A blank Info entry is skipped, so XMP supplies the
    // author, while the XMP title loses to the Info title.
    raw.info = {{"Title", "  From Info "}, {"Author", " "}, {"CreationDate", "D:20230415103000+03'00'"},
                {"ModDate", "yesterday"}};
    raw.xmp = "<dc:creator><rdf:Seq><rdf:li>From XMP</rdf:li></rdf:Seq></dc:creator>"
              "<dc:title><rdf:Alt><rdf:li>Ignored</rdf:li></rdf:Alt></dc:title>";
    Metadata m = merge_metadata(raw);
    EXPECT_EQ(m.title, "From Info");
    EXPECT_EQ(m.author, "From XMP");  // a blank Info entry does not hide the XMP one
    EXPECT_EQ(m.creation_date, "2023-04-15T10:30:00+03:00");
    EXPECT_EQ(m.modification_date, "yesterday");  // no date: kept as written
    EXPECT_EQ(merge_metadata({}), Metadata{});
}

TEST(Metadata, PdfDates) {
    // A missing month or day defaults to 01 and a missing time to 00:00:00. Without a zone no
    // suffix is added, the "D:" prefix is optional, and input already in ISO form passes through.
    // An invalid month or too few digits gives nullopt, which merge_metadata then replaces with
    // the raw text.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"D:20230415103000+03'00'", "2023-04-15T10:30:00+03:00"},
        {"D:20230415103000-05'30", "2023-04-15T10:30:00-05:30"},
        {"D:20230415103000Z", "2023-04-15T10:30:00Z"},
        {"D:2023", "2023-01-01T00:00:00"},
        {"20230415", "2023-04-15T00:00:00"},
        {"D:20231345", std::nullopt},  // month 13
        {"D:19", std::nullopt},
        {"2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(iso_date(in), want) << in;
}

TEST(PageLabels, StylesPrefixesAndRanges) {
    EXPECT_EQ(label_number('R', 1994), "MCMXCIV");
    EXPECT_EQ(label_number('r', 4), "iv");
    EXPECT_EQ(label_number('A', 1), "A");
    // Letter styles repeat the letter once per pass through the alphabet: 27 is "aa" and 28 is
    // "bb".
    EXPECT_EQ(label_number('a', 28), "bb");
    EXPECT_EQ(label_number('D', 7), "7");
    EXPECT_EQ(label_number(0, 7), "");
    // A number whose letters or numerals would run to thousands stays decimal.
    EXPECT_EQ(label_number('A', 1'000'000), "1000000");

    // i, ii, then 1, 2 (restarting), then A-7, A-8
    std::vector<LabelRange> ranges = {{0, 'r', "", 1}, {2, 'D', "", 1}, {4, 'D', "A-", 7}};
    // Each range holds its first page index, its style, its prefix and its first number; the
    // numbering restarts at each range.
    auto labels = page_labels(ranges, 6);
    std::vector<std::optional<std::string>> want = {"i", "ii", "1", "2", "A-7", "A-8"};
    EXPECT_EQ(labels, want);
    EXPECT_EQ(page_labels({}, 2), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    // Pages before the first range have none; a prefix alone is a label.
    EXPECT_EQ(page_labels(std::vector<LabelRange>{{1, 0, "Cover", 1}}, 2),
              (std::vector<std::optional<std::string>>{std::nullopt, "Cover"}));
}

namespace {

// Three pages saying "one", "two", "three", with Info, XMP and page labels.
std::string three_page_pdf() {
    PdfBuilder b;
    auto content = [](const char* word) {
        return std::string("BT /F1 12 Tf 72 700 Td (") + word + ") Tj ET";
    };
    int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string res = "/Resources << /Font << /F1 " + PdfBuilder::ref(font) + " >> >> /MediaBox [0 0 612 792]";
    int xmp = b.add_stream("<x:xmpmeta><dc:title><rdf:Alt><rdf:li>XMP title</rdf:li></rdf:Alt></dc:title>"
                           "<pdf:Producer>XMP producer</pdf:Producer></x:xmpmeta>",
                           "/Type /Metadata /Subtype /XML");
    // Pages 0 and 1 use lowercase Roman numerals, and from index 2 on the labels are decimal with
    // prefix "p-" starting at 10, so page 3 is "p-10".
    int labels = b.add("<< /Nums [0 << /S /r >> 2 << /S /D /P (p-) /St 10 >>] >>");
    b.simple_document({{res, content("one")}, {res, content("two")}, {res, content("three")}}, "",
                      "/Metadata " + PdfBuilder::ref(xmp) + " /PageLabels " + PdfBuilder::ref(labels));
    std::string pdf = b.build();
    // An Info dictionary in the trailer, which the builder does not write.
    pdf.insert(pdf.rfind(">>\nstartxref"), "/Info << /Title (Info title) /CreationDate (D:20240301100000Z) >> ");
    return pdf;
}

}  // namespace

TEST(DocumentOpen, PagesAskedForOnlyWithMetadataLabelsAndFontNames) {
    const std::string path = PdfBuilder::write_file("three-pages.pdf", three_page_pdf());
    OpenOptions options;
    // The duplicate 3 is dropped and pages come back in ascending order, while page_count still
    // counts every page in the file.
    options.pages = std::vector<std::uint32_t>{3, 1, 3};
    auto doc = Document::open(path, options);
    ASSERT_TRUE(doc) << doc.error().text();
    ASSERT_EQ(doc->pages.size(), 2u);
    EXPECT_EQ(doc->page_count, 3u);
    EXPECT_EQ(doc->pages[0].number, 1u);
    EXPECT_EQ(doc->pages[1].number, 3u);
    EXPECT_EQ(doc->pages[0].text(), "one");
    EXPECT_EQ(doc->pages[1].text(), "three");
    EXPECT_EQ(doc->pages[0].label, "i");
    EXPECT_EQ(doc->pages[1].label, "p-10");
    // The subset tag before "+" is dropped from the font name, and a resource name the page lacks
    // gives nullopt.
    EXPECT_EQ(doc->pages[0].font_name("F1"), "Helvetica");
    EXPECT_EQ(doc->pages[0].font_name("F9"), std::nullopt);
    EXPECT_EQ(doc->metadata.title, "Info title");
    EXPECT_EQ(doc->metadata.producer, "XMP producer");
    EXPECT_EQ(doc->metadata.creation_date, "2024-03-01T10:00:00Z");

    auto from_memory = Document::from_bytes(three_page_pdf());
    ASSERT_TRUE(from_memory) << from_memory.error().text();
    // Page texts are joined with one blank line between them.
    EXPECT_EQ(from_memory->text(), "one\n\ntwo\n\nthree");
    EXPECT_EQ(from_memory->pages[1].label, "ii");
}

TEST(DocumentOpen, APageTheFileLacksFailsBeforeAnyIsRead) {
    // Page numbers start at 1, so 0 and 4 are both outside a three-page file. The error is raised
    // even though page 1 is valid.
    for (std::uint32_t n : {0u, 4u}) {
        OpenOptions options;
        options.pages = std::vector<std::uint32_t>{1, n};
        auto doc = Document::from_bytes(three_page_pdf(), options);
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().kind, Error::Kind::PageNotFound);
        EXPECT_EQ(doc.error().text(), "page " + std::to_string(n) + " does not exist in this document");
    }
    auto empty = Document::from_bytes("not a PDF at all");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, Error::Kind::MalformedPdf);
}

// Plain ASCII gives a single spelling. For these three letters the one-byte PDFDocEncoding form is
// the same bytes as Latin-1. SASLprep maps U+00AA to "a" under NFKC and removes the soft hyphen
// U+00AD.
TEST(Passwords, SpellingsWorthTrying) {
    EXPECT_EQ(password_spellings("abc"), std::vector<std::string>{"abc"});
    // UTF-8 as typed, then PDFDocEncoding (one byte each), the SASLprep form
    // of an AES-256 handler: NFKC, the soft hyphen dropped.
    auto latin = password_spellings("\u00e6\u00f8\u00e5");
    ASSERT_GE(latin.size(), 2u);
    EXPECT_EQ(latin[0], "\u00e6\u00f8\u00e5");
    EXPECT_EQ(latin[1], "\xe6\xf8\xe5");
    auto sasl = password_spellings("S\u00aaSL\u00adprep");
    EXPECT_NE(std::find(sasl.begin(), sasl.end(), "SaSLprep"), sasl.end());
}
