/*
 * Parses a CMap stream by tokenizing it and then scanning for begin and end sections: code space
 * ranges, CID ranges and chars, bfchar and bfrange text mappings, and a usecmap name. Each section
 * reader skips tokens that do not fit its pattern instead of failing, so a damaged stream still
 * yields its intact entries. CMap::cid and CMap::get then look codes up in the collected tables.
 * utf16be_to_string and names_no_text help callers convert and judge destination text.
 */
#include "cmap.hpp"

#include "encoding.hpp"
#include "types.hpp"
#include "unicode.hpp"

namespace inkra {

namespace {

// Real CMaps declare a handful of code space ranges; more is hostile.
constexpr std::size_t kMaxCodeSpaceRanges = 256;

// Only hex strings, array brackets and words become tokens. Comments, literal strings, dictionary
// closers and stray parentheses are dropped during tokenizing.
struct Token {
    enum class Kind : std::uint8_t { Hex, ArrayStart, ArrayEnd, Word };
    Kind kind;
    std::string text;  // bytes of a hex string, or the word
    // Hex strings: how many digits were written, and their value when at
    // most eight were (a short string is read as a number, not as bytes).
    std::uint32_t digits = 0;
    std::uint32_t value = 0;
};

bool is_white(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool ends_word(unsigned char c) {
    return is_white(c) || c == '%' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']';
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A literal string is skipped with its nesting and backslash escapes counted, so (a(b)c) vanishes
// whole. A word runs to the next white space or delimiter, so /Identity-H stays one word with its
// slash, which the usecmap case of CMap::parse needs.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '(') {
            int depth = 1;
            ++i;
            while (i < n && depth > 0) {
                if (s[i] == '\\') i += 2;
                else {
                    if (s[i] == '(') ++depth;
                    else if (s[i] == ')') --depth;
                    ++i;
                }
            }
        } else if (is_white(c)) {
            ++i;
        } else if (c == '<' && i + 1 < n && s[i + 1] == '<') {
            out.push_back({Token::Kind::Word, "<<"});
            i += 2;
        } else if (c == '<') {
            ++i;
            std::string bytes;
            int high = -1;
            std::uint32_t digits = 0, value = 0;
            while (i < n && s[i] != '>') {
                int v = hex_value(static_cast<unsigned char>(s[i++]));
                // Non-hex characters inside the brackets, such as white space, are skipped.
                if (v < 0) continue;
                ++digits;
                value = value << 4 | static_cast<std::uint32_t>(v);
                if (high < 0) high = v;
                else bytes.push_back(static_cast<char>(high << 4 | v)), high = -1;
            }
            // An odd digit count pads the last byte with a zero nibble, so <123> gives bytes 12
            // 30, digits 3 and value 0x123.
            if (high >= 0) bytes.push_back(static_cast<char>(high << 4));
            if (i < n) ++i;  // the closing '>'
            // value is kept only up to eight digits, because more would overflow 32 bits.
            out.push_back({Token::Kind::Hex, std::move(bytes), digits, digits <= 8 ? value : 0});
        } else if (c == '>') {
            // A lone ">" or a dictionary-closing ">>" produces no token.
            i += (i + 1 < n && s[i + 1] == '>') ? 2 : 1;
        } else if (c == '[') {
            out.push_back({Token::Kind::ArrayStart, {}});
            ++i;
        } else if (c == ']') {
            out.push_back({Token::Kind::ArrayEnd, {}});
            ++i;
        } else if (c == ')') {
            ++i;
        } else {
            std::size_t start = i;
            while (i < n && !ends_word(static_cast<unsigned char>(s[i]))) ++i;
            out.push_back({Token::Kind::Word, utf8_lossy(s.substr(start, i - start))});
        }
    }
    return out;
}

// Big-endian value of at most the first four bytes. Bytes after the fourth are ignored, and an
// empty string gives 0.
std::uint32_t code_value(std::string_view bytes) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[i]);
    return v;
}

// Some producers drop leading zeros from a destination too (<20> for
// U+0020, <627> for U+0627): fewer than four digits cannot be UTF-16, so
// they are read as one code unit.
std::string dest_text(const Token& t) {
    if (t.digits > 0 && t.digits < 4) {
        const auto unit = static_cast<std::uint16_t>(t.value);
        return utf16_to_string(std::span<const std::uint16_t>(&unit, 1));
    }
    // Four or more digits are taken as UTF-16BE bytes.
    return utf16be_to_string(t.text);
}

