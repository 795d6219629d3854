// Fonts whose ToUnicode map hangs the text of a whole run on one glyph and
// nothing on the others (WeasyPrint's subsetter writes it so): what their
// other glyphs say, learned by lining up each such run's text with the
// glyphs painted for it.
//
// The map gives a glyph, the first time it is painted, the text from where
// the glyph painted before it ended to where the next one starts. Painted
// left to right over a right-to-left run, whose clusters' positions fall,
// the leftmost glyph (read last) thus gets the run's text up to the cluster
// of the glyph beside it, the rightmost (read first) the whole run's text,
// and every other new glyph nothing. Each glyph's entry comes from its
// first painting in the document, so lessons are learned page after page,
// in painting order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "types.hpp"

namespace inkra {

// A run whose text would teach a glyph otherwise than an earlier run did
// does not line up, and teaches nothing more: the first lesson stands.
struct RunLessons {
    std::unordered_map<std::uint32_t, std::string> text;  // a code's letters, as its runs taught them
    std::unordered_set<std::uint32_t> painted;            // codes met so far
    std::size_t revision = 0;                             // counts the changes to `text`

    const std::string* find(std::uint32_t code) const {
        auto it = text.find(code);
        return it == text.end() ? nullptr : &it->second;
    }
};

// What the font itself says of a code (its program, a single-letter entry,
// an earlier lesson); nothing when it does not know.
using KnownText = std::function<std::optional<std::string>(std::uint32_t)>;

// A code's entry in the font's ToUnicode map.
using MapEntry = std::function<std::optional<std::string>(std::uint32_t)>;

// Learns from one page's glyphs (in painting order) those of the font
// painted as `font`, adding to `lessons`.
void learn_from_runs(std::span<const Glyph> glyphs, std::string_view font, const MapEntry& entry,
                     const KnownText& known, RunLessons& lessons);

}  // namespace inkra
