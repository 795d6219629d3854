#include "font.hpp"

#include <algorithm>
#include <mutex>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "cff.hpp"
#include "cid_encoding.hpp"
#include "gsub.hpp"
#include "type1.hpp"

namespace inkra {

namespace {

// Widths, in text space units per unit of size, for a font that gives none:
// a proportional font's average letter and its space (Helvetica's and
// Times' lie near these), and every glyph of a monospaced one (Courier).
constexpr double kNominalWidth = 0.5;
constexpr double kNominalSpaceWidth = 0.25;
constexpr double kMonospaceWidth = 0.6;

// Texts here are produced by our own decoders and are valid UTF-8; a stray
// bad byte still reads as U+FFFD rather than going out of bounds.
std::u32string to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        std::uint32_t c = len == 1 ? b : b & (0x7F >> len);
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            ok = ok && (cb & 0xC0) == 0x80;
            c = c << 6 | (cb & 0x3F);
        }
        out.push_back(ok ? static_cast<char32_t>(c) : U'\uFFFD');
        i += ok ? len : 1;
    }
    return out;
}

std::string to_utf8(char32_t c) {
    std::string s;
    append_utf8(s, c);
    return s;
}

// The single character of a text, if it has exactly one.
std::optional<char32_t> single_char(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::u32string u = to_u32(s);
    if (u.size() != 1) return std::nullopt;
    return u[0];
}

std::u32string nfkc(std::u32string_view s) {
    bool ascii = true;
    for (char32_t c : s) ascii = ascii && c < 0x80;
    if (ascii) return std::u32string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::u32string(s);
    icu::UnicodeString in = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()),
                                                          static_cast<int32_t>(s.size()));
    icu::UnicodeString out = n->normalize(in, status);
    if (U_FAILURE(status)) return std::u32string(s);
    std::u32string r(static_cast<std::size_t>(out.countChar32()), U'\0');
    out.toUTF32(reinterpret_cast<UChar32*>(r.data()), static_cast<int32_t>(r.size()), status);
    return r;
}

std::optional<char32_t> nfkc_single(char32_t c) {
    std::u32string n = nfkc(std::u32string_view(&c, 1));
    if (n.size() != 1) return std::nullopt;
    return n[0];
}

bool is_mirrored_bracket(char32_t c) {
    switch (c) {
    case U'(': case U')': case U'<': case U'>': case U'[': case U']': case U'{': case U'}':
    case U'\u00AB': case U'\u00BB': case U'\u2039': case U'\u203A': case U'\uFD3E': case U'\uFD3F':
        return true;
    default: return false;
    }
}

bool is_separator(char32_t c) {
    return c == U',' || c == U'.' || c == U'\u02D9' || c == U'\u060C' || c == U'\u066B' || c == U'\u066C';
}

std::optional<int> digit_value(char32_t c) {
    for (char32_t zero : {U'0', U'\u0660', U'\u06F0'})
        if (c >= zero && c <= zero + 9) return static_cast<int>(c - zero);
    return std::nullopt;
}


bool same_letter(char32_t a, char32_t b) {
    return same_letter_after_nfkc(std::u32string_view(&a, 1), std::u32string_view(&b, 1));
}

