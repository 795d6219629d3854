/*
 * Builds a CidEncoding from a Type0 font's /Encoding. An embedded CMap stream takes precedence.
 * Identity-H/V or no name keep the default identity kind. Predefined names starting with "Uni"
 * that name a UCS2, UTF16, UTF32 or UTF8 form become Unicode encodings with a built code space.
 * cid and unicode then answer for each code according to the kind chosen at creation.
 */
#include "cid_encoding.hpp"

#include "unicode.hpp"

namespace inkra {

namespace {

// Splits lo and hi big-endian into bytes, so range(2, 0xC280, 0xDFBF) gives lo {C2, 80} and hi
// {DF, BF}.
CodeSpaceRange range(std::uint8_t bytes, std::uint32_t lo, std::uint32_t hi) {
    CodeSpaceRange r;
    r.bytes = bytes;
    for (std::uint8_t i = 0; i < bytes; ++i) {
        const unsigned shift = 8u * (bytes - 1u - i);
        r.lo[i] = static_cast<std::uint8_t>(lo >> shift);
        r.hi[i] = static_cast<std::uint8_t>(hi >> shift);
    }
    return r;
}

// UTF-8 and UTF-16 codes come in several lengths; their code spaces say
// which lead bytes start which.
std::vector<CodeSpaceRange> unicode_code_space(bool utf16, bool utf8, bool utf32) {
    // UTF-16 wins when a name mentions several forms. UCS2 gets an empty list, which means two
    // bytes per code.
    if (utf16) return {range(2, 0x0000, 0xD7FF), range(4, 0xD800DC00, 0xDBFFDFFF), range(2, 0xE000, 0xFFFF)};
    if (utf8)
        return {range(1, 0x00, 0x7F), range(2, 0xC280, 0xDFBF), range(3, 0xE08080, 0xEFBFBF),
                range(4, 0xF0808080, 0xF4BFBFBF)};
    if (utf32) return {range(4, 0x00000000, 0x0010FFFF)};
    return {};
}

bool is_identity(std::string_view name) { return name == "Identity-H" || name == "Identity-V"; }

// The code point of a code read in its form; absent when it is none.
std::optional<char32_t> code_point(std::uint32_t code, bool utf16, bool utf8) {
    std::uint64_t c = code;
    // A four-byte UTF-16 code is a surrogate pair: 0xD83DDE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600.
    if (utf16 && code > 0xFFFF) {
        const std::uint32_t hi = code >> 16, lo = code & 0xFFFF;
        if (hi < 0xD800 || hi > 0xDBFF || lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
        c = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
    } else if (utf8 && code > 0x7F) {
        // Rebuilds the code's bytes without leading zero bytes, so 0xC3A9 becomes C3 A9. The
        // result is accepted only when it decodes to exactly one code point other than U+FFFD.
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            if (code >> shift || !bytes.empty()) bytes.push_back(static_cast<char>(code >> shift));
        const std::u32string cps = to_code_points(bytes);
        if (cps.size() != 1 || cps[0] == U'\uFFFD') return std::nullopt;
        c = cps[0];
    }
    // Rejects UTF-32 and UCS2 codes above U+10FFFF or inside the surrogate block.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(c);
}

}  // namespace

CidEncoding CidEncoding::create(std::optional<std::string_view> name, std::optional<std::string_view> stream) {
    CidEncoding e;
    if (stream) {
        e.kind_ = Kind::Embedded;
        e.cmap_ = CMap::parse(*stream);
        // Codes the embedded CMap does not cover fall back to identity only when it builds on
        // Identity-H/V through usecmap.
        e.identity_base_ = e.cmap_.use_cmap && is_identity(*e.cmap_.use_cmap);
        e.code_space_ = e.cmap_.code_space;
        return e;
    }
    if (!name || is_identity(*name)) return e;
    e.name_ = std::string(*name);
    // UniGB-UCS2-H, UniJIS-UTF16-V, UniKS-UTF8-H and the like: codes are
    // Unicode in the form the name says.
    const bool unicode = e.name_.starts_with("Uni");
    const bool ucs2 = e.name_.find("-UCS2-") != std::string::npos, utf16 = e.name_.find("-UTF16-") != std::string::npos,
               utf32 = e.name_.find("-UTF32-") != std::string::npos, utf8 = e.name_.find("-UTF8-") != std::string::npos;
    // A "Uni" name without a recognized form, or any other name, becomes Unknown, and cid and
    // unicode both answer none for it.
    if (!unicode || !(ucs2 || utf16 || utf32 || utf8)) {
        e.kind_ = Kind::Unknown;
        return e;
    }
    e.kind_ = Kind::Unicode;
    e.form_ = utf16 ? Form::Utf16 : utf8 ? Form::Utf8 : utf32 ? Form::Utf32 : Form::Ucs2;
    e.code_space_ = unicode_code_space(utf16, utf8, utf32);
    return e;
}

std::optional<std::uint32_t> CidEncoding::cid(std::uint32_t code) const {
    switch (kind_) {
    case Kind::Identity: return code;
    case Kind::Embedded:
        if (auto c = cmap_.cid(code)) return c;
        if (identity_base_) return code;
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<std::string> CidEncoding::unicode(std::uint32_t code) const {
    if (kind_ != Kind::Unicode) return std::nullopt;
    auto c = code_point(code, form_ == Form::Utf16, form_ == Form::Utf8);
    // Code point 0 gives no text.
    if (!c || *c == 0) return std::nullopt;
    std::string out;
    append_utf8(out, *c);
    return out;
}

}  // namespace inkra
