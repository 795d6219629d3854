// Embedded TrueType programs (/FontFile2): which character each glyph was
// made for, read from the font's own cmap table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "types.hpp"

namespace inkra::truetype {

// Glyph id to one character. The cmap never contributes glyph 0 or a
// private-use character; stretched tatweel copies are added by outline.
struct GlyphUnicode {
    std::unordered_map<std::uint16_t, char32_t> map;
    // Every (glyph, character) pair of a glyph the cmap gives several
    // characters (a dash drawn for both tatweel and the Urdu full stop),
    // ascending.
    std::vector<std::pair<std::uint16_t, char32_t>> shared;

    // Whether the cmap gives the glyph that character, among others.
    bool draws(std::uint16_t glyph, char32_t c) const {
        return get(glyph) == c || std::binary_search(shared.begin(), shared.end(), std::pair{glyph, c});
    }

    std::optional<char32_t> get(std::uint16_t glyph) const {
        auto it = map.find(glyph);
        return it == map.end() ? std::nullopt : std::optional<char32_t>(it->second);
    }
    bool empty() const { return map.empty(); }
    std::size_t size() const { return map.size(); }
    // (glyph, character) pairs in no particular order.
    auto begin() const { return map.begin(); }
    auto end() const { return map.end(); }
};

// The first ten bytes of a glyph's glyf entry, xMax left out.
struct GlyphHeader {
    std::int16_t contours = 0;
    std::int16_t x_min = 0, y_min = 0, y_max = 0;
    bool operator==(const GlyphHeader&) const = default;
};

// Never fails: anything unreadable yields an empty map.
GlyphUnicode glyph_unicode(std::string_view program);

// A simple font's codes (0..255) to glyph names, from its program alone:
// the glyph a code selects in the (3,0) subtable (at 0xF000 + code, or at
// the code), else the (1,0) one, else the (3,1) one, named after the
// character the (3,1) subtable made it for (uniXXXX) or by its post table
// name. Empty when the program has neither. Never fails.
std::unordered_map<std::uint32_t, std::string> code_glyph_names(std::string_view program);

// The bytes of the table with that four-byte tag, when its record is sound.
std::optional<std::string_view> table(std::string_view font, std::string_view tag);

// Glyphs drawn as a kashida (a flat stroke along the joining line from the
// glyph's origin to its advance), ascending: producers that stretch words
// with such glyphs, or shape joins with connectors, often leave them
// unmapped. Empty when the program has no outlines. Never fails.
std::vector<std::uint16_t> joining_strokes(std::string_view program);

// By glyph id; empty when the program has no outlines. A glyph without an
// outline or an advance keeps its advance box. Never fails.
std::vector<InkSpan> ink_spans(std::string_view program);

// Absent for an empty glyph or unreadable head/loca/glyf.
std::optional<GlyphHeader> glyph_outline(std::string_view font, std::uint16_t glyph);

}  // namespace inkra::truetype