bool agree(char32_t t, char32_t c) {
    if (same_letter(t, c) || variant_equivalent(t, c)) return true;
    auto dt = digit_value(t), dc = digit_value(c);
    if (dt && dc && *dt == *dc) return true;
    return (t == U',' && c == U'\u066C') || (t == U'.' && c == U'\u066B') || (t == U'\u066B' && c == U'.') ||
           (t == U'\u066C' && c == U',');
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// A glyph name that is an id, not a name: one or two letters and one to
// three digits (/a49, /g3, /cs12), or a byte in two upper-case hex digits
// (/BC, /C0), that the glyph list and the uni/u conventions cannot read.
bool is_glyph_id_name(std::string_view name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto hex = [&](char c) { return digit(c) || (c >= 'A' && c <= 'F'); };
    std::size_t letters = 0;
    while (letters < name.size() && letter(name[letters])) ++letters;
    const std::size_t digits = name.size() - letters;
    const bool numbered = letters >= 1 && letters <= 2 && digits >= 1 && digits <= 3 &&
                          std::all_of(name.begin() + static_cast<std::ptrdiff_t>(letters), name.end(), digit);
    const bool hex_byte = name.size() == 2 && name[0] >= 'A' && name[0] <= 'F' && hex(name[1]);
    return (numbered || hex_byte) && !glyph_name_to_string(name);
}

// Whether the ToUnicode map disagrees too often with the program's own
// character map to be believed.
bool to_unicode_is_untrustworthy(const CMap& cmap, const truetype::GlyphUnicode& program,
                                 const std::optional<std::vector<std::uint16_t>>& cid_to_gid) {
    std::size_t compared = 0, mismatches = 0, severe = 0;
    auto check = [&](std::uint32_t code, char32_t c) {
        if (is_mirrored_bracket(c)) return;
        auto text = cmap.get(code);
        if (!text) return;
        auto t = single_char(*text);
        if (!t) return;
        ++compared;
        if (agree(*t, c)) return;
        ++mismatches;
        auto letter = arabic_letter(c);
        if (!letter) return;
        auto t_letter = arabic_letter(*t);
        if (is_white_space(*t) || (t_letter && *t_letter != *letter)) ++severe;
    };
    if (!cid_to_gid) {
        for (const auto& [glyph, c] : program) check(glyph, c);
    } else {
        for (std::size_t i = 0; i < cid_to_gid->size(); ++i)
            if (auto c = program.get((*cid_to_gid)[i])) check(static_cast<std::uint32_t>(i), *c);
    }
    return compared >= 8 && (static_cast<double>(mismatches) > static_cast<double>(compared) * 0.3333333333333333 ||
                             severe >= 3);
}

// Letters and digits: what a glyph draws one of, marks and spaces aside.
std::size_t letters_in(std::u32string_view text) {
    std::size_t n = 0;
    for (char32_t c : text)
        if (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) ++n;
    return n;
}

// A ToUnicode entry that carries this many letters more than its glyph
// draws holds a run of text, not a ligature or a letter with its marks...
constexpr std::size_t kOverloadedBy = 2;
// ...and with this many more it can be nothing else, even with no silenced
// glyph beside it.
constexpr std::size_t kRunBy = 3;

// The character the program draws for a code, through the CID-to-glyph map
// when there is one and the identity otherwise.
std::optional<char32_t> drawn_by(const truetype::GlyphUnicode& program,
                                 const std::optional<std::vector<std::uint16_t>>& cid_to_gid, std::uint32_t code) {
    if (!cid_to_gid) return code <= 0xFFFF ? program.get(static_cast<std::uint16_t>(code)) : std::nullopt;
    return code < cid_to_gid->size() ? program.get((*cid_to_gid)[code]) : std::nullopt;
}

// How a map hangs letters on glyphs: whether it hangs whole runs of text on
// single glyphs (and nothing on the others), as some producers' subsetters
// write it: an entry that carries several letters more than its glyph
// draws, beside entries that give nothing for glyphs that draw letters;
// and whether any entry carries a letter more than its glyph draws.
struct MapCarrying {
    bool runs = false;
    bool extra_letters = false;
};

MapCarrying to_unicode_carrying(const CMap& cmap, const truetype::GlyphUnicode& program,
                                const std::optional<std::vector<std::uint16_t>>& cid_to_gid) {
    MapCarrying out;
    std::size_t overloaded = 0, silenced = 0, most_extra = 0;
    auto check = [&](std::uint32_t code, char32_t c) {
        const std::size_t drawn = letters_in(nfkc(std::u32string_view(&c, 1)));
        if (drawn == 0) return;  // a mark, a space, punctuation: nothing to carry or lose
        auto text = cmap.get(code);
        if (!text) return;
        if (text->empty()) {
            ++silenced;
            return;
        }
        const std::size_t carried = letters_in(to_u32(*text));
        if (carried > drawn) out.extra_letters = true;
        if (carried < drawn + kOverloadedBy) return;
        ++overloaded;
        most_extra = std::max(most_extra, carried - drawn);
    };
    if (!cid_to_gid) {
        for (const auto& [glyph, c] : program) check(glyph, c);
    } else {
        for (std::size_t i = 0; i < cid_to_gid->size(); ++i)
            if (auto c = program.get((*cid_to_gid)[i])) check(static_cast<std::uint32_t>(i), *c);
    }
    out.runs = overloaded > 0 && (silenced > 0 || most_extra >= kRunBy);
    if (out.runs) return out;
    // Producers hang a cluster's text on a contextual or ligature glyph the
    // program's cmap does not name: several letters there carry extra too.
    for (const auto& [code, text] : cmap.chars) {
        const std::optional<char32_t> drawn = drawn_by(program, cid_to_gid, code);
        if (!drawn && letters_in(to_u32(text)) >= 2) out.extra_letters = true;
    }
    // A word break inside one glyph's text: no glyph draws two words (the
    // few ligatures that spell a phrase are mapped to it by the program).
    for (const auto& [code, text] : cmap.chars) {
        const std::u32string t = to_u32(text);
        bool letter_before = false, gap = false, spans = false;
        for (char32_t c : t) {
            const bool letter = letters_in(std::u32string_view(&c, 1)) > 0;
            if (letter && gap && letter_before) spans = true;
            if (letter) letter_before = true, gap = false;
            else if (is_white_space(c) && letter_before) gap = true;
        }
        if (!spans) continue;
        const std::optional<char32_t> drawn = drawn_by(program, cid_to_gid, code);
        if (!drawn || letters_in(nfkc(std::u32string_view(&*drawn, 1))) + kRunBy <= letters_in(t)) {
            out.runs = true;
            return out;
        }
    }
    return out;
}

}  // namespace

