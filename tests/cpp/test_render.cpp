/*
 * Checks heading inference, the HTML renderer and the JSON exporter against small documents
 * assembled by hand. The helpers build lines with a fixed font, baseline and box, and wrap lines,
 * tables and images into blocks with a reading index and confidence. page() keeps the blocks and
 * also copies every text block's lines into Page::lines. HTML checks compare exact markup between
 * <body> and </body>, and JSON checks compare the whole serialised string. Any change to tags,
 * spacing, number formatting or key order must therefore be mirrored here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "document.hpp"
#include "headings.hpp"
#include "html.hpp"
#include "json.hpp"

using namespace inkra;

namespace {

// Only text, size, direction and colour vary; font F1, baseline 700, the 72..200 by 698..712 box
// and four glyphs are fixed.
TextLine line(std::string text, double size = 12, bool rtl = false, Color color = Color::gray(0)) {
    TextLine l;
    l.text = std::move(text);
    l.font = "F1";
    l.size = size;
    l.color = color;
    l.rtl = rtl;
    l.baseline = 700;
    l.bbox = {72, 698, 200, 712};
    l.glyph_count = 4;
    return l;
}

// The block box is fixed at 72,690..300,712 whatever lines it holds. Confidence defaults to 1.0,
// which the HTML leaves off a paragraph.
Block text_block(std::vector<TextLine> lines, std::size_t index = 0, double confidence = 1.0) {
    TextBlock b;
    b.lines = std::move(lines);
    b.bbox = {72, 690, 300, 712};
    b.reading_index = index;
    b.confidence = confidence;
    return Block{std::move(b)};
}

// Each cell records its own row and column and a unit box. The fixed confidence 0.875 prints as
// 0.88 in HTML and as 0.875 in JSON.
Block table_block(const std::vector<std::vector<std::string>>& texts, std::size_t index = 0) {
    TableBlock t;
    t.bbox = {50, 100, 250, 200};
    t.confidence = 0.875;
    t.reading_index = index;
    for (std::size_t r = 0; r < texts.size(); ++r) {
        auto& row = t.rows.emplace_back();
        for (std::size_t c = 0; c < texts[r].size(); ++c) row.push_back(Cell{texts[r][c], {0, 0, 1, 1}, r, c});
    }
    return Block{std::move(t)};
}

Block picture(ExtractedImage image, std::optional<Rect> bbox, std::size_t index = 0, bool background = false) {
    // With no bbox, the HTML falls back to the image's own pixel size, as the Images test shows.
    return image_block(PlacedImage{bbox, std::move(image)}, index, background);
}

Image png(std::string name, std::string data) {
    // Every image here is 2 by 3 pixels and PNG, unless a test changes its format.
    Image i;
    i.name = std::move(name);
    i.data = ImageBytes(std::move(data));
    i.width = 2;
    i.height = 3;
    i.format = ImageFormat::Png;
    return i;
}

Page page(std::vector<Block> blocks, std::uint32_t number = 1, Verdict verdict = Verdict::Ok,
          double confidence = 1.0, std::vector<std::string> reasons = {}) {
    Page p;
    p.number = number;
    p.width = 612;
    p.height = 792;
    p.assessment.verdict = verdict;
    p.assessment.confidence = confidence;
    p.assessment.reasons = std::move(reasons);
    // Lines are copied out before the blocks are moved into the page, since the loop reads the
    // blocks.
    for (const Block& b : blocks)
        if (const auto* t = std::get_if<TextBlock>(&b.content))
            p.lines.insert(p.lines.end(), t->lines.begin(), t->lines.end());
    p.blocks = std::move(blocks);
    return p;
}

Document doc(std::vector<Page> pages) {
    Document d;
    d.pages = std::move(pages);
    return d;
}

// The page body: everything between <body> and </body>.
std::string body(const Document& d, HtmlOptions o = {"t", true, true}) {
    // The options are a title and two flags: the Images test clears the first flag to drop <img>,
    // and the colour test clears the second to drop style attributes. Adding 7 skips the
    // "<body>\n" that find located.
    std::string html = to_html(d, o);
    auto start = html.find("<body>\n") + 7;
    return html.substr(start, html.find("</body>") - start);
}

// U+0627 in UTF-8 takes two bytes but is one character.
const std::string kAlef = "\u0627";

}  // namespace

// ---- headings ----

TEST(Headings, SizeKeysAreHalfPoints) {
    // Keys are the size in half points, rounded: 12.2 gives 24.4 and key 24, 12.3 gives 24.6 and
    // key 25, and 0.25 gives 0.5 and key 1. Negative and NaN sizes give 0, and a size too large
    // for the type saturates at its maximum.
    const std::pair<double, std::uint64_t> cases[] = {
        {11.9, 24}, {12.1, 24}, {12.2, 24}, {12.3, 25}, {0.25, 1}, {0.24, 0}, {-3, 0},
        {std::nan(""), 0}, {1e30, std::numeric_limits<std::uint64_t>::max()},
    };
    for (auto [size, key] : cases) EXPECT_EQ(size_key(size), key) << size;
}

TEST(Headings, LevelsAboveTheBodySize) {
    // The body is the size with the most characters; a big title of few
    // characters must not take its place.
    std::vector<TextLine> lines{line("Title", 24), line(std::string(200, 'x'), 12)};
    // Sizes above the body take levels in descending order, capped at six, so 14.5 and 14 share
    // level 6. 12.2 shares the body's key 24, and 10 lies below it.
    for (double s : {20.0, 18.0, 16.0, 15.0, 14.5, 14.0, 13.8, 13.5, 12.2, 10.0}) lines.push_back(line("h", s));
    Headings h = analyse(doc({page({text_block(lines)})}));
    EXPECT_EQ(h.body_size, 12.0);
    std::vector<std::pair<double, std::uint8_t>> want{{24, 1}, {20, 2}, {18, 3}, {16, 4},
                                                      {15, 5}, {14.5, 6}, {14, 6}};
    // 13.8 pt has key 28 (14.0 >= 13.8); 13.5 pt stays body text.
    EXPECT_EQ(inferred(h), want);
    EXPECT_EQ(heading_level(h, 13.8), 6);
    EXPECT_EQ(heading_level(h, 13.5), 0);
    EXPECT_EQ(heading_level(h, 12.0), 0);
}

TEST(Headings, CountsCharactersNotBytes) {
    // Ten Arabic letters (20 bytes) outweigh 15 Latin ones only if counted as bytes.
    std::string arabic;
    for (int i = 0; i < 10; ++i) arabic += kAlef;
    // The 20 pt Arabic line is then the only heading, at level 1.
    Headings h = analyse(doc({page({text_block({line(arabic, 20, true), line(std::string(15, 'a'), 12)})})}));
    EXPECT_EQ(h.body_size, 12.0);
    ASSERT_EQ(inferred(h).size(), 1u);
    EXPECT_EQ(inferred(h)[0].second, 1);
}

TEST(Headings, FlatAndEmptyDocuments) {
    // When every line has one size, nothing lies above the body. With no pages, the body size is 0
    // and no levels exist.
    Headings flat = analyse(doc({page({text_block({line("a", 12), line("bb", 12)})})}));
    EXPECT_EQ(flat.body_size, 12.0);
    EXPECT_TRUE(inferred(flat).empty());
    Headings none = analyse(doc({}));
    EXPECT_EQ(none.body_size, 0.0);
    EXPECT_TRUE(none.levels.empty());
}

// ---- HTML ----

TEST(Html, EmptyDocumentIsHeadAndTail) {
    // The title is escaped. With no right-to-left text, the document is marked English and left to
    // right.
    std::string html = to_html(doc({}), {"A <b> & 'c'", true, true});
    std::string head = "<!DOCTYPE html>\n<html lang=\"en\" dir=\"ltr\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>A &lt;b&gt; &amp; &#39;c&#39;</title>\n<style>";
    ASSERT_EQ(html.substr(0, head.size()), head);
    auto style_end = html.find("</style>");
    // The stylesheet is exactly 1030 bytes long, and any change to it must update this number.
    EXPECT_EQ(style_end - head.size(), 1030u);
    EXPECT_EQ(html.substr(style_end), "</style>\n</head>\n<body>\n</body>\n</html>\n");
}

TEST(Html, EscapesAllFiveCharacters) {
    // Non-ASCII characters pass through unescaped.
    EXPECT_EQ(escape("a<b>&\"q\"'s' \u0627"), "a&lt;b&gt;&amp;&quot;q&quot;&#39;s&#39; \u0627");
}

TEST(Html, ControlCharactersAndNoncharactersNeverReachThePage) {
    // Controls go, white space stays, noncharacters become U+FFFD, and a
    // stray byte that is no UTF-8 at all does too.
    EXPECT_EQ(escape(std::string("a\x01" "\x00" "b\x7f" "\u0085c\ufdd0\uffff\t\n" "\xff", 17)), "abc\ufffd\ufffd\t\n\ufffd");
}

TEST(Html, TwoDecimalsRoundTheExactValue) {
    // 0.125, 0.375 and 0.875 are exact in binary, so they are true ties, and each rounds to the
    // even digit: 0.12, 0.38, 0.88.
    const std::pair<double, const char*> cases[] = {{0.8734, "0.87"}, {0.125, "0.12"}, {0.875, "0.88"},
                                                    {1.0, "1.00"},    {0.0, "0.00"},   {0.375, "0.38"}};
    for (auto [v, s] : cases) EXPECT_EQ(two_decimals(v), s) << v;
}

TEST(Html, Base64Padding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="}};
    for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out);
}

TEST(Html, ArabicPageWithHeadingsColoursAndDirections) {
    std::string arabic;
    for (int i = 0; i < 10; ++i) arabic += kAlef;
    // The 24 pt line, set among 12 pt body text, becomes h1 with its red colour. The two 12 pt
    // Arabic lines merge into one paragraph joined by a space and show 0.8734 as 0.87. Blocks with
    // confidence 1.0 carry none. The page is Arabic and right to left, so left-to-right paragraphs
    // get dir="ltr". Black and grey 0.95 lines carry no style, while grey 0.5 becomes #808080.
    Document d = doc({page({
        text_block({line(kAlef + kAlef, 24, true, Color::rgb(1, 0, 0))}, 0),
        text_block({line(arabic, 12, true), line(arabic, 12, true)}, 1, 0.8734),
        text_block({line("A <b> & \"c\"", 12, false, Color::gray(0.95f))}, 2),
        text_block({line("grey", 12, false, Color::gray(0.5f))}, 3),
    })});
    std::string html = to_html(d, {"t", true, true});
    EXPECT_NE(html.find("<html lang=\"ar\" dir=\"rtl\">"), std::string::npos);
    EXPECT_EQ(body(d),
              "<section class=\"page\" id=\"page-1\" data-confidence=\"1.00\">\n<div class=\"page-number\">1</div>\n"
              "<h1 style=\"color:#ff0000\">" + kAlef + kAlef + "</h1>\n"
              "<p data-confidence=\"0.87\">" + arabic + " " + arabic + "</p>\n"
              "<p dir=\"ltr\">A &lt;b&gt; &amp; &quot;c&quot;</p>\n"
              "<p style=\"color:#808080\" dir=\"ltr\">grey</p>\n"
              "</section>\n");
    // Without colour the style attributes go, nothing else.
    std::string plain = body(d, {"t", true, false});
    EXPECT_EQ(plain.find("style="), std::string::npos);
    EXPECT_NE(plain.find("<h1>"), std::string::npos);
}

TEST(Html, NeedsOcrNoticeShowsTheFirstReason) {
    // The notice quotes only the first reason, in parentheses, and comes before the page's blocks.
    // Page 2 has no reasons and so no parentheses, and its 0.125 prints as 0.12.
    Document d = doc({page({text_block({line("x")})}, 1, Verdict::NeedsOcr, 0.0,
                           {"no text layer: the page paints no glyphs at all", "second"}),
                      page({}, 2, Verdict::NeedsOcr, 0.125)});
    EXPECT_EQ(body(d),
              "<section class=\"page\" id=\"page-1\" data-confidence=\"0.00\">\n<div class=\"page-number\">1</div>\n"
              "<p class=\"needs-ocr\">No text layer on this page \u2014 it needs OCR. (no text layer: the page "
              "paints no glyphs at all)</p>\n"
              "<p dir=\"ltr\">x</p>\n</section>\n"
              "<section class=\"page\" id=\"page-2\" data-confidence=\"0.12\">\n<div class=\"page-number\">2</div>\n"
              "<p class=\"needs-ocr\">No text layer on this page \u2014 it needs OCR.</p>\n</section>\n");
}

TEST(Html, TableHeaderRows) {
    // Observed header splits: one header row in the first case, two in the second and none in the
    // third. A lone row, and an empty row followed by {a}, render as header only, with no tbody.
    // An empty table has no sections. The table takes dir rtl from the Arabic line before it.
    const std::pair<std::vector<std::vector<std::string>>, std::string> cases[] = {
        {{{"a", "b"}, {"c", "d"}},
         "<thead>\n<tr><th>a</th><th>b</th></tr>\n</thead>\n<tbody>\n<tr><td>c</td><td>d</td></tr>\n</tbody>\n"},
        {{{"", "b"}, {"c", "d"}, {"e", "<f>"}},
         "<thead>\n<tr><th></th><th>b</th></tr>\n<tr><th>c</th><th>d</th></tr>\n</thead>\n<tbody>\n"
         "<tr><td>e</td><td>&lt;f&gt;</td></tr>\n</tbody>\n"},
        {{{"", "b"}, {"c", ""}}, "<tbody>\n<tr><td></td><td>b</td></tr>\n<tr><td>c</td><td></td></tr>\n</tbody>\n"},
        {{{"a"}}, "<thead>\n<tr><th>a</th></tr>\n</thead>\n"},
        {{{}, {"a"}}, "<thead>\n<tr></tr>\n<tr><th>a</th></tr>\n</thead>\n"},
        {{}, ""},
    };
    for (const auto& [rows, inner] : cases) {
        std::string b = body(doc({page({text_block({line(kAlef, 12, true)}), table_block(rows, 1)})}));
        auto start = b.find("<table");
        EXPECT_EQ(b.substr(start, b.find("</section>") - start),
                  "<table dir=\"rtl\" data-confidence=\"0.88\">\n" + inner + "</table>\n");
    }
}

TEST(Html, Images) {
    // The first image's box is 300 by 150 points, which at 96 CSS pixels per 72 points is 400 by
    // 200. Without a box, the background image uses its own 2 by 3 pixels, and its alt text is
    // escaped. The undecoded image is shown as its reason.
    Document d = doc({page({
        picture(png("Im3", "abc"), Rect{100, 200, 400, 350}, 0),
        picture(png("Im<4>", "M"), std::nullopt, 1, true),
        picture(UndecodedImage{"Im5", "unsupported <filter>"}, Rect{0, 0, 1, 1}, 2),
    })});
    EXPECT_EQ(body(d),
              "<section class=\"page\" id=\"page-1\" data-confidence=\"1.00\">\n<div class=\"page-number\">1</div>\n"
              // drawn 300 x 150 points: shown at that size in CSS pixels, not at 2 x 3
              "<img alt=\"Im3.png\" width=\"400\" height=\"200\" src=\"data:image/png;base64,YWJj\">\n"
              "<img class=\"background\" alt=\"Im&lt;4&gt;.png\" width=\"2\" height=\"3\" "
              "src=\"data:image/png;base64,TQ==\">\n"
              "<p class=\"undecoded\">[image: unsupported &lt;filter&gt;]</p>\n"
              "</section>\n");
    // With the images flag off, a decoded image becomes a placeholder naming its file and no <img>
    // is written; the undecoded image still shows its reason.
    std::string without = body(d, {"t", false, true});
    EXPECT_NE(without.find("<p class=\"undecoded\">[image: Im3.png]</p>\n"), std::string::npos);
    EXPECT_NE(without.find("<p class=\"undecoded\">[image: unsupported &lt;filter&gt;]</p>\n"), std::string::npos);
    EXPECT_EQ(without.find("<img"), std::string::npos);

    // The format sets both extension and MIME type: Jpg gives .jpg and image/jpeg, and Jp2 gives
    // .jp2 and image/jp2.
    Image jpg = png("Im0", "x");
    jpg.format = ImageFormat::Jpg;
    Image jp2 = png("Im1", "x");
    jp2.format = ImageFormat::Jp2;
    std::string media = body(doc({page({picture(jpg, std::nullopt, 0), picture(jp2, std::nullopt, 1)})}));
    EXPECT_NE(media.find("alt=\"Im0.jpg\" width=\"2\" height=\"3\" src=\"data:image/jpeg;base64,"), std::string::npos);
    EXPECT_NE(media.find("alt=\"Im1.jp2\" width=\"2\" height=\"3\" src=\"data:image/jp2;base64,"), std::string::npos);
}

// ---- JSON ----

TEST(Json, EmptyDocument) {
    // Keys come in a fixed order with two-space indentation, and unset metadata fields are written
    // as null.
    EXPECT_EQ(to_json(doc({})).value(),
              "{\n  \"schema_version\": \"1.0\",\n  \"page_count\": 0,\n  \"confidence\": 0.0,\n"
              "  \"pages_needing_ocr\": [],\n  \"metadata\": {\n    \"title\": null,\n    \"author\": null,\n"
              "    \"subject\": null,\n    \"keywords\": null,\n    \"creator\": null,\n    \"producer\": null,\n"
              "    \"creation_date\": null,\n    \"modification_date\": null\n  },\n  \"pages\": []\n}");
}

TEST(Json, ExactPageWithEveryBlockKind) {
    TextLine l = line("\u0627\t\"x\"\\\x01", 12.5, true, Color::rgb(1, 0, 0));
    l.unresolved = 1;
    Page p = page({text_block({l}, 0, 0.75), table_block({{"a\tb", "c"}}, 1),
                   picture(png("Im0", "zz"), std::nullopt, 2, true),
                   picture(UndecodedImage{"Im1", "image dimensions overflow"}, Rect{1, 2, 3, 4.5}, 3)},
                  1, Verdict::NeedsOcr, 0.25, {"r1", "r2"});
    p.width = 595.276;
    // Casting through float gives a double whose shortest round-trip form is 595.2760009765625,
    // which must be printed in full, while 595.276 stays short.
    p.height = static_cast<double>(595.276f);
    // Rotation 1 is written as 90 degrees.
    p.rotation = 1;
    p.tagged = true;
    p.label = "iv";
    Document d = doc({p});
    d.metadata.title = "\u0639\u0646\u0648\u0627\u0646";
    d.metadata.creation_date = "2024-03-01T10:00:00+03:00";
    // The needs-OCR verdict puts page 1 under pages_needing_ocr, and its 0.25 becomes the document
    // confidence. The background image has no bbox key, the undecoded image has unsupported_reason
    // in place of size and format, and the line repeats its block's 0.75 confidence.
    const char* want = R"({
  "schema_version": "1.0",
  "page_count": 1,
  "confidence": 0.25,
  "pages_needing_ocr": [
    1
  ],
  "metadata": {
    "title": "عنوان",
    "author": null,
    "subject": null,
    "keywords": null,
    "creator": null,
    "producer": null,
    "creation_date": "2024-03-01T10:00:00+03:00",
    "modification_date": null
  },
  "pages": [
    {
      "number": 1,
      "width": 595.276,
      "height": 595.2760009765625,
      "rotation": 90,
      "verdict": "needs_ocr",
      "confidence": 0.25,
      "reasons": [
        "r1",
        "r2"
      ],
      "tagged": true,
      "blocks": [
        {
          "reading_index": 0,
          "bbox": [
            72.0,
            690.0,
            300.0,
            712.0
          ],
          "type": "text",
          "text": "ا\t\"x\"\\\u0001",
          "confidence": 0.75,
          "lines": [
            {
              "text": "ا\t\"x\"\\\u0001",
              "bbox": [
                72.0,
                698.0,
                200.0,
                712.0
              ],
              "baseline": 700.0,
              "font": "F1",
              "size": 12.5,
              "color": "#ff0000",
              "direction": "rtl",
              "confidence": 0.75,
              "font_name": null
            }
          ]
        },
        {
          "reading_index": 1,
          "bbox": [
            50.0,
            100.0,
            250.0,
            200.0
          ],
          "type": "table",
          "confidence": 0.875,
          "row_count": 1,
          "column_count": 2,
          "rows": [
            [
              {
                "text": "a\tb",
                "row": 0,
                "column": 0,
                "bbox": [
                  0.0,
                  0.0,
                  1.0,
                  1.0
                ]
              },
              {
                "text": "c",
                "row": 0,
                "column": 1,
                "bbox": [
                  0.0,
                  0.0,
                  1.0,
                  1.0
                ]
              }
            ]
          ]
        },
        {
          "reading_index": 2,
          "type": "image",
          "is_background": true,
          "width": 2,
          "height": 3,
          "format": "png",
          "file_name": "Im0.png",
          "dropped_transparency": false
        },
        {
          "reading_index": 3,
          "bbox": [
            1.0,
            2.0,
            3.0,
            4.5
          ],
          "type": "image",
          "is_background": false,
          "unsupported_reason": "image dimensions overflow"
        }
      ],
      "label": "iv"
    }
  ]
})";
    EXPECT_EQ(to_json(d).value(), want);
}

TEST(Json, EmptyTableAndSpecialNumbers) {
    Page p = page({table_block({}, 0), text_block({line("b", 12)}, 1)});
    // Non-finite numbers are written as null, which the parse and the checks below rely on.
    p.width = std::numeric_limits<double>::quiet_NaN();
    p.height = std::numeric_limits<double>::infinity();
    auto parsed = nlohmann::json::parse(to_json(doc({p})).value());
    const auto& page0 = parsed["pages"][0];
    EXPECT_TRUE(page0["width"].is_null());
    EXPECT_TRUE(page0["height"].is_null());
    const auto& table = page0["blocks"][0];
    EXPECT_EQ(table["row_count"], 0);
    EXPECT_EQ(table["column_count"], 0);
    EXPECT_EQ(table["rows"], nlohmann::json::array());
    // The default colour gray(0) is written as #000000, and a left-to-right line as ltr.
    EXPECT_EQ(page0["blocks"][1]["lines"][0]["color"], "#000000");
    EXPECT_EQ(page0["blocks"][1]["lines"][0]["direction"], "ltr");
}

TEST(Json, InvalidUtf8InAResourceNameDoesNotLoseTheDocument) {
    TextLine l = line("ok");
    // A lone 0xE9 byte is not valid UTF-8. The export still returns a value and writes U+FFFD in
    // its place, whose UTF-8 bytes are EF BF BD.
    l.font = "F\xe9";
    auto out = to_json(doc({page({text_block({l})})}));
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(out->find("\"font\": \"F\xef\xbf\xbd\""), std::string::npos);
}
