/*
 * Renders a Document as a single self-contained HTML page. to_html first counts the code points of
 * every text line to choose the page's direction and language. It then builds a Context holding
 * the options, the heading analysis and that direction, and writes one section per page. Each
 * block of a section goes by type to text_block, table_block or image_block, and all of them
 * append to one output string. Document text passes through escape, images are inlined as base64
 * data URIs, and confidences are written with two_decimals as data attributes.
 */
#include "html.hpp"

#include <cmath>
#include <cstdio>
#include <utility>
#include <type_traits>
#include <variant>

#include "document.hpp"
#include "headings.hpp"
#include "unicode.hpp"

namespace inkra {

namespace {

constexpr std::string_view kStylesheet = R"(
:root { color-scheme: light dark; }
body {
  margin: 0 auto; padding: 2rem 1rem; max-width: 46rem;
  font-family: 'Noto Naskh Arabic', 'Amiri', 'Segoe UI', system-ui, sans-serif;
  font-size: 1.05rem; line-height: 1.9;
}
.page { position: relative; padding-top: 2.5rem; }
.page + .page { border-top: 1px solid rgba(128,128,128,.35); margin-top: 3rem; }
.page-number {
  position: absolute; top: .75rem; inset-inline-end: 0;
  font-size: .75rem; opacity: .5; font-family: system-ui, sans-serif;
}
h1, h2, h3, h4, h5, h6 { line-height: 1.4; margin: 1.6em 0 .6em; }
p { margin: 0 0 1em; }
table { border-collapse: collapse; margin: 1.5em 0; width: 100%; font-size: .95rem; }
th, td { border: 1px solid rgba(128,128,128,.45); padding: .4em .6em; text-align: start; }
th { font-weight: 600; background: rgba(128,128,128,.12); }
img { max-width: 100%; height: auto; margin: 1em 0; }
img.background { opacity: .55; }
.needs-ocr, .undecoded {
  font-family: system-ui, sans-serif; font-size: .85rem;
  opacity: .7; font-style: italic;
}
)";

// State shared by every block writer for one to_html call. options is a reference, so the
// HtmlOptions must outlive the Context. dir is one of two string literals, "rtl" or "ltr".
struct Context {
    const HtmlOptions& options;
    Headings headings;
    std::string_view dir;
};

// The MIME type put into the data URI; any value outside the three enumerators falls back to PNG.
std::string_view media_type(ImageFormat f) {
    switch (f) {
    case ImageFormat::Jpg: return "image/jpeg";
    case ImageFormat::Jp2: return "image/jp2";
    case ImageFormat::Png: return "image/png";
    }
    return "image/png";
}

// Black is the page's own colour and light ones would vanish on a light
// background, so only the colours that carry meaning are kept.
std::string color_attribute(const Color& color) {
    // An empty result means no attribute, so the caller can append it unconditionally. For example
    // (255,255,255) has luminance 1.0 and is dropped, while (200,0,0) gives 0.2126·200/255 ≈ 0.17
    // and becomes style="color:#c80000". The longest output is 22 characters, well within the
    // 40-byte buffer.
    auto [r, g, b] = color.to_rgb8();
    if (r == 0 && g == 0 && b == 0) return {};
    double luminance = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
    if (luminance > 0.85) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, " style=\"color:#%02x%02x%02x\"", r, g, b);
    return buf;
}

// Lines are joined with single spaces into one element. Tag, colour and direction all come from
// the first line only, and a block with no lines still writes an empty <p></p>.
void text_block(std::string& out, const TextBlock& block, const Context& ctx) {
    std::string text;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        if (i > 0) text += ' ';
        text += block.lines[i].text;
    }
    std::string tag = "p";
    std::string attributes;
    if (!block.lines.empty()) {
        const TextLine& first = block.lines.front();
        // heading_level returns 0 for body text; a nonzero level becomes 'h' plus its digit, e.g.
        // 2 gives h2.
        if (std::uint8_t level = heading_level(ctx.headings, first.size)) tag = {'h', static_cast<char>('0' + level)};
        if (ctx.options.include_color) attributes += color_attribute(first.color);
        // Only lines not marked rtl get a dir attribute; rtl lines inherit whatever direction the
        // page has.
        if (!first.rtl) attributes += " dir=\"ltr\"";
    }
    // A fully confident block carries no confidence attribute, which keeps ordinary paragraphs
    // unadorned.
    if (block.confidence < 1.0) attributes += " data-confidence=\"" + two_decimals(block.confidence) + "\"";
    out += '<';
    out += tag;
    out += attributes;
    out += '>';
    out += escape(text);
    out += "</";
    out += tag;
    out += ">\n";
}

// A row with no cells counts as not full, so it can never close the header.
bool full_row(const std::vector<Cell>& row) {
    if (row.empty()) return false;
    for (const Cell& c : row)
        if (c.text.empty()) return false;
    return true;
}

void table_block(std::string& out, const TableBlock& table, const Context& ctx) {
    out += "<table dir=\"" + std::string(ctx.dir) + "\" data-confidence=\"" + two_decimals(table.confidence) + "\">\n";
    // Everything up to and including the first fully filled row is header:
    // producers often leave a corner cell of a header row empty.
    std::size_t header = 0;
    // Example: rows ["", "A", "B"] then ["x", "1", "2"]. Row 0 has an empty corner cell and row 1
    // is full, so header = 2 and both rows get th. When no row is full, header stays 0 and every
    // row is a td in tbody.
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        if (full_row(table.rows[i])) {
            header = i + 1;
            break;
        }
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if (i == 0 && header > 0) out += "<thead>\n";
        // When every row is header (header equals the row count), tbody never opens. The final
        // close then has to end thead instead.
        if (i == header) out += header > 0 ? "</thead>\n<tbody>\n" : "<tbody>\n";
        std::string_view tag = i < header ? "th" : "td";
        out += "<tr>";
        for (const Cell& c : table.rows[i]) {
            out += '<';
            out += tag;
            out += '>';
            out += escape(c.text);
            out += "</";
            out += tag;
            out += '>';
        }
        out += "</tr>\n";
    }
    // An empty table writes neither thead nor tbody, only the table element itself.
    if (!table.rows.empty()) out += header == table.rows.size() ? "</thead>\n" : "</tbody>\n";
    out += "</table>\n";
}