std::optional<char32_t> arabic_letter(char32_t c) {
    auto n = nfkc_single(c);
    if (n && ((*n >= 0x0621 && *n <= 0x063A) || (*n >= 0x0641 && *n <= 0x064A))) return n;
    return std::nullopt;
}

std::optional<int> variant_group(char32_t c) {
    auto n = nfkc_single(c);
    if (!n) return std::nullopt;
    switch (*n) {
    case 0x0643: case 0x06A9: return 0;
    case 0x0647: case 0x06BE: case 0x06C1: case 0x06D5: return 1;
    case 0x0649: case 0x064A: case 0x06CC: return 2;
    default: return std::nullopt;
    }
}

bool variant_equivalent(char32_t a, char32_t b) {
    auto ga = variant_group(a);
    return ga && ga == variant_group(b);
}

bool same_letter_after_nfkc(std::u32string_view a, std::u32string_view b) {
    return a == b || nfkc(a) == nfkc(b);
}

Font Font::from_raw(const RawFont& raw) {
    Font f;
    f.name_ = raw.info.name;
    f.base_font_ = raw.info.base_font.value_or(std::string());
    // A subset's name carries a six-letter tag: "ABCDEF+Amiri-Regular".
    std::string_view family = raw.info.base_font ? std::string_view(*raw.info.base_font) : std::string_view(f.name_);
    if (family.size() > 7 && family[6] == '+' &&
        std::all_of(family.begin(), family.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        family.remove_prefix(7);
    f.family_ = std::string(family);
    f.is_type0_ = raw.info.subtype == "Type0";
    if (raw.to_unicode) f.cmap_ = CMap::parse(*raw.to_unicode);
    if (!f.is_type0_) {
        f.encoding_ = Encoding::create(raw.base_encoding, raw.differences);
        // A standard font the PDF leaves unembedded and unencoded (or only
        // differenced) uses the encoding built into it.
        const bool embedded = raw.font_file || raw.font_file2 || raw.font_file3;
        if (!raw.base_encoding && !embedded) f.encoding_.base = standard_font_encoding(raw.info.base_font.value_or(""));
        if (raw.font_file3) f.cff_names_ = cff::glyph_names(*raw.font_file3);
        if (raw.font_file) f.builtin_encoding_ = type1::builtin_encoding(*raw.font_file);
        // Ids for most glyph names are the font's naming style, not a slip.
        const auto ids = std::count_if(raw.differences.begin(), raw.differences.end(),
                                       [](const auto& d) { return is_glyph_id_name(d.second); });
        f.names_are_ids_ = ids > 0 && 2 * static_cast<std::size_t>(ids) >= raw.differences.size();
    }

    // A ToUnicode map that sends the font's decimal separator to the comma
    // (or the like) is corrected by the glyph's own name.
    for (std::uint32_t code = 0; code < 256; ++code) {
        auto text = f.cmap_.get(code);
        if (!text) continue;
        auto t = single_char(*text);
        if (!t || !is_separator(*t)) continue;
        // Only the glyph's own name can correct the map: a base encoding
        // names codes, not the glyphs a font put there.
        auto own = f.encoding_.difference_text(code);
        if (!own) {
            if (auto it = f.cff_names_.find(code); it != f.cff_names_.end()) own = glyph_name_to_string(it->second);
        }
        if (!own) continue;
        auto e = single_char(*own);
        if (e && is_separator(*e) && *e != *t) f.separator_overrides_.emplace(code, to_utf8(*e));
    }

    if (raw.font_file2 && f.is_type0_) {
        f.truetype_map_ = truetype::glyph_unicode(*raw.font_file2);
        f.joining_strokes_ = truetype::joining_strokes(*raw.font_file2);
        f.ink_ = truetype::ink_spans(*raw.font_file2);
    }
    if (raw.font_file2 && !f.is_type0_) f.program_names_ = truetype::code_glyph_names(*raw.font_file2);
    if (raw.cid_to_gid_map) {
        const std::string& m = *raw.cid_to_gid_map;
        std::vector<std::uint16_t> gids(m.size() / 2);
        for (std::size_t i = 0; i < gids.size(); ++i)
            gids[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(m[2 * i]) << 8 | static_cast<unsigned char>(m[2 * i + 1]));
        f.cid_to_gid_ = std::move(gids);
    }
    if (f.is_type0_) f.cid_encoding_ = CidEncoding::create(raw.info.encoding, raw.encoding_cmap);
    // The checks pair each code with its glyph through the identity of code
    // and CID: other encodings are not judged.
    const bool identity = f.cid_encoding_.kind() == CidEncoding::Kind::Identity;
    if (identity && !f.cmap_.empty() && !f.truetype_map_.empty()) {
        f.to_unicode_untrustworthy_ = to_unicode_is_untrustworthy(f.cmap_, f.truetype_map_, f.cid_to_gid_);
        const MapCarrying carrying = to_unicode_carrying(f.cmap_, f.truetype_map_, f.cid_to_gid_);
        f.to_unicode_carries_runs_ = carrying.runs;
        f.to_unicode_silences_nothing_ = !carrying.extra_letters;
    }
    if (raw.font_file2 && !f.truetype_map_.empty()) {
        if (auto gsub = truetype::table(*raw.font_file2, "GSUB")) {
            f.gsub_ = std::string(*gsub);
            f.substituted_ = std::make_unique<Substituted>();
        }
    }

    f.first_char_ = raw.first_char;
    f.widths_ = raw.widths;
    f.missing_width_ = raw.missing_width;
    f.font_matrix_ = raw.font_matrix;
    f.default_width_ = raw.default_width;
    f.cid_widths_ = raw.cid_widths;
    f.cid_widths_ordered_ = true;
    for (std::size_t i = 0; f.cid_widths_ordered_ && i < f.cid_widths_.size(); ++i)
        f.cid_widths_ordered_ = f.cid_widths_[i].first <= f.cid_widths_[i].last &&
                                (i == 0 || f.cid_widths_[i - 1].last < f.cid_widths_[i].first);
    return f;
}

std::optional<std::uint16_t> Font::glyph_of(std::uint32_t code) const {
    const auto cid = cid_encoding_.cid(code);
    if (!cid || *cid > 0xFFFF) return std::nullopt;
    if (!cid_to_gid_) return static_cast<std::uint16_t>(*cid);
    if (*cid >= cid_to_gid_->size() || (*cid_to_gid_)[*cid] == 0) return std::nullopt;
    return (*cid_to_gid_)[*cid];
}

bool Font::map_names_a_sharer(std::uint32_t code, std::uint16_t glyph) const {
    const auto text = cmap_.get(code);
    const auto c = text ? single_char(*text) : std::nullopt;
    return c && *c != truetype_map_.get(glyph) && truetype_map_.draws(glyph, *c);
}

InkSpan Font::ink(std::uint32_t code) const {
    if (ink_.empty()) return {};
    const auto glyph = glyph_of(code);
    return glyph && *glyph < ink_.size() ? ink_[*glyph] : InkSpan{};
}

bool Font::draws_mirror_of(std::uint32_t code, char32_t c) const {
    const auto mirror = static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c)));
    if (mirror == c) return false;
    if (!truetype_map_.empty()) {
        const auto glyph = glyph_of(code);
        return glyph && truetype_map_.draws(*glyph, mirror) && !truetype_map_.draws(*glyph, c);
    }
    const auto name = cff_names_.find(code);
    return name != cff_names_.end() && glyph_name_to_string(name->second) == to_utf8(mirror);
}

