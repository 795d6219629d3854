// ToUnicode CMaps: a forgiving reader of the bfchar and bfrange sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "types.hpp"

namespace inkra {

struct BfRange {
    std::uint32_t lo = 0, hi = 0;  // inclusive
    // A base text whose last character counts up with the code, or one text
    // per code.
    std::variant<std::string, std::vector<std::string>> dest;
};

// Codes to CIDs, from an encoding CMap's cidrange and cidchar sections.
struct CidRange {
    std::uint32_t lo = 0, hi = 0;  // inclusive
    std::uint32_t cid = 0;         // of lo; the others count up
};

// One CMap stream, read for what either kind carries: a ToUnicode map's
// bfchar and bfrange sections, an encoding CMap's code space and CIDs.
struct CMap {
    std::unordered_map<std::uint32_t, std::string> chars;
    std::vector<BfRange> ranges;  // file order decides between overlaps
    std::vector<CodeSpaceRange> code_space;
    std::vector<CidRange> cids;           // file order decides between overlaps
    std::optional<std::string> use_cmap;  // the CMap this one is built on

    // Never fails: whatever cannot be read is skipped.
    static CMap parse(std::string_view bytes);

    // Single mappings first, then the first range that answers.
    std::optional<std::string> get(std::uint32_t code) const;
    // The CID of a code, by the first cid range that holds it.
    std::optional<std::uint32_t> cid(std::uint32_t code) const;
    // No text mapping (the code space and CIDs do not count).
    bool empty() const { return chars.empty() && ranges.empty(); }
};

// Whether a map's text names no text at all: noncharacters (U+FFFF and its
// kind) or U+FFFD, which producers write for glyphs they could not map.
bool names_no_text(std::string_view text);

// Destination bytes as UTF-16BE: a final odd byte ignored, unpaired
// surrogates as U+FFFD.
std::string utf16be_to_string(std::string_view bytes);

}  // namespace inkra