// The size the page shows the image at, in CSS pixels (4/3 of a point), so
// that a thumbnail stored at a photograph's resolution stays a thumbnail; the
// pixel size when the image was never seen drawn.
std::pair<std::uint64_t, std::uint64_t> shown_size(const PlacedImage& placed, const Image& image) {
    // Example: 72 points become 96 CSS pixels.
    auto css = [](double points) { return static_cast<std::uint64_t>(std::llround(points * 4.0 / 3.0)); };
    if (placed.bbox) {
        const double w = placed.bbox->x1 - placed.bbox->x0, h = placed.bbox->y1 - placed.bbox->y0;
        // A box narrower or shorter than 0.75 pt (1 CSS pixel), non-finite, or a million points or
        // more falls back to the stored pixel size.
        if (std::isfinite(w) && std::isfinite(h) && w >= 0.75 && h >= 0.75 && w < 1e6 && h < 1e6) return {css(w), css(h)};
    }
    return {image.width, image.height};
}

// Writes one of three outcomes: a bracketed reason for an image that could not be decoded, a
// bracketed file name when images are switched off, or an inline img with its data URI.
void image_block(std::string& out, const ImageBlock& block, const Context& ctx) {
    if (const auto* undecoded = std::get_if<UndecodedImage>(&block.image.image)) {
        out += "<p class=\"undecoded\">[image: " + escape(undecoded->reason) + "]</p>\n";
        return;
    }
    const Image& image = std::get<Image>(block.image.image);
    if (!ctx.options.include_images) {
        out += "<p class=\"undecoded\">[image: " + escape(image.file_name()) + "]</p>\n";
        return;
    }
    out += "<img";
    if (block.is_background) out += " class=\"background\"";
    auto [width, height] = shown_size(block.image, image);
    out += " alt=\"" + escape(image.file_name()) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" src=\"data:" + std::string(media_type(image.format)) + ";base64,";
    out += base64(image.data);
    out += "\">\n";
}

}  // namespace

// Works on decoded code points, so multi-byte characters are rewritten whole. Escaping both quote
// kinds lets the result sit inside either kind of quoted attribute.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : to_code_points(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // HTML allows no control characters but white space, and no
            // noncharacters; a PDF's text carries both now and then.
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || (c >= 0x7F && c <= 0x9F)) break;
            // U+FDD0–U+FDEF, and any code point whose low 16 bits are FFFE or FFFF, become U+FFFD.
            // For example U+1FFFF & 0xFFFE is 0xFFFE.
            append_utf8(out, (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE ? U'\uFFFD' : c);
        }
    }
    return out;
}

// Standard base64 with = padding. The reserve is the exact output size: four characters for every
// started group of three bytes.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Example: "Ma" leaves rest = 2 and v = 0x4D6100, whose top three 6-bit groups give "TWE",
        // then one "=".
        std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string two_decimals(double value) {
    // glibc's printf rounds the exact binary value, an exact tie to even.
    char buf[64];
    // Example: the double nearest 0.995 lies just below it, so this prints "0.99".
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

std::string to_html(const Document& document, const HtmlOptions& options) {
    std::size_t total = 0, rtl = 0;
    for (const Page& page : document.pages)
        for (const TextLine& line : page.lines) {
            std::size_t n = to_code_points(line.text).size();
            total += n;
            if (line.rtl) rtl += n;
        }
    // Direction is by strict majority of code points: 60 rtl of 100 gives rtl and "ar". A tie, or
    // a document with no text (0 > 0 is false), gives ltr and "en".
    bool arabic = 2 * rtl > total;
    // The heading analysis runs once over the whole document, so heading levels stay consistent
    // across pages.
    Context ctx{options, analyse(document), arabic ? "rtl" : "ltr"};

    std::string out = "<!DOCTYPE html>\n<html lang=\"";
    out += arabic ? "ar" : "en";
    out += "\" dir=\"" + std::string(ctx.dir) +
           "\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += escape(options.title);
    out += "</title>\n<style>";
    out += kStylesheet;
    out += "</style>\n</head>\n<body>\n";

    for (const Page& page : document.pages) {
        std::string number = std::to_string(page.number);
        out += "<section class=\"page\" id=\"page-" + number + "\" data-confidence=\"" +
               two_decimals(page.assessment.confidence) + "\">\n<div class=\"page-number\">" + number + "</div>\n";
        // Only the first reason is shown. The page's blocks are still written after the notice.
        if (page.assessment.verdict == Verdict::NeedsOcr) {
            out += "<p class=\"needs-ocr\">No text layer on this page \u2014 it needs OCR.";
            if (!page.assessment.reasons.empty()) out += " (" + escape(page.assessment.reasons.front()) + ")";
            out += "</p>\n";
        }
        for (const Block& block : page.blocks)
            std::visit(
                [&](const auto& b) {
                    using T = std::decay_t<decltype(b)>;
                    // Any block that is neither text nor table is handed to image_block.
                    if constexpr (std::is_same_v<T, TextBlock>) text_block(out, b, ctx);
                    else if constexpr (std::is_same_v<T, TableBlock>) table_block(out, b, ctx);
                    else image_block(out, b, ctx);
                },
                block.content);
        out += "</section>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace inkra