std::optional<std::string> Font::doubt() const {
    if (to_unicode_carries_runs_) return "hangs whole runs of text on single glyphs of its ToUnicode map";
    if (cid_encoding_.kind() == CidEncoding::Kind::Unknown && cmap_.empty())
        return "encodes its text with the predefined CMap /" + cid_encoding_.name() + ", whose data inkra does not carry";
    return std::nullopt;
}

const std::vector<CodeSpaceRange>& Font::code_space() const { return cid_encoding_.code_space(); }

// The answer of a distrusted ToUnicode map: the program's character, unless
// the map only chose a regional variant of the same letter (or spelled a
// ligature letter by letter).
std::string Font::untrusted_answer(std::uint32_t code, char32_t c) const {
    auto text = cmap_.get(code);
    if (!text) return to_utf8(c);
    std::u32string t = to_u32(*text);
    if (t.size() == 1) {
        bool keep = !same_letter(t[0], c) && variant_equivalent(t[0], c);
        return keep ? *text : to_utf8(c);
    }
    std::u32string nt = nfkc(t), nc = nfkc(std::u32string_view(&c, 1));
    if (nc.size() < 2 || nc.size() != nt.size()) return to_utf8(c);
    for (std::size_t i = 0; i < nc.size(); ++i) {
        bool fits = nt[i] == nc[i] || (!same_letter(nt[i], nc[i]) && variant_equivalent(nt[i], nc[i]));
        if (!fits) return to_utf8(c);
    }
    return *text;
}

