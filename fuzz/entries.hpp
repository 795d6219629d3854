// The fuzz targets' bodies: each takes arbitrary bytes and runs one reader of
// the core over them, as the libFuzzer mains do under the sanitizers and the
// regression test does over every saved finding.
#pragma once

#include <span>
#include <string_view>

namespace inkra::fuzz {

// A whole document from its bytes, rendered as text, HTML and JSON.
void document(std::string_view bytes);
// The content lexer and interpreter: the bytes as a page's content, its
// second half also as a form the page draws (under two names).
void content(std::string_view bytes);
// The ToUnicode CMap parser, and a font built on the map.
void cmap(std::string_view bytes);
// The embedded-program readers, alone and inside a font.
void cff(std::string_view bytes);
void truetype(std::string_view bytes);
void type1(std::string_view bytes);
// The GSUB reader: the bytes as a font's GSUB table, over a cmap that
// names the first glyphs.
void gsub(std::string_view bytes);

struct Target {
    std::string_view name;
    void (*run)(std::string_view);
};
inline constexpr Target kTargets[] = {
    {"document", document}, {"content", content}, {"cmap", cmap},
    {"cff", cff},           {"truetype", truetype}, {"type1", type1},
    {"gsub", gsub},
};

}  // namespace inkra::fuzz
