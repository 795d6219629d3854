// OpenType glyph substitutions (GSUB) read backwards: the text a glyph
// stands for when the font reaches it only through substitutions (contextual
// forms, ligatures, alternates) and its cmap does not name it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "truetype.hpp"

namespace inkra::gsub {

// Glyph id to the text it stands for, in logical order: a form reached by a
// single or alternate substitution takes the text of the glyph it replaces,
// a ligature the texts of its components in order, the first glyph of a
// multiple substitution the text of the glyph it splits (the other glyphs
// stand for no text of their own and map to the empty text). Only glyphs
// the cmap does not name are listed. `gsub` is the font's GSUB table. Never
// fails: a malformed table yields fewer glyphs or none.
std::unordered_map<std::uint16_t, std::string> reachable_text(std::string_view gsub,
                                                              const truetype::GlyphUnicode& named);

}  // namespace inkra::gsub