// Accepts only plain decimal words of up to ten digits whose value fits in 32 bits. Signs, names
// and hex strings give none.
std::optional<std::uint32_t> word_number(const Token& t) {
    if (t.kind != Token::Kind::Word || t.text.empty() || t.text.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t.text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

bool is_word(const Token& t, std::string_view w) { return t.kind == Token::Kind::Word && t.text == w; }

// The index of the closing word, or the end of the tokens.
std::size_t section_end(const std::vector<Token>& t, std::size_t from, std::string_view closing) {
    while (from < t.size() && !is_word(t[from], closing)) ++from;
    return from;
}

// Takes hex pairs of source code and destination. A stray token is skipped one at a time so the
// pairing can line up again. A repeated code keeps its last destination.
void read_bfchar(const std::vector<Token>& t, std::size_t i, std::size_t end, CMap& map) {
    while (i < end) {
        if (t[i].kind == Token::Kind::Hex && i + 1 < end && t[i + 1].kind == Token::Kind::Hex) {
            map.chars.insert_or_assign(code_value(t[i].text), dest_text(t[i + 1]));
            i += 2;
        } else {
            ++i;
        }
    }
}

// A range is two hex codes followed either by one hex destination, whose last character CMap::get
// raises for each code, or by an array of destinations, one per code. When neither follows, the
// two codes are dropped and scanning resumes at the third token.
void read_bfrange(const std::vector<Token>& t, std::size_t i, std::size_t end, CMap& map) {
    while (i < end) {
        if (!(t[i].kind == Token::Kind::Hex && i + 1 < end && t[i + 1].kind == Token::Kind::Hex)) {
            ++i;
            continue;
        }
        std::uint32_t lo = code_value(t[i].text), hi = code_value(t[i + 1].text);
        std::size_t k = i + 2;
        if (k < end && t[k].kind == Token::Kind::Hex) {
            map.ranges.push_back({lo, hi, dest_text(t[k])});
            i = k + 1;
        } else if (k < end && t[k].kind == Token::Kind::ArrayStart) {
            std::vector<std::string> texts;
            ++k;
            while (k < end && t[k].kind != Token::Kind::ArrayEnd) {
                if (t[k].kind == Token::Kind::Hex) texts.push_back(dest_text(t[k]));
                ++k;
            }
            map.ranges.push_back({lo, hi, std::move(texts)});
            // An array with no closing bracket consumes everything up to end.
            i = k < end ? k + 1 : k;
        } else {
            i = k;
        }
    }
}

// Accepts adjacent hex pairs of equal length, 1 to 4 bytes, up to kMaxCodeSpaceRanges. A rejected
// pair advances by one token so a misaligned list can realign. An accepted pair also skips its hi
// token through the extra ++i.
void read_codespace(const std::vector<Token>& t, std::size_t i, std::size_t end, CMap& map) {
    for (; i + 1 < end; ++i) {
        const Token& lo = t[i];
        const Token& hi = t[i + 1];
        if (lo.kind != Token::Kind::Hex || hi.kind != Token::Kind::Hex) continue;
        if (lo.text.empty() || lo.text.size() > 4 || lo.text.size() != hi.text.size() ||
            map.code_space.size() >= kMaxCodeSpaceRanges)
            continue;
        CodeSpaceRange r;
        r.bytes = static_cast<std::uint8_t>(lo.text.size());
        for (std::size_t b = 0; b < lo.text.size(); ++b) {
            r.lo[b] = static_cast<std::uint8_t>(lo.text[b]);
            r.hi[b] = static_cast<std::uint8_t>(hi.text[b]);
        }
        map.code_space.push_back(r);
        ++i;
    }
}

// cidrange: <lo> <hi> cid; cidchar: <code> cid.
void read_cids(const std::vector<Token>& t, std::size_t i, std::size_t end, bool ranges, CMap& map) {
    // Each entry ends in a decimal CID word, and a misshapen entry moves ahead one token. A range
    // with lo above hi is dropped. Example: <20> <7e> 1 maps 0x20 to CID 1 and 0x7e to CID 95.
    const std::size_t width = ranges ? 3 : 2;
    while (i + width <= end) {
        const bool hexes = t[i].kind == Token::Kind::Hex && (!ranges || t[i + 1].kind == Token::Kind::Hex);
        auto cid = word_number(t[i + width - 1]);
        if (!hexes || !cid) {
            ++i;
            continue;
        }
        const std::uint32_t lo = code_value(t[i].text), hi = ranges ? code_value(t[i + 1].text) : lo;
        if (lo <= hi) map.cids.push_back({lo, hi, *cid});
        i += width;
    }
}

// Raises the last character of a base text by `by`; unchanged when the
// result would not be a Unicode scalar value.
std::string advance_last(const std::string& base, std::uint32_t by) {
    // Decodes the last UTF-8 sequence: a multibyte lead keeps its low 7 - len bits (mask 0x1F for
    // two bytes), then each continuation byte adds six bits. Base "A" raised by 2 gives "C".
    if (base.empty() || by == 0) return base;
    std::size_t start = base.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(base[start]) & 0xC0) == 0x80) --start;
    std::uint32_t c = 0;
    auto lead = static_cast<unsigned char>(base[start]);
    std::size_t len = base.size() - start;
    if (len == 1) c = lead;
    else c = lead & (0xFF >> (len + 1));
    for (std::size_t i = start + 1; i < base.size(); ++i) c = c << 6 | (static_cast<unsigned char>(base[i]) & 0x3F);
    std::uint64_t raised = std::uint64_t{c} + by;
    if (raised > 0x10FFFF || !is_scalar(static_cast<std::uint32_t>(raised))) return base;
    std::string out = base.substr(0, start);
    append_utf8(out, static_cast<char32_t>(raised));
    return out;
}

}  // namespace

