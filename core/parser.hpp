// The only door to the PDF file. Everything that leaves it is one of the
// core's own records; no type of the PDF object reader is visible here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "types.hpp"

namespace inkra {

// Decoding any one stream stops past this many bytes and then counts as a
// failure to decode, so that a tiny Flate bomb cannot exhaust memory.
#ifndef INKRA_MAX_DECODED_STREAM
#define INKRA_MAX_DECODED_STREAM (std::size_t{256} << 20)
#endif
inline constexpr std::size_t kMaxDecodedStream = INKRA_MAX_DECODED_STREAM;

class Pdf {
public:
    // Loads the whole file. An encrypted file opens with `password`, its
    // user or its owner password, or without one when its user password is
    // empty; otherwise the error says whether a password was missing or wrong.
    static Result<Pdf> open(std::string_view path, std::optional<std::string_view> password = std::nullopt);
    // The same over a file's bytes, which the Pdf keeps for as long as it lives.
    static Result<Pdf> from_bytes(std::string bytes, std::optional<std::string_view> password = std::nullopt);

    Pdf(Pdf&&) noexcept;
    Pdf& operator=(Pdf&&) noexcept;
    ~Pdf();

    // One entry per page in number order; empty when the tree cannot be listed.
    std::vector<PageInfo> pages() const;

    // The page's content streams, decoded and joined with a line feed between
    // them so that tokens of adjacent streams never fuse. A stream that
    // cannot be decoded whole gives what could be decoded and is named in
    // `unreadable`; only an unknown page number fails.
    Result<PageContent> page_content(std::uint32_t number) const;

    // Every form XObject reachable from the page's resources, depth-first,
    // each under its qualified name (Fm0, Fm0/Fm1), content decoded.
    Result<std::vector<RawForm>> page_forms(std::uint32_t number) const;

    // The page's own fonts (merged up the page tree, in name order), then the
    // fonts of each of its forms under the form's name.
    Result<std::vector<RawFont>> page_raw_fonts(std::uint32_t number) const;
    // The same, except that a font whose object and resource name `known`
    // accepts comes back `summary_only`: its streams, the costly part, are
    // not decoded again.
    using KnownFont = std::function<bool(std::uint64_t object_id, std::string_view name)>;
    Result<std::vector<RawFont>> page_raw_fonts(std::uint32_t number, const KnownFont& known) const;

    // The image XObjects of the page's own resources; forms are not entered.
    Result<std::vector<RawImage>> page_raw_images(std::uint32_t number) const;

    // The structure tree flattened in document order; empty when untagged.
    RawStructure structure() const;

    // The Info dictionary, the XMP packet and the page label ranges; what
    // cannot be read is left out.
    RawDocumentInfo document_info() const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    explicit Pdf(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The spellings of a password worth trying, the given one first: PDF's
// older handlers hash the password's bytes in PDFDocEncoding, the AES-256
// ones its UTF-8 after SASLprep, and people type it in UTF-8 whatever the file.
std::vector<std::string> password_spellings(std::string_view utf8);

// Filters whose output is a picture codec's input, kept as stored.
bool is_image_codec(std::string_view filter);

// The colour model a colour-space family name stands for.
ImageColorKind classify_color_space(std::string_view name);

}  // namespace inkra
