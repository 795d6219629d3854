/*
 * Reads a bare CFF font program far enough to map each one-byte character code to a glyph name.
 * glyph_names walks the header and then the Name, Top DICT and String INDEXes in order, since each
 * starts where the previous one ends. It parses the first Top DICT with parse_dict and reads the
 * CharStrings INDEX only to learn the glyph count. read_charset turns that count into one string
 * id per glyph, read_encoding pairs codes with glyphs, and sid_to_name resolves each glyph's
 * string id through the 391 standard strings or the font's String INDEX. A failed structural step
 * returns an empty map, while a name that cannot be resolved only drops its own code.
 */
#include "cff.hpp"

#include <array>

#include "types.hpp"

namespace inkra::cff {

namespace {

// String ids 0 to 390 index this table directly. Ids from 391 up name the font's own String INDEX
// entries, id 391 being entry 0 there (see sid_to_name).
constexpr std::array<std::string_view, 391> kStandardStrings{
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E",
    "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde",
    "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section", "currency",
    "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl",
    "endash", "dagger", "daggerdbl", "periodcentered", "paragraph", "bullet", "quotesinglbase",
    "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand", "questiondown",
    "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring",
    "cedilla", "hungarumlaut", "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash",
    "Oslash", "OE", "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls",
    "onesuperior", "logicalnot", "mu", "trademark", "Eth", "onehalf", "plusminus", "Thorn",
    "onequarter", "divide", "brokenbar", "degree", "thorn", "threequarters", "twosuperior",
    "registered", "minus", "eth", "multiply", "threesuperior", "copyright", "Aacute",
    "Acircumflex", "Adieresis", "Agrave", "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex",
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Ntilde", "Oacute",
    "Ocircumflex", "Odieresis", "Ograve", "Otilde", "Scaron", "Uacute", "Ucircumflex", "Udieresis",
    "Ugrave", "Yacute", "Ydieresis", "Zcaron", "aacute", "acircumflex", "adieresis", "agrave",
    "aring", "atilde", "ccedilla", "eacute", "ecircumflex", "edieresis", "egrave", "iacute",
    "icircumflex", "idieresis", "igrave", "ntilde", "oacute", "ocircumflex", "odieresis", "ograve",
    "otilde", "scaron", "uacute", "ucircumflex", "udieresis", "ugrave", "yacute", "ydieresis",
    "zcaron", "exclamsmall", "Hungarumlautsmall", "dollaroldstyle", "dollarsuperior",
    "ampersandsmall", "Acutesmall", "parenleftsuperior", "parenrightsuperior", "twodotenleader",
    "onedotenleader", "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle",
    "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle", "eightoldstyle",
    "nineoldstyle", "commasuperior", "threequartersemdash", "periodsuperior", "questionsmall",
    "asuperior", "bsuperior", "centsuperior", "dsuperior", "esuperior", "isuperior", "lsuperior",
    "msuperior", "nsuperior", "osuperior", "rsuperior", "ssuperior", "tsuperior", "ff", "ffi",
    "ffl", "parenleftinferior", "parenrightinferior", "Circumflexsmall", "hyphensuperior",
    "Gravesmall", "Asmall", "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall", "Hsmall",
    "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall", "Nsmall", "Osmall", "Psmall", "Qsmall",
    "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall", "Xsmall", "Ysmall", "Zsmall",
    "colonmonetary", "onefitted", "rupiah", "Tildesmall", "exclamdownsmall", "centoldstyle",
    "Lslashsmall", "Scaronsmall", "Zcaronsmall", "Dieresissmall", "Brevesmall", "Caronsmall",
    "Dotaccentsmall", "Macronsmall", "figuredash", "hypheninferior", "Ogoneksmall", "Ringsmall",
    "Cedillasmall", "questiondownsmall", "oneeighth", "threeeighths", "fiveeighths",
    "seveneighths", "onethird", "twothirds", "zerosuperior", "foursuperior", "fivesuperior",
    "sixsuperior", "sevensuperior", "eightsuperior", "ninesuperior", "zeroinferior", "oneinferior",
    "twoinferior", "threeinferior", "fourinferior", "fiveinferior", "sixinferior", "seveninferior",
    "eightinferior", "nineinferior", "centinferior", "dollarinferior", "periodinferior",
    "commainferior", "Agravesmall", "Aacutesmall", "Acircumflexsmall", "Atildesmall",
    "Adieresissmall", "Aringsmall", "AEsmall", "Ccedillasmall", "Egravesmall", "Eacutesmall",
    "Ecircumflexsmall", "Edieresissmall", "Igravesmall", "Iacutesmall", "Icircumflexsmall",
    "Idieresissmall", "Ethsmall", "Ntildesmall", "Ogravesmall", "Oacutesmall", "Ocircumflexsmall",
    "Otildesmall", "Odieresissmall", "OEsmall", "Oslashsmall", "Ugravesmall", "Uacutesmall",
    "Ucircumflexsmall", "Udieresissmall", "Yacutesmall", "Thornsmall", "Ydieresissmall", "001.000",
    "001.001", "001.002", "001.003", "Black", "Bold", "Book", "Light", "Medium", "Regular",
    "Roman", "Semibold",
};

// Top DICT operator keys as parse_dict stores them: one-byte operators as themselves, and the
// two-byte operator 12 30 as 0x0C00 + 30. A Top DICT holding kOpRos makes glyph_names give up,
// which is how CID-keyed programs are excluded.
constexpr std::uint16_t kOpCharset = 15, kOpEncoding = 16, kOpCharStrings = 17, kOpRos = 0x0C1E;

// Big-endian unsigned read of size bytes starting at at, with size 1 to 4 in every call here. d is
// indexed without a bounds check, so the caller must already know at + size fits. Example: bytes
// 01 2C with size 2 give 300.
std::uint32_t be(std::string_view d, std::size_t at, std::size_t size) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(d[at + i]);
    return v;
}

// The cast through unsigned char keeps bytes 128 to 255 from coming out negative.
std::uint8_t byte(std::string_view d, std::size_t at) { return static_cast<unsigned char>(d[at]); }

// Object boundaries as absolute positions; count + 1 of them unless empty.
struct Index {
    std::vector<std::size_t> bounds;
    // Position just past this INDEX: the last boundary, or p + 2 for an empty one. The next
    // structure in the file starts here.
    std::size_t end = 0;