namespace {

// Printable codes, read as Latin-1: what the code of a glyph with a made-up
// name most likely stands for (Type 3 and converted bitmap fonts name their
// glyphs /a49, /g3, /BC, yet keep the character codes of the text).
std::optional<std::string> code_as_character(std::uint32_t code) {
    if (code < 0x20 || (code >= 0x7F && code < 0xA1) || code > 0xFF) return std::nullopt;
    return to_utf8(static_cast<char32_t>(code));
}

}  // namespace

std::optional<std::string> Font::decode(std::uint32_t code, const RunLessons* lessons) const {
    if (auto it = separator_overrides_.find(code); it != separator_overrides_.end()) return it->second;
    const auto glyph = truetype_map_.empty() && joining_strokes_.empty() ? std::nullopt : glyph_of(code);
    const auto program_char = glyph ? truetype_map_.get(*glyph) : std::nullopt;
    if (program_char) {
        // Producers map the kashidas they stretch words with to the letter
        // they stretch; unless the map names another character the font
        // draws with the same glyph.
        if (*program_char == U'\u0640' && !map_names_a_sharer(code, *glyph)) return to_utf8(U'\u0640');
        if (to_unicode_carries_runs_) return to_utf8(*program_char);
        if (to_unicode_untrustworthy_ && !is_mirrored_bracket(*program_char))
            return untrusted_answer(code, *program_char);
    }
    if (to_unicode_carries_runs_) {
        if (const std::string* text = lessons ? lessons->find(code) : nullptr) return *text;
        return run_font_answer(code, glyph);
    }
    // A map entry of noncharacters (U+FFFF and its kind) or of U+FFFD names
    // no text: producers write it for glyphs they could not map (cairo does
    // for Amiri's contextual forms). Look further; a glyph nothing else
    // names stays unresolved, so the verdict counts it.
    if (auto text = cmap_.get(code); text && !names_no_text(*text) && !silences_letter(*text, program_char))
        return text;
    if (auto text = cid_encoding_.unicode(code)) return text;
    if (auto text = encoding_.decode(code)) return text;
    if (auto it = cff_names_.find(code); it != cff_names_.end()) {
        if (auto text = glyph_name_to_string(it->second)) return text;
    }
    if (auto text = builtin_encoding_.decode(code)) return text;
    if (auto it = program_names_.find(code); it != program_names_.end()) {
        if (auto text = glyph_name_to_string(it->second)) return text;
    }
    if (names_are_ids_ && !is_type0_) {
        if (auto text = code_as_character(code)) return text;
    }
    if (program_char) return to_utf8(*program_char);
    if (glyph) {
        if (const std::string* text = substituted_text(*glyph)) return *text;
        if (std::binary_search(joining_strokes_.begin(), joining_strokes_.end(), *glyph)) return to_utf8(U'\u0640');
    }
    return std::nullopt;
}

// An empty entry for a glyph the program draws as a letter, in a map judged
// to carry no letter on a glyph that does not draw it: the letter
// rode on a glyph of another font, whose map carries whole runs and is
// not read, so the program's letter stands. Where this map carries extra
// letters itself, the empty entry is their glyph's and stays empty.
bool Font::silences_letter(std::string_view text, std::optional<char32_t> program_char) const {
    return text.empty() && program_char && to_unicode_silences_nothing_ &&
           letters_in(std::u32string_view(&*program_char, 1)) > 0;
}