// Pairs bytes big-endian into UTF-16 units; an odd trailing byte is dropped.
std::string utf16be_to_string(std::string_view bytes) {
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1])));
    return utf16_to_string(units);
}

CMap CMap::parse(std::string_view bytes) {
    CMap map;
    const std::vector<Token> t = tokenize(bytes);
    std::size_t i = 0;
    while (i < t.size()) {
        if (is_word(t[i], "begincodespacerange")) {
            std::size_t end = section_end(t, i + 1, "endcodespacerange");
            read_codespace(t, i + 1, end, map);
            // When the closing word is missing, end is t.size(), so i = end + 1 ends the scan.
            i = end + 1;
        } else if (is_word(t[i], "begincidrange") || is_word(t[i], "begincidchar")) {
            const bool ranges = is_word(t[i], "begincidrange");
            std::size_t end = section_end(t, i + 1, ranges ? "endcidrange" : "endcidchar");
            read_cids(t, i + 1, end, ranges, map);
            i = end + 1;
        } else if (is_word(t[i], "usecmap") && i > 0 && t[i - 1].kind == Token::Kind::Word &&
                   t[i - 1].text.starts_with('/')) {
            map.use_cmap = t[i - 1].text.substr(1);
            ++i;
        } else if (is_word(t[i], "beginbfchar")) {
            std::size_t end = section_end(t, i + 1, "endbfchar");
            read_bfchar(t, i + 1, end, map);
            i = end + 1;
        } else if (is_word(t[i], "beginbfrange")) {
            std::size_t end = section_end(t, i + 1, "endbfrange");
            read_bfrange(t, i + 1, end, map);
            i = end + 1;
        } else {
            ++i;
        }
    }
    return map;
}

// Ranges are tried in file order, and the first one holding the code wins, even over a later,
// narrower range. An offset sum past 32 bits gives none.
std::optional<std::uint32_t> CMap::cid(std::uint32_t code) const {
    for (const CidRange& r : cids) {
        if (code < r.lo || code > r.hi) continue;
        const std::uint64_t c = std::uint64_t{r.cid} + (code - r.lo);
        if (c > 0xFFFFFFFFull) return std::nullopt;
        return static_cast<std::uint32_t>(c);
    }
    return std::nullopt;
}

// bfchar entries win over ranges. A string range raises its base by the code's distance from lo.
// An array range whose list is too short for the code falls through to later ranges.
std::optional<std::string> CMap::get(std::uint32_t code) const {
    if (auto it = chars.find(code); it != chars.end()) return it->second;
    for (const BfRange& r : ranges) {
        if (code < r.lo || code > r.hi) continue;
        if (const auto* base = std::get_if<std::string>(&r.dest)) return advance_last(*base, code - r.lo);
        const auto& list = std::get<std::vector<std::string>>(r.dest);
        if (code - r.lo < list.size()) return list[code - r.lo];
    }
    return std::nullopt;
}

// True only for nonempty text made entirely of noncharacters (U+FDD0 to U+FDEF, or any code point
// ending in FFFE or FFFF) and U+FFFD. Empty text, or text with any other character, returns false.
bool names_no_text(std::string_view text) {
    if (text.empty()) return false;
    for (char32_t c : to_code_points(text))
        if (!((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c == 0xFFFD)) return false;
    return true;
}

}  // namespace inkra
