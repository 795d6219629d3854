/*
 * Drives the core's readers with arbitrary bytes for the fuzz targets and discards every result,
 * so only a crash or a sanitizer report counts. A whole document goes through a memory file that
 * is reopened by path. The other targets hand the bytes straight to a parser. Most then use the
 * same bytes again as one field of a small synthetic font built by simple_font or type0_font, and
 * ask probes that font across a spread of codes.
 */
#include "entries.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cff.hpp"
#include "gsub.hpp"
#include "cmap.hpp"
#include "content.hpp"
#include "document.hpp"
#include "font.hpp"
#include "html.hpp"
#include "json.hpp"
#include "truetype.hpp"
#include "type1.hpp"

namespace inkra::fuzz {

namespace {

// The codes a font is asked about: every one-byte code and a spread of
// two-byte ones.
void ask(const Font& font) {
    // Codes 0 to 255 step by 1. From 256 the step is 251, giving 256, 507, 758 and so on up to
    // 65,516, so 517 codes are asked in all.
    for (std::uint32_t code = 0; code < 0x10000; code += code < 0x100 ? 1 : 251) {
        (void)font.decode(code);
        (void)font.width(code);
        (void)font.ink(code);
    }
}

// A font named F1 of the given subtype, with the widths 500, 600 and 700 listed from first_char
// 32.
RawFont simple_font(std::string subtype) {
    RawFont raw;
    raw.info = {"F1", std::move(subtype), std::string("Font"), std::nullopt};
    raw.widths = {500, 600, 700};
    raw.first_char = 32;
    return raw;
}

// A Type0 font named F1 whose fourth info field is Identity-H, with a single cid_widths entry.
RawFont type0_font() {
    RawFont raw;
    raw.info = {"F1", "Type0", std::string("Font"), std::string("Identity-H")};
    raw.cid_widths = {{1, 200, 500}};
    return raw;
}

}  // namespace

void document(std::string_view bytes) {
    // The pipeline reads files; a memory file keeps the disk out of it.
    const int fd = memfd_create("inkra-fuzz", MFD_CLOEXEC);
    // If no memory file can be made, nothing is run.
    if (fd < 0) return;
    // A short write skips the run, so the pipeline never sees a truncated input.
    if (write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        // The /proc/self/fd path reopens the memory file by name, because Document::open takes a
        // path.
        auto doc = Document::open("/proc/self/fd/" + std::to_string(fd));
        if (doc) {
            (void)doc->text();
            (void)to_html(*doc, HtmlOptions{});
            (void)to_json(*doc);
        }
    }
    close(fd);
}

void content(std::string_view bytes) {
    const std::vector<FontInfo> fonts = {{"F1", "Type1", std::nullopt, std::nullopt},
                                         {"Fm0/F1", "Type0", std::nullopt, std::nullopt}};
    // Fm0 draws the second half of the bytes scaled by 0.5 and moved by 10, 10. Fm0/Fm0 and Fm1
    // are empty forms.
    const std::vector<RawForm> forms = {
        {"Fm0", std::string(bytes.substr(bytes.size() / 2)), {0.5, 0, 0, 0.5, 10, 10}},
        {"Fm0/Fm0", "", kIdentity, 0},
        {"Fm1", "", kIdentity, 0},
        // an annotation's appearance, drawn after the page on its rectangle
        {"annot0", std::string(bytes.substr(0, bytes.size() / 2)), kIdentity, std::nullopt, std::nullopt,
         std::nullopt, Matrix{2, 0, 0, 2, 5, 5}},
    };
    std::vector<RawFont> raw;
    raw.push_back(simple_font("Type1"));
    // The width map holds only the simple Type1 font, although the font list also names a Type0
    // font under Fm0/F1.
    const FontMap widths = FontMap::from_raw(std::move(raw));
    (void)interpret_with_forms(bytes, fonts, forms, widths);
}

void cmap(std::string_view bytes) {
    const CMap map = CMap::parse(bytes);
    // Every one-byte code, then every 97th code from 256 (256, 353, 450 and on) below 0x10000.
    for (std::uint32_t code = 0; code < 0x10000; code += code < 0x100 ? 1 : 97) (void)map.get(code);
    (void)utf16be_to_string(bytes);
    RawFont raw = type0_font();
    raw.to_unicode = std::string(bytes);
    ask(Font::from_raw(raw));
}

void cff(std::string_view bytes) {
    (void)cff::glyph_names(bytes);
    (void)cff::parse_dict(bytes);
    RawFont raw = simple_font("Type1");
    raw.font_file3 = std::string(bytes);
    ask(Font::from_raw(raw));
}

void truetype(std::string_view bytes) {
    (void)truetype::glyph_unicode(bytes);
    for (std::uint16_t glyph = 0; glyph < 64; ++glyph) (void)truetype::glyph_outline(bytes, glyph);
    RawFont raw = type0_font();
    raw.font_file2 = std::string(bytes);
    // A fixed ToUnicode range, codes 0001 to 00ff from U+0627 on, so the embedded program is the
    // only part of the font built from the input.
    raw.to_unicode = "1 beginbfrange <0001> <00ff> <0627> endbfrange";
    ask(Font::from_raw(raw));
}

void type1(std::string_view bytes) {
    (void)type1::builtin_encoding(bytes);
    RawFont raw = simple_font("Type1");
    raw.font_file = std::string(bytes);
    ask(Font::from_raw(raw));
}

void gsub(std::string_view bytes) {
    // Glyphs 1 to 40 named as the Arabic letters, as a subset's cmap would:
    // the substitutions then have something to reach from.
    truetype::GlyphUnicode named;
    // Glyph 1 maps to U+0621 and glyph 40 to U+0621 + 39, which is U+0648.
    for (std::uint16_t glyph = 1; glyph <= 40; ++glyph) named.map[glyph] = U'\u0621' + glyph - 1;
    (void)gsub::reachable_text(bytes, named);
}

}  // namespace inkra::fuzz