// A run-carrying map is believed only where it names one character: its
// empty entries and its runs say nothing about their glyphs. What the
// program's cmap cannot name, its substitutions may.
std::optional<std::string> Font::run_font_answer(std::uint32_t code, std::optional<std::uint16_t> glyph) const {
    if (glyph) {
        if (const std::string* text = substituted_text(*glyph)) return *text;
    }
    auto text = cmap_.get(code);
    if (text && single_char(*text)) return text;
    return std::nullopt;
}

const std::string* Font::substituted_text(std::uint16_t glyph) const {
    if (!substituted_) return nullptr;
    std::call_once(substituted_->once, [&] { substituted_->text = gsub::reachable_text(gsub_, truetype_map_); });
    auto it = substituted_->text.find(glyph);
    return it == substituted_->text.end() ? nullptr : &it->second;
}

double Font::width(std::uint32_t code) const {
    if (is_type0_) {
        const auto cid = cid_encoding_.cid(code);
        if (!cid) return default_width_ / 1000.0;
        code = *cid;
        // Producers write /W in ascending, disjoint ranges: search those;
        // anything else keeps the first-match rule.
        if (cid_widths_ordered_) {
            auto it = std::partition_point(cid_widths_.begin(), cid_widths_.end(),
                                           [&](const CidWidth& w) { return w.last < code; });
            if (it != cid_widths_.end() && it->first <= code) return it->width / 1000.0;
            return default_width_ / 1000.0;
        }
        for (const auto& w : cid_widths_)
            if (code >= w.first && code <= w.last) return w.width / 1000.0;
        return default_width_ / 1000.0;
    }
    // Type 3 glyph space is whatever the font matrix makes it; every other
    // simple font measures in thousandths of text space.
    const double scale = font_matrix_ ? (*font_matrix_)[0] : 0.001;
    if (code >= first_char_ && code - first_char_ < widths_.size()) return widths_[code - first_char_] * scale;
    if (widths_.empty() && missing_width_ == 0 && !font_matrix_) return nominal_width(code);
    return missing_width_ * scale;
}

// A simple font that gives no widths at all (a standard font named, not
// embedded, as old and hand-made files do) would paint every glyph at one
// point, its words and their spaces in one heap. Its metrics are not at
// hand, but typical ones keep the glyphs apart and the spaces between words.
double Font::nominal_width(std::uint32_t code) const {
    if (base_font_.find("Courier") != std::string::npos) return kMonospaceWidth;
    return code == ' ' ? kNominalSpaceWidth : kNominalWidth;
}

FontMap FontMap::from_raw(std::vector<RawFont> fonts) {
    FontMap m;
    for (const auto& raw : fonts) m.fonts_.insert_or_assign(raw.info.name, std::make_shared<const Font>(Font::from_raw(raw)));
    return m;
}

FontMap FontMap::from_fonts(std::vector<std::pair<std::string, std::shared_ptr<const Font>>> fonts) {
    FontMap m;
    for (auto& [name, font] : fonts)
        if (font) m.fonts_.insert_or_assign(std::move(name), std::move(font));
    return m;
}

const Font* FontMap::find(std::string_view font) const {
    auto it = fonts_.find(font);
    return it == fonts_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const Font> FontMap::share(std::string_view font) const {
    auto it = fonts_.find(font);
    return it == fonts_.end() ? nullptr : it->second;
}

std::optional<std::string> FontMap::decode(std::string_view font, std::uint32_t code) const {
    const Font* f = find(font);
    if (!f) return std::nullopt;
    if (lessons_.empty()) return f->decode(code);
    auto it = lessons_.find(font);
    return f->decode(code, it == lessons_.end() ? nullptr : it->second.get());
}

void FontMap::teach(std::string_view font, std::shared_ptr<const RunLessons> lessons) {
    lessons_.insert_or_assign(std::string(font), std::move(lessons));
}

double FontMap::width(std::string_view font, std::uint32_t code) const {
    const Font* f = find(font);
    return f ? f->width(code) : 0.5;
}

std::vector<const Font*> FontMap::fonts() const {
    std::vector<const Font*> out;
    out.reserve(fonts_.size());
    for (const auto& [name, f] : fonts_) out.push_back(f.get());
    return out;
}

}  // namespace inkra