    // An empty INDEX stores no bounds at all, so count is 0 instead of underflowing to a huge
    // value.
    std::size_t count() const { return bounds.empty() ? 0 : bounds.size() - 1; }

    // Parses the INDEX at p: a two-byte count, then for a nonzero count a one-byte offset size of
    // 1 to 4, count + 1 offsets, and the object data. Offsets are 1-based from the byte before the
    // data, so each is added to p + 2 + table. For example, at p = 0 with count 1, offsize 1 and
    // offsets 1 and 4, the data begins at 5 and the bounds are 5 and 8. Fails when the header, the
    // offset table or the last boundary runs past d.
    static std::optional<Index> read(std::string_view d, std::size_t p) {
        if (p > d.size() || d.size() - p < 2) return std::nullopt;
        std::uint32_t count = be(d, p, 2);
        Index idx;
        // An empty INDEX is only its two count bytes, with no offset size or table.
        if (count == 0) {
            idx.end = p + 2;
            return idx;
        }
        // A nonzero count needs the offset-size byte at p + 2.
        if (p + 2 >= d.size()) return std::nullopt;
        std::uint32_t offsize = byte(d, p + 2);
        if (offsize < 1 || offsize > 4) return std::nullopt;
        // Done in 64 bits. count is at most 0xFFFF and offsize at most 4, and p + 3 + table is
        // compared with d before any offset is read.
        std::uint64_t table = std::uint64_t{count + 1} * offsize;
        if (p + 3 + table > d.size()) return std::nullopt;
        idx.bounds.reserve(count + 1);
        for (std::uint32_t i = 0; i <= count; ++i) {
            // Inner boundaries are checked when their object is read.
            idx.bounds.push_back(static_cast<std::size_t>(p + 2 + table + be(d, p + 3 + std::size_t{i} * offsize, offsize)));
        }
        // The last boundary fixes where the INDEX ends, so it is the only one checked here.
        if (idx.bounds.back() > d.size()) return std::nullopt;
        idx.end = idx.bounds.back();
        return idx;
    }

