/*
 * Gathers document metadata from an XMP packet and from info key-value pairs, and builds a label
 * for every page from label ranges. XMP is scanned as text, not parsed: property finds a name as
 * an element or an attribute, items_of takes its rdf:li items, and strip_tags with xml_unescape
 * reduces them to plain text. merge_metadata lays the info values over the XMP ones, then passes
 * both dates through iso_date and keeps any it cannot read. page_labels gives each page its
 * range's prefix plus a number formatted by label_number.
 */
#include "metadata.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "unicode.hpp"

namespace inkra {

namespace {

// An empty string counts as blank too, so an empty info value never replaces an XMP one.
bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// ---- XMP ----

// The five predefined entities and numeric character references.
std::string xml_unescape(std::string_view s) {
    // Named entities are matched first. Otherwise "&#...;" is decoded when it has one to eight
    // characters, decimal or hex after 'x', naming a code point above zero and outside the
    // surrogates. Anything else, unparsable digits included, keeps its '&', and the text after it
    // is copied as it stands.
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed{
        {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        std::string_view rest = s.substr(i + 1);
        bool done = false;
        for (auto [name, c] : kNamed) {
            if (rest.starts_with(name)) {
                out += c;
                i += name.size();
                done = true;
                break;
            }
        }
        if (done) continue;
        std::size_t semi = rest.find(';');
        if (rest.starts_with('#') && semi != std::string_view::npos && semi > 1 && semi < 10) {
            std::string digits(rest.substr(1, semi - 1));
            bool hex = digits[0] == 'x' || digits[0] == 'X';
            unsigned long value = 0;
            try {
                value = std::stoul(hex ? digits.substr(1) : digits, nullptr, hex ? 16 : 10);
            } catch (const std::exception&) {
                value = 0;
            }
            if (value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                append_utf8(out, static_cast<char32_t>(value));
                i += semi + 1;
                continue;
            }
        }
        out += '&';
    }
    return out;
}

// The text of an element with its markup removed.
std::string strip_tags(std::string_view s) {
    // Tags are removed before entities are decoded, so an escaped '<' in the text comes out as a
    // character instead of being taken for a tag.
    std::string out;
    bool in_tag = false;
    for (char c : s) {
        if (c == '<') in_tag = true;
        else if (c == '>') in_tag = false;
        else if (!in_tag) out += c;
    }
    return trim(xml_unescape(out));
}

// The contents of every <rdf:li> in `body`, or the body itself when it has none.
std::vector<std::string> items_of(std::string_view body) {
    // Each <rdf:li ...> is paired with the next </rdf:li>, and self-closing or empty items are
    // skipped. With no items, the body counts as one value only when it holds no markup at all, so
    // a body with other elements but no items gives nothing.
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = body.find("<rdf:li", pos)) != std::string_view::npos) {
        std::size_t open_end = body.find('>', pos);
        if (open_end == std::string_view::npos) break;
        if (body[open_end - 1] == '/') {  // <rdf:li/>
            pos = open_end + 1;
            continue;
        }
        std::size_t close = body.find("</rdf:li>", open_end);
        if (close == std::string_view::npos) break;
        std::string item = strip_tags(body.substr(open_end + 1, close - open_end - 1));
        if (!item.empty()) out.push_back(std::move(item));
        pos = close;
    }
    if (out.empty() && body.find('<') == std::string_view::npos) {
        std::string text = strip_tags(body);
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

// The values of a property written `<name>...</name>` or `name="..."`.
std::vector<std::string> property(std::string_view xmp, std::string_view name) {
    // The element form comes first. "<name" must be followed by '>' or white space, so a longer
    // name sharing the prefix is passed over, and the first occurrence with non-empty items wins.
    // The attribute form needs white space before the name and a quote right after '=', and yields
    // at most one value.
    std::string open = "<", close = "</";
    open += name;
    close += name;
    close += '>';
    for (std::size_t pos = xmp.find(open); pos != std::string_view::npos; pos = xmp.find(open, pos + 1)) {
        std::size_t after = pos + open.size();
        if (after >= xmp.size() || !(xmp[after] == '>' || std::isspace(static_cast<unsigned char>(xmp[after])))) continue;
        std::size_t open_end = xmp.find('>', after);
        if (open_end == std::string_view::npos) break;
        if (xmp[open_end - 1] == '/') continue;
        std::size_t end = xmp.find(close, open_end);
        if (end == std::string_view::npos) break;
        auto items = items_of(xmp.substr(open_end + 1, end - open_end - 1));
        if (!items.empty()) return items;
    }
    std::string attribute(name);
    attribute += '=';
    for (std::size_t pos = xmp.find(attribute); pos != std::string_view::npos; pos = xmp.find(attribute, pos + 1)) {
        if (pos == 0 || !std::isspace(static_cast<unsigned char>(xmp[pos - 1]))) continue;
        std::size_t quote = pos + attribute.size();
        if (quote >= xmp.size() || (xmp[quote] != '"' && xmp[quote] != '\'')) continue;
        std::size_t end = xmp.find(xmp[quote], quote + 1);
        if (end == std::string_view::npos) break;
        std::string value = trim(xml_unescape(xmp.substr(quote + 1, end - quote - 1)));
        if (!value.empty()) return {value};
    }
    return {};
}

// The first of the names that has a value, its items joined with `sep`.
std::optional<std::string> first_property(std::string_view xmp, std::initializer_list<std::string_view> names,
                                          std::string_view sep) {
    // Names are tried in order and the first with values wins. Its items are joined, so two
    // dc:creator items A and B give "A; B".
    for (std::string_view name : names) {
        auto items = property(xmp, name);
        if (items.empty()) continue;
        std::string out = items.front();
        for (std::size_t i = 1; i < items.size(); ++i) out += std::string(sep) + items[i];
        return out;
    }
    return std::nullopt;
}

// ---- dates ----

bool digits_at(std::string_view s, std::size_t pos, std::size_t n, int& value) {
    if (pos + n > s.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

std::optional<std::string> normalised_date(std::optional<std::string> value) {
    if (!value) return value;
    if (auto iso = iso_date(*value)) return iso;
    return value;
}

// ---- labels ----

std::string roman(std::int64_t n) {
    // Works greedily from the largest value down, subtractive pairs included, so 49 is XL then IX:
    // "XLIX".
    static constexpr std::array<std::pair<int, std::string_view>, 13> kParts{
        {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"}, {40, "XL"},
         {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}}};
    std::string out;
    for (auto [value, text] : kParts) {
        while (n >= value) {
            out += text;
            n -= value;
        }
    }
    return out;
}

}  // namespace

Metadata metadata_from_xmp(std::string_view xmp) {
    // Keywords try pdf:Keywords before dc:subject and join with commas; the other fields join
    // several items with semicolons. Dates are taken as written and only reformatted by
    // merge_metadata.
    Metadata m;
    m.title = first_property(xmp, {"dc:title"}, "; ");
    m.author = first_property(xmp, {"dc:creator"}, "; ");
    m.subject = first_property(xmp, {"dc:description"}, "; ");
    m.keywords = first_property(xmp, {"pdf:Keywords", "dc:subject"}, ", ");
    m.creator = first_property(xmp, {"xmp:CreatorTool", "xap:CreatorTool"}, "; ");
    m.producer = first_property(xmp, {"pdf:Producer"}, "; ");
    m.creation_date = first_property(xmp, {"xmp:CreateDate", "xap:CreateDate"}, "; ");
    m.modification_date = first_property(xmp, {"xmp:ModifyDate", "xap:ModifyDate"}, "; ");
    return m;
}

Metadata merge_metadata(const RawDocumentInfo& raw) {
    // Any non-blank info entry replaces the XMP value of its field, trimmed. take scans every pair
    // without stopping, so with repeated keys the last non-blank one wins.
    Metadata m = raw.xmp ? metadata_from_xmp(*raw.xmp) : Metadata{};
    auto take = [&](std::string_view key, std::optional<std::string>& field) {
        for (const auto& [k, v] : raw.info)
            if (k == key && !blank(v)) field = trim(v);
    };
    take("Title", m.title);
    take("Author", m.author);
    take("Subject", m.subject);
    take("Keywords", m.keywords);
    take("Creator", m.creator);
    take("Producer", m.producer);
    take("CreationDate", m.creation_date);
    take("ModDate", m.modification_date);
    m.creation_date = normalised_date(std::move(m.creation_date));
    m.modification_date = normalised_date(std::move(m.modification_date));
    return m;
}

// Takes an optional "D:" prefix, a four-digit year, then up to five two-digit fields (month, day,
// hour, minute, second), read until the first missing one. Missing fields default to the first
// month and day and to midnight. A zero month or day, or any field over its maximum, rejects the
// whole string. A '-' after the year is taken as ISO 8601 already and returned trimmed.
std::optional<std::string> iso_date(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    if (s.starts_with("D:")) s.remove_prefix(2);
    // ISO 8601 already (XMP): keep it when it starts with a year and a dash.
    int year = 0;
    if (!digits_at(s, 0, 4, year)) return std::nullopt;
    if (s.size() > 4 && s[4] == '-') return trim(s);
    int part[5] = {1, 1, 0, 0, 0};  // month, day, hour, minute, second
    static constexpr int kMax[5] = {12, 31, 23, 59, 59};
    std::size_t pos = 4;
    for (int i = 0; i < 5 && digits_at(s, pos, 2, part[i]); ++i, pos += 2)
        if (part[i] > kMax[i] || (i < 2 && part[i] == 0)) return std::nullopt;
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", year, part[0], part[1], part[2], part[3], part[4]);
    std::string iso = out;
    // A 'Z' here marks UTC. Otherwise a sign, two hour digits up to 23, an optional apostrophe and
    // two minute digits become "+HH:MM", and missing or out-of-range minutes become 00. A
    // malformed hour, or any other trailing text, leaves the zone off.
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) return iso + "Z";
    int hours = 0, minutes = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-') && digits_at(s, pos + 1, 2, hours) && hours <= 23) {
        std::size_t m = pos + 3;
        if (m < s.size() && s[m] == '\'') ++m;
        if (!digits_at(s, m, 2, minutes) || minutes > 59) minutes = 0;
        std::snprintf(out, sizeof out, "%c%02d:%02d", s[pos], hours, minutes);
        iso += out;
    }
    return iso;
}

// 'D' gives decimal, 'R' and 'r' upper- and lower-case roman, and 'A' and 'a' letters; any other
// style gives an empty string, leaving only the prefix. Numbers below 1, and those needing more
// than about a thousand repeated characters, fall back to decimal.
std::string label_number(char style, std::int64_t number) {
    // Huge numbers in a style that repeats characters would make huge labels.
    constexpr std::int64_t kLongest = 1000;
    switch (style) {
    case 'D': return std::to_string(number);
    case 'R':
    case 'r': {
        if (number < 1 || number / 1000 > kLongest) return std::to_string(number);
        std::string r = roman(number);
        if (style == 'r') std::transform(r.begin(), r.end(), r.begin(), [](char c) { return std::tolower(c); });
        return r;
    }
    case 'A':
    case 'a': {
        if (number < 1 || (number - 1) / 26 >= kLongest) return std::to_string(number);
        // The letter cycles every 26 and repeats once more on each pass: 1 is A, 26 is Z, 27 is
        // AA, 28 is BB.
        const char letter = static_cast<char>((style == 'A' ? 'A' : 'a') + (number - 1) % 26);
        return std::string(static_cast<std::size_t>((number - 1) / 26 + 1), letter);
    }
    default: return {};
    }
}

// Each range runs from its first page up to the next range's first page, or to page_count for the
// last, clipped to page_count; pages no range covers stay empty. A start so large that adding the
// offset would overflow is used unchanged. For example, ranges at page 0 in 'r' from 1 and at page
// 4 in 'D' from 1, over six pages, give i, ii, iii, iv, 1, 2.
std::vector<std::optional<std::string>> page_labels(std::span<const LabelRange> ranges, std::size_t page_count) {
    std::vector<std::optional<std::string>> out(page_count);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const LabelRange& range = ranges[r];
        const std::uint64_t end = r + 1 < ranges.size() ? ranges[r + 1].first : page_count;
        for (std::uint64_t i = range.first; i < std::min<std::uint64_t>(end, page_count); ++i) {
            const auto offset = static_cast<std::int64_t>(i - range.first);
            const std::int64_t number = range.start > INT64_MAX - offset ? range.start : range.start + offset;
            out[i] = range.prefix + label_number(range.style, number);
        }
    }
    return out;
}

}  // namespace inkra
