// The pipeline's entry point and the finished, immutable document records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arabic.hpp"
#include "blocks.hpp"
#include "detect.hpp"
#include "error.hpp"
#include "metadata.hpp"
#include "types.hpp"

namespace inkra {

// How to open a document. Room is left for more settings; each defaults to
// what a plain open does.
struct OpenOptions {
    // Tried as the user and as the owner password of an encrypted file.
    std::optional<std::string> password;
    // 1-based numbers of the pages to extract, in any order, repeats allowed;
    // absent: every page. The other pages are never interpreted.
    std::optional<std::vector<std::uint32_t>> pages;
    // How many pages may be worked on at once, on the process's shared
    // workers; absent: as many as there are workers; 1: only on the calling
    // thread. The file itself is always read by the calling thread alone,
    // and the result is the same whatever the number.
    std::optional<unsigned> threads;
};

struct Page {
    std::vector<TextLine> lines;
    Assessment assessment;
    std::vector<Block> blocks;
    double width = 0;
    double height = 0;
    std::uint32_t number = 0;
    bool tagged = false;
    std::uint8_t rotation = 0;  // quarter turns clockwise
    std::optional<std::string> label;  // the page label, when the document has them
    std::vector<FontInfo> fonts;       // the page's and its forms' fonts

    // The page's blocks' texts, empty ones skipped, joined with "\n".
    std::string text() const;
    // The /BaseFont of the font resource `name` without its subset prefix
    // (ABCDEF+); absent for a font the page does not have or that has none.
    std::optional<std::string> font_name(std::string_view name) const;
};

struct Document {
    std::vector<Page> pages;  // the pages extracted, in page order
    std::size_t page_count = 0;  // the file's pages, extracted or not
    Metadata metadata;

    // Fails only when the file cannot be opened. A page that cannot be read,
    // whole or in part, keeps what could be read, and its assessment names
    // what could not.
    static Result<Document> open(std::string_view path, const OpenOptions& options = {});
    // The same over a file's bytes.
    static Result<Document> from_bytes(std::string bytes, const OpenOptions& options = {});

    // Pages not needing OCR, empty texts skipped, joined with a blank line.
    std::string text() const;
    // Mean page confidence; 0.0 without pages.
    double confidence() const;
    std::vector<std::uint32_t> pages_needing_ocr() const;
};

Result<std::string> extract_text(std::string_view path, const OpenOptions& options = {});

}  // namespace inkra
