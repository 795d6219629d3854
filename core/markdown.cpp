/*
 * Turns a Document into one Markdown string, page by page in document order, each page opened by
 * an HTML comment with its number. Text blocks become paragraphs or headings, table blocks become
 * pipe tables and image blocks become links, and all document text passes through markdown_escape.
 * Heading levels come from a Headings analysis of the whole document, done once before any page is
 * rendered. A page judged to need OCR shows a quoted note and its images only.
 */
#include "markdown.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "document.hpp"
#include "headings.hpp"
#include "unicode.hpp"

namespace inkra {

namespace {

// Covers C0 controls other than tab and newline (carriage return included) and DEL through the C1
// range. Newline stays because markdown_escape tracks line starts by it.
bool is_control(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
}

// After escaping, each '|' is made literal so it cannot split the cell. Each newline becomes a
// space, since a table row must stay on one line.
std::string cell_text(std::string_view text) {
    std::string out;
    for (char c : markdown_escape(text)) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

struct Renderer {
    const MarkdownOptions& options;
    Headings headings;
    std::string out;

    void paragraph(std::string_view text) {
        out += text;
        out += "\n\n";
    }

    // Non-empty lines are joined with single spaces, and a block with no text writes nothing. The
    // first line's size picks the heading level: level 2 writes "## " and level 0 a plain
    // paragraph.
    void text(const TextBlock& block) {
        std::string joined;
        for (const TextLine& line : block.lines) {
            if (line.text.empty()) continue;
            if (!joined.empty()) joined += ' ';
            joined += line.text;
        }
        if (joined.empty()) return;
        std::string escaped = markdown_escape(joined);
        const std::uint8_t level = block.lines.empty() ? 0 : heading_level(headings, block.lines.front().size);
        if (level) escaped = std::string(level, '#') + " " + escaped;
        paragraph(escaped);
    }

    // The widest row sets the column count, shorter rows are padded with empty cells, and the
    // first row always becomes the header. Zero columns write nothing, which also covers a table
    // with no rows before front() is read.
    void table(const TableBlock& block) {
        std::size_t columns = 0;
        for (const auto& row : block.rows) columns = std::max(columns, row.size());
        if (columns == 0) return;
        auto row_line = [&](const std::vector<Cell>* row) {
            out += '|';
            for (std::size_t c = 0; c < columns; ++c) {
                out += ' ';
                if (row && c < row->size()) out += cell_text((*row)[c].text);
                out += " |";
            }
            out += '\n';
        };
        row_line(&block.rows.front());
        out += '|';
        for (std::size_t c = 0; c < columns; ++c) out += " --- |";
        out += '\n';
        for (std::size_t r = 1; r < block.rows.size(); ++r) row_line(&block.rows[r]);
        out += '\n';
    }

    void image(const ImageBlock& block, std::uint32_t page) {
        if (const auto* undecoded = std::get_if<UndecodedImage>(&block.image.image)) {
            paragraph("*[image: " + markdown_escape(undecoded->reason) + "]*");
            return;
        }
        const std::string name = std::get<Image>(block.image.image).file_name();
        auto link = options.image_links.find({page, block.reading_index});
        std::string target = link != options.image_links.end() ? link->second : name;
        // Angle brackets keep spaces and parentheses in a path from ending the link.
        std::string escaped_target;
        for (char c : target) {
            if (c == '<' || c == '>' || c == '\n') continue;
            escaped_target += c;
        }
        paragraph("![" + markdown_escape(name) + "](<" + escaped_target + ">)");
    }

    void page(const Page& p) {
        out += "<!-- page " + std::to_string(p.number) + " -->\n\n";
        const bool needs_ocr = p.assessment.verdict == Verdict::NeedsOcr;
        if (needs_ocr) {
            std::string note = "> **Page " + std::to_string(p.number) + " needs OCR**: it has no usable text layer";
            if (!p.assessment.reasons.empty()) note += " (" + markdown_escape(p.assessment.reasons.front()) + ")";
            paragraph(note + ".");
        }
        for (const Block& block : p.blocks)
            std::visit(
                [&](const auto& b) {
                    using T = std::decay_t<decltype(b)>;
                    if constexpr (std::is_same_v<T, ImageBlock>) image(b, p.number);
                    else if (needs_ocr) return;  // its text is not to be trusted
                    else if constexpr (std::is_same_v<T, TextBlock>) text(b);
                    else table(b);
                },
                block.content);
    }
};

}  // namespace

// Controls are dropped first so none can hide a line start. The digit check leaves the digits
// alone and escapes only the mark, whether or not a space follows: "12. item" becomes "12\. item".
// Only the first character of the text, or the one right after a newline, counts as a line start.
std::string markdown_escape(std::string_view text) {
    std::u32string in;
    for (char32_t c : to_code_points(text))
        if (!is_control(c)) in += c;
    std::u32string out;
    out.reserve(in.size() + in.size() / 8);
    bool line_start = true;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (line_start) {
            // "1. " and "1) " start an ordered list: escape the mark, not the digits.
            std::size_t end = i;
            while (end < in.size() && in[end] >= '0' && in[end] <= '9') ++end;
            if (end > i && end < in.size() && (in[end] == '.' || in[end] == ')')) {
                out.append(in, i, end - i);
                out += U'\\';
                out += in[end];
                i = end;
                line_start = false;
                continue;
            }
        }
        bool escape = c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']' || c == '<';
        escape = escape || (line_start && (c == '#' || c == '>' || c == '-' || c == '+' || c == '='));
        if (escape) out += U'\\';
        out += c;
        line_start = c == '\n';
    }
    return to_utf8(out);
}

// Trailing newlines are removed until the text ends in at most one, so the last paragraph's blank
// line does not trail. An empty document gives an empty string.
std::string to_markdown(const Document& document, const MarkdownOptions& options) {
    Renderer r{options, analyse(document), {}};
    for (const Page& page : document.pages) r.page(page);
    while (r.out.size() >= 2 && r.out.ends_with("\n\n")) r.out.pop_back();
    return r.out;
}

}  // namespace inkra