    // Object i, when its boundaries are ordered and inside the data.
    std::optional<std::string_view> object(std::string_view d, std::size_t i) const {
        if (i >= count()) return std::nullopt;
        std::size_t a = bounds[i], b = bounds[i + 1];
        // A reversed or overlong pair fails only the object it bounds, not the whole INDEX.
        if (a > b || b > d.size()) return std::nullopt;
        return d.substr(a, b - a);
    }
};

// Gives the first operand of op, or none when the operator is missing or was written with no
// operands. The charset, encoding and CharStrings offsets are all taken this way.
std::optional<std::int32_t> first_operand(const Dict& dict, std::uint16_t op) {
    auto it = dict.find(op);
    if (it == dict.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

// String ids by glyph id; glyph 0 is always .notdef.
std::optional<std::vector<std::uint16_t>> read_charset(std::string_view d, std::optional<std::int32_t> offset,
                                                       std::uint32_t n) {
    // Glyph 0 gets string id 0 before any format is read, so the result holds one entry even when
    // n is 0. Every other path stops at exactly n entries.
    std::vector<std::uint16_t> sids{0};
    sids.reserve(n);
    // With an absent or zero offset, glyph g gets string id g, so n = 4 gives 0, 1, 2, 3.
    if (!offset || *offset == 0) {
        for (std::uint32_t i = 1; i < n; ++i) sids.push_back(static_cast<std::uint16_t>(i));
        return sids;
    }
    // Offsets 1 and 2 select predefined charsets whose tables are not carried here, so the read
    // fails. Negative or past-end offsets fail too.
    if (*offset == 1 || *offset == 2 || *offset < 0 || static_cast<std::size_t>(*offset) >= d.size())
        return std::nullopt;
    std::size_t p = static_cast<std::size_t>(*offset);
    std::uint8_t format = byte(d, p++);
    // Format 0 lists one two-byte string id for each glyph after glyph 0.
    if (format == 0) {
        for (std::uint32_t i = 1; i < n; ++i, p += 2) {
            if (p + 2 > d.size()) return std::nullopt;
            sids.push_back(static_cast<std::uint16_t>(be(d, p, 2)));
        }
        return sids;
    }
    if (format != 1 && format != 2) return std::nullopt;
    // Formats 1 and 2 hold ranges: a two-byte first string id and a count of further ids, one byte
    // in format 1 and two in format 2. A range with first 10 and left 2 yields ids 10, 11, 12. The
    // last range is cut off once n ids are held.
    std::size_t left_size = format == 1 ? 1 : 2;
    while (sids.size() < n) {
        if (p + 2 + left_size > d.size()) return std::nullopt;
        std::uint32_t first = be(d, p, 2), left = be(d, p + 2, left_size);
        p += 2 + left_size;
        for (std::uint32_t k = 0; k <= left && sids.size() < n; ++k) {
            // A range that would climb past 0xFFFF fails the whole read instead of wrapping round
            // to small ids.
            if (first + k > 0xFFFF) return std::nullopt;
            sids.push_back(static_cast<std::uint16_t>(first + k));
        }
    }
    return sids;
}

using CodeGlyphs = std::vector<std::pair<std::uint8_t, std::uint16_t>>;

// The predefined Standard encoding as runs of codes whose string ids count up
// together: {first code, last code, string id of the first}.
struct StandardRun { std::uint8_t first, last; std::uint16_t sid; };
// Each run maps code c to string id sid + (c - first). In {32, 126, 1}, code 65 gets id 34, which
// is "A" in kStandardStrings. Codes outside every run stay unencoded.
constexpr std::array<StandardRun, 14> kStandardEncoding{{
    {32, 126, 1}, {161, 175, 96}, {177, 180, 111}, {182, 189, 115}, {191, 191, 123}, {193, 200, 124},
    {202, 203, 132}, {205, 208, 134}, {225, 225, 138}, {227, 227, 139}, {232, 235, 140}, {241, 241, 144},
    {245, 245, 145}, {248, 251, 146},
}};

// Codes reach glyphs through string ids when an encoding names them so: the
// glyph the charset gives that id, when the font has one.
struct GlyphsBySid {
    // Maps a string id to a glyph id. Glyph 0 is skipped, so .notdef never gets a code. When two
    // glyphs share a string id, emplace keeps the lower glyph.
    std::unordered_map<std::uint32_t, std::uint16_t> glyph;
    explicit GlyphsBySid(const std::vector<std::uint16_t>& charset) {
        for (std::size_t g = 1; g < charset.size(); ++g) glyph.emplace(charset[g], static_cast<std::uint16_t>(g));
    }
    // Appends the pair only when some glyph carries sid. Ids the font lacks are dropped silently.
    void add(CodeGlyphs& pairs, std::uint32_t code, std::uint32_t sid) const {
        if (auto it = glyph.find(sid); it != glyph.end()) pairs.emplace_back(static_cast<std::uint8_t>(code), it->second);
    }
};

// A program that names no encoding, or offset 0, uses the Standard one;
// offset 1 (the Expert encoding) is not carried and reads as none.
CodeGlyphs standard_encoding(const std::vector<std::uint16_t>& charset) {
    CodeGlyphs pairs;
    const GlyphsBySid by_sid(charset);
    // Runs are listed in ascending code order and walked in full, so the pairs come out sorted by
    // code.
    for (const StandardRun& r : kStandardEncoding)
        for (std::uint32_t code = r.first; code <= r.last; ++code) by_sid.add(pairs, code, r.sid + (code - r.first));
    return pairs;
}

// Custom data starts with a format byte whose high bit flags supplements, then a one-byte count.
// The result is absent only when that data is out of range, truncated or of an unknown format.
std::optional<CodeGlyphs> read_encoding(std::string_view d, std::optional<std::int32_t> offset,
                                        const std::vector<std::uint16_t>& charset) {
    if (!offset || *offset == 0) return standard_encoding(charset);
    CodeGlyphs pairs;
    if (*offset == 1) return pairs;
    if (*offset < 0 || static_cast<std::size_t>(*offset) >= d.size()) return std::nullopt;
    // The glyph count, since the charset holds one id per glyph. Codes for glyphs at or past n are
    // dropped rather than failing the read.
    const auto n = static_cast<std::uint32_t>(charset.size());
    std::size_t p = static_cast<std::size_t>(*offset);
    std::uint8_t head = byte(d, p++);
    // The count byte must be present even for a format 0 table with no codes.
    if (p >= d.size()) return std::nullopt;
    std::uint32_t count = byte(d, p++);
    switch (head & 0x7F) {
    // Format 0 lists count codes, the k-th for glyph k. Bytes 41 42 give glyph 1 code 0x41 and
    // glyph 2 code 0x42.
    case 0:
        if (p + count > d.size()) return std::nullopt;
        for (std::uint32_t g = 1; g <= count; ++g)
            if (g < n) pairs.emplace_back(byte(d, p + g - 1), static_cast<std::uint16_t>(g));
        p += count;
        break;
    case 1: {
        if (p + std::size_t{count} * 2 > d.size()) return std::nullopt;
        // Format 1 holds count pairs of a first code and a further count. Glyphs are numbered on
        // from 1 across all ranges. The counter advances even for a dropped pair, so later ranges
        // keep their glyph numbers.
        std::uint32_t glyph = 1;
        for (std::uint32_t r = 0; r < count; ++r, p += 2) {
            std::uint32_t first = byte(d, p), left = byte(d, p + 1);
            // Codes past 255 are skipped instead of wrapping through the uint8_t cast.
            for (std::uint32_t k = 0; k <= left; ++k, ++glyph)
                if (glyph < n && first + k <= 255)
                    pairs.emplace_back(static_cast<std::uint8_t>(first + k), static_cast<std::uint16_t>(glyph));
        }
        break;
    }
    // Any format other than 0 or 1 is rejected.
    default: return std::nullopt;
    }
    // Supplements give more codes to glyphs already encoded, by string id.
    if (head & 0x80) {
        if (p >= d.size()) return std::nullopt;
        // Supplements follow the code table: a one-byte count, then three bytes each, a code and a
        // two-byte string id resolved through GlyphsBySid.
        std::uint32_t supplements = byte(d, p++);
        if (p + std::size_t{supplements} * 3 > d.size()) return std::nullopt;
        const GlyphsBySid by_sid(charset);
        for (std::uint32_t i = 0; i < supplements; ++i, p += 3) by_sid.add(pairs, byte(d, p), be(d, p + 1, 2));
    }
    return pairs;
}

// Ids below 391 come from the standard table. The subtraction runs only for ids 391 and up, where
// id 391 + k is String INDEX object k. An id past that INDEX makes object return none, and the
// code is then left out.
std::optional<std::string> sid_to_name(std::uint32_t sid, std::string_view d, const Index& strings) {
    if (auto s = standard_string(sid)) return std::string(*s);
    auto s = strings.object(d, sid - 391);
    if (!s) return std::nullopt;
    return utf8_lossy(*s);
}

}  // namespace

std::optional<std::string_view> standard_string(std::uint32_t sid) {
    if (sid < kStandardStrings.size()) return kStandardStrings[sid];
    return std::nullopt;
}

// Keeps integer operands on a stack until an operator moves them into the map. Operators 0 to 21,
// except the escape 12, are one byte; 12 x is stored as 0x0C00 + x. A repeated operator keeps its
// last operands. A truncated operand or escape at the end stops the walk, so operands after the
// last complete operator are lost.
Dict parse_dict(std::string_view b) {
    Dict dict;
    std::vector<std::int32_t> stack;
    std::size_t i = 0, n = b.size();
    while (i < n) {
        std::uint8_t c = byte(b, i);
        if (c <= 21 && c != 12) {
            // Clearing after the move is needed because a moved-from vector is valid but has
            // unspecified contents.
            dict.insert_or_assign(c, std::move(stack));
            stack.clear();
            ++i;
        } else if (c == 12) {
            if (i + 1 >= n) break;
            dict.insert_or_assign(static_cast<std::uint16_t>(0x0C00 + byte(b, i + 1)), std::move(stack));
            stack.clear();
            i += 2;
        } else if (c == 28) {
            if (i + 3 > n) break;
            // Operator 28 carries a signed 16-bit value. The int16_t cast sign-extends it, so FF
            // FF reads as -1, not 65535.
            stack.push_back(static_cast<std::int16_t>(be(b, i + 1, 2)));
            i += 3;
        } else if (c == 29) {
            if (i + 5 > n) break;
            // Operator 29 carries a 32-bit value, read as signed through the cast.
            stack.push_back(static_cast<std::int32_t>(be(b, i + 1, 4)));
            i += 5;
        } else if (c == 30) {
            // A real: its nibbles run until the 0xF terminator; no integer slot.
            ++i;
            while (i < n) {
                std::uint8_t v = byte(b, i++);
                // Either nibble may be the terminator, and the byte holding it has already been
                // consumed.
                if ((v >> 4) == 0xF || (v & 0xF) == 0xF) break;
            }
        } else if (c >= 32 && c <= 246) {
            // One-byte integers: bytes 32 to 246 stand for -107 to 107, so 139 is 0.
            stack.push_back(c - 139);
            ++i;
        } else if (c >= 247 && c <= 250) {
            if (i + 2 > n) break;
            // Bytes 247 to 250 with one more byte give 108 to 1131. F7 00 is 108, and FA FF is 3 *
            // 256 + 255 + 108 = 1131.
            stack.push_back((c - 247) * 256 + byte(b, i + 1) + 108);
            i += 2;
        } else if (c >= 251 && c <= 254) {
            if (i + 2 > n) break;
            // Mirror of the case above for -108 to -1131. FB 00 is -108.
            stack.push_back(-(c - 251) * 256 - byte(b, i + 1) - 108);
            i += 2;
        } else {
            ++i;  // reserved
        }
    }
    return dict;
}

// Byte 0 must be major version 1. Byte 2 is the header size and so the position of the Name INDEX,
// and each later INDEX is read from where the previous one ended.
std::unordered_map<std::uint32_t, std::string> glyph_names(std::string_view d) {
    std::unordered_map<std::uint32_t, std::string> names;
    if (d.size() <= 2 || byte(d, 0) != 1) return names;
    auto name_index = Index::read(d, byte(d, 2));
    if (!name_index) return names;
    auto top_index = Index::read(d, name_index->end);
    if (!top_index) return names;
    auto strings = Index::read(d, top_index->end);
    if (!strings) return names;
    // Only the first font's Top DICT is used, even when the Name INDEX lists several fonts.
    auto top_bytes = top_index->object(d, 0);
    if (!top_bytes) return names;
    const Dict top = parse_dict(*top_bytes);
    if (top.contains(kOpRos)) return names;

    auto charstrings_at = first_operand(top, kOpCharStrings);
    if (!charstrings_at || *charstrings_at < 0) return names;
    auto charstrings = Index::read(d, static_cast<std::size_t>(*charstrings_at));
    if (!charstrings) return names;
    // The CharStrings INDEX supplies only the glyph count; the glyph programs themselves are never
    // read.
    const auto n = static_cast<std::uint32_t>(charstrings->count());

    auto charset = read_charset(d, first_operand(top, kOpCharset), n);
    if (!charset) return names;
    auto encoding = read_encoding(d, first_operand(top, kOpEncoding), *charset);
    if (!encoding) return names;

    // insert_or_assign lets later pairs replace earlier ones for the same code, so a supplement
    // that reuses a code overrides the primary table. Glyphs past the charset, or string ids with
    // no name, leave their code out.
    for (const auto& [code, glyph] : *encoding) {
        if (glyph >= charset->size()) continue;
        if (auto name = sid_to_name((*charset)[glyph], d, *strings)) names.insert_or_assign(code, std::move(*name));
    }
    return names;
}

}  // namespace inkra::cff
