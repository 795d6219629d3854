// Bidirectional text: the reordering of a line painted in visual order, and
// how the Unicode Bidirectional Algorithm lays out a logical one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inkra {

// Runs the Unicode Bidirectional Algorithm over `text` as if it were logical
// text, at paragraph level 1 when `rtl` and 0 otherwise (never detected), and
// reorders each paragraph as one line (rules L1 and L2). Nothing is mirrored
// or removed; paragraphs keep their order.
std::string visual_to_logical(std::string_view text, bool rtl);

// How the algorithm shows a logical line at the given paragraph level: for
// each character, its place counted from the left and its resolved level.
struct BidiLayout {
    std::vector<std::uint32_t> place;
    std::vector<std::uint8_t> level;
};
BidiLayout bidi_layout(std::u32string_view logical, bool rtl);

}  // namespace inkra
