// The Markdown renderer: a finished document as text for retrieval and
// language-model pipelines — headings from the inferred levels, paragraphs,
// pipe tables in reading order, images as links, and a plain note for every
// page that needs OCR in place of its untrustworthy text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace inkra {

struct Document;

struct MarkdownOptions {
    // Where each decoded image is linked to, by page number and the image
    // block's reading index; an image not listed links its file name.
    std::map<std::pair<std::uint32_t, std::size_t>, std::string> image_links;
};

// Never fails; reads the document and leaves it as it was. Text stays in
// logical order, right-to-left included, with no direction marks added.
std::string to_markdown(const Document& document, const MarkdownOptions& options);

// Text made inert: Markdown's inline markup characters and a line's leading
// block markers escaped, control characters dropped.
std::string markdown_escape(std::string_view text);

}  // namespace inkra
